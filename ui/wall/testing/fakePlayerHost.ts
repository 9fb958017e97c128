// A stand-in for the player host behind each frame a view makes: it records the
// commands the page posts, answers its questions from a state the test sets, and
// reports events as the real host would (from the frame's window and the host's
// origin).
import { act } from "@testing-library/react";
import { vi } from "vitest";
import { answerMessage, eventMessage, parsePageMessage, type PlayerCommand, type PlayerEvent } from "../../lib/playerProtocol";
import { PLAYER_HOST_ORIGIN } from "../../lib/settings";

export class FakeHost {
  commands: PlayerCommand[] = [];
  /** What the player answers to getMuted: like a browser that refuses sound without a gesture. */
  reportsMuted = true;
  /** When false, questions go unanswered. */
  answers = true;

  constructor(readonly frame: HTMLIFrameElement) {
    const target = frame.contentWindow!;
    vi.spyOn(target, "postMessage").mockImplementation((data: unknown) => {
      const message = parsePageMessage(data);
      if (!message) return;
      if (message.type === "command") this.commands.push(message.command);
      else if (this.answers) this.send(answerMessage(message.id, message.query === "getMuted" ? this.reportsMuted : null));
    });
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
