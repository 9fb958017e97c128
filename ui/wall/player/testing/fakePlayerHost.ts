// A stand-in for the player host behind each frame a view makes: it proves itself
// with the ticket's proof, records the commands the page posts, answers its questions
// from a state the test sets, and reports events as the real host would (from the
// frame's window and the host's origin).
import { act } from "@testing-library/react";
import { vi } from "vitest";
import {
  answerMessage,
  eventMessage,
  parsePageMessage,
  proofMessage,
  type PageMessage,
  type PlayerCommand,
  type PlayerEvent,
} from "../../../lib/playerProtocol";
import { PLAYER_HOST_ORIGIN } from "../../../lib/settings";
import { replaceTicketSource, type HostTicket } from "../hostedPlayer";

/** Every frame of a test gets this ticket at once, as if from the shell. */
export const TEST_TICKET: HostTicket = { nonce: "0123456789abcdef0123456789abcdef", proof: "fedcba9876543210fedcba9876543210" };
replaceTicketSource(() => TEST_TICKET);

export class FakeHost {
  /** Every message of ours the page posted to this frame, in order. */
  received: PageMessage[] = [];
  commands: PlayerCommand[] = [];
  /** What the document answers when asked to prove itself; null: it does not answer (not our host). */
  proof: string | null = TEST_TICKET.proof;
  /** What the player answers to getMuted: like a browser that refuses sound without a gesture. */
  reportsMuted = true;
  /** When false, questions go unanswered. */
  answers = true;

  /** With `loaded`, the frame's document has loaded (and proved itself) by the time this returns. */
  constructor(
    readonly frame: HTMLIFrameElement,
    { loaded = true }: { loaded?: boolean } = {},
  ) {
    const target = frame.contentWindow!;
    vi.spyOn(target, "postMessage").mockImplementation((data: unknown) => {
      const message = parsePageMessage(data);
      if (!message) return;
      this.received.push(message);
      if (message.type === "prove") {
        if (this.proof !== null) this.send(proofMessage(this.proof));
      } else if (message.type === "command") this.commands.push(message.command);
      else if (message.type === "query" && this.answers) {
        this.send(answerMessage(message.id, message.query === "getMuted" ? this.reportsMuted : null));
      }
    });
    if (loaded) this.load();
  }

  /** The frame's document has loaded (the browser's load event on the frame). */
  load(): void {
    this.frame.dispatchEvent(new Event("load"));
  }

  /** Commands of one kind, by their argument. */
  muteCalls(): boolean[] {
    return this.commands.flatMap((c) => (c.name === "setMuted" ? [c.muted] : []));
  }

  volumeCalls(): number[] {
    return this.commands.flatMap((c) => (c.name === "setVolume" ? [c.volume] : []));
  }

  fire(event: PlayerEvent): void {
    act(() => this.send(eventMessage(event)));
  }

  send(data: unknown, origin = PLAYER_HOST_ORIGIN, source: Window | null = this.frame.contentWindow): void {
    window.dispatchEvent(new MessageEvent("message", { data, origin, source }));
  }
}

/** The host behind each frame now in the document, in document order; one fake per frame, kept across calls. */
const hosts = new WeakMap<HTMLIFrameElement, FakeHost>();
export function playerHosts(): FakeHost[] {
  return [...document.querySelectorAll("iframe")].map((frame) => {
    let host = hosts.get(frame);
    if (!host) {
      host = new FakeHost(frame);
      hosts.set(frame, host);
    }
    return host;
  });
}
