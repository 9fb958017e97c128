// One tile's player as the app page sees it: a frame of the player host, which runs
// Twitch's embed script in a document of its own origin, spoken to by postMessage.
// What comes back is outside input: only messages from this frame's window and the
// host's origin are read, through the protocol's parsers, and a question that gets no
// answer ends as "cannot tell" rather than waiting forever.
//
// The port is only a number: another program may hold it (from before our start, or
// after), and its page would then be drawn in the tile and hear every question. So
// the frame stays invisible and unspoken to until the document in it proves it came
// from our own server (the ticket's proof, ui/lib/playerProtocol.ts), and so again
// after every load; a document that does not is removed, and the tile says why.
import { isObject } from "../../lib/json";
import {
  commandMessage,
  parseHostMessage,
  playMessage,
  proveMessage,
  queryMessage,
  readAnswer,
  MAX_QUERY_ID,
  PROOF,
  type PlayerCommand,
  type PlayerEvent,
  type PlayerQuery,
  type QueryAnswer,
} from "../../lib/playerProtocol";
import { PLAYER_HOST_ORIGIN } from "../../lib/settings";
import { invokeCommand } from "../../shell/bridge";

/** A document that has not proved itself by then is not our player host. */
export const HANDSHAKE_TIMEOUT_MS = 10_000;

const HOST_PORT = new URL(PLAYER_HOST_ORIGIN).port;
/** The shell's server could not take the port at start, so no tile frames it. */
export const PLAYER_PORT_TAKEN = `Player off: another program uses port ${HOST_PORT}`;
/** A frame's document did not prove it is ours. */
export const PLAYER_REFUSED = `Player blocked: another program answered on port ${HOST_PORT}`;

/** One frame's ticket, from the shell (src/server/player_host_tickets.hpp). */
export interface HostTicket {
  nonce: string;
  proof: string;
}

/** Where tickets come from; a test gives its own, answered at once. */
export type TicketSource = () => Promise<HostTicket> | HostTicket;

/** Asks the shell; refused while its server does not hold the port. */
export async function takeShellTicket(): Promise<HostTicket> {
  const answer: unknown = await invokeCommand("plugin:player-host|ticket");
  const nonce = isObject(answer) ? answer.nonce : undefined;
  const proof = isObject(answer) ? answer.proof : undefined;
  if (typeof nonce !== "string" || typeof proof !== "string" || !PROOF.test(nonce) || !PROOF.test(proof)) {
    throw new Error("The shell's ticket is malformed");
  }
  return { nonce, proof };
}

let ticketSource: TicketSource = takeShellTicket;

/** Replaces where tickets come from; answers the undo. */
export function replaceTicketSource(source: TicketSource): () => void {
  const previous = ticketSource;
  ticketSource = source;
  return () => {
    ticketSource = previous;
  };
}

/** A question the host has not answered by then is answered "cannot tell". */
export const QUERY_TIMEOUT_MS = 2000;
/** Questions in flight at once; more are answered "cannot tell" at once, so a stalled host costs little. */
export const MAX_PENDING_QUERIES = 16;

/**
 * What the host frame may do. Scripts and its own origin (the embed keeps its state
 * and the player's frame needs them); popups, so the player's links reach the shell,
 * which opens them in the system's browser and never in a window of ours; storage
 * access on a click, as Twitch's embed asks for. Not granted: navigating the app's
 * window, downloads, forms, modal dialogs (an alert loop would hold the whole window),
 * pointer lock. The sandbox also binds the player's own frame inside the host.
 */
export const HOST_FRAME_SANDBOX = "allow-scripts allow-same-origin allow-popups allow-storage-access-by-user-activation";
/** Features the frame may use: playing without a click (muted), and the player's fullscreen button. */
export const HOST_FRAME_ALLOW = "autoplay; fullscreen";

/** The host page's address for one frame's ticket. */
export function hostUrl(nonce: string): string {
  return `${PLAYER_HOST_ORIGIN}/?nonce=${encodeURIComponent(nonce)}`;
}

type Handshake =
  | { state: "waiting" }
  | { state: "checking"; proof: string; timer: ReturnType<typeof setTimeout> }
  | { state: "ours" }
  | { state: "refused"; reason: string };

interface Pending {
  query: PlayerQuery;
  resolve: (value: unknown) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class HostedPlayer {
  readonly frame: HTMLIFrameElement;
  private readonly listeners = new Map<PlayerEvent, Set<() => void>>();
  private readonly pending = new Map<number, Pending>();
  private readonly refusedListeners = new Set<(reason: string) => void>();
  private nextId = 1;
  private destroyed = false;
  private handshake: Handshake = { state: "waiting" };
  /** The proof of this frame's ticket, once there is one. */
  private proof = "";
  /**
   * A load of the frame's address started on this page (its src set again) ends the
   * proven document's standing at once: the next document may be anyone's, and
   * whatever is told meanwhile would reach it. The load's own check asks it again.
   */
  private readonly addressWatch = new MutationObserver((records) => {
    // The address this player set itself, for its ticket, is checked already.
    const others = records.length - this.ownAddressSets;
    this.ownAddressSets = Math.max(0, -others);
    if (others > 0 && this.handshake.state === "ours") this.beginCheck(this.proof);
  });
  private ownAddressSets = 0;

  private readonly onMessage = (event: MessageEvent) => {
    // The host's window and origin both: another frame of the host's origin (another
    // tile's player) must not speak for this one.
    if (event.source !== this.frame.contentWindow || event.origin !== PLAYER_HOST_ORIGIN) return;
    const message = parseHostMessage(event.data);
    if (!message) return;
    if (message.type === "proof") {
      const handshake = this.handshake;
      if (handshake.state !== "checking") return;
      clearTimeout(handshake.timer);
      if (message.proof !== handshake.proof) return this.refuse(PLAYER_REFUSED);
      this.handshake = { state: "ours" };
      this.frame.style.visibility = "";
      this.frame.contentWindow?.postMessage(playMessage(this.channel), PLAYER_HOST_ORIGIN);
      return;
    }
    // Nothing but the proof is heard from a document that has not given it.
    if (this.handshake.state !== "ours") return;
    if (message.type === "event") {
      for (const callback of [...(this.listeners.get(message.event) ?? [])]) callback();
      return;
    }
    const waiting = this.pending.get(message.id);
    if (!waiting) return;
    this.pending.delete(message.id);
    clearTimeout(waiting.timer);
    waiting.resolve(readAnswer(waiting.query, message.value));
  };

  // Every load is asked again: the frame's window stays the same object when the frame
  // navigates, so a document loaded later (whatever answers on the port by then) would
  // otherwise speak with the first one's standing. Our host page proves itself once per
  // document it is served as; a load that left the document as it was (a navigation
  // the shell cancelled) proves itself again at once.
  private readonly onLoad = () => {
    const handshake = this.handshake;
    if (handshake.state === "ours") this.beginCheck(this.proof);
    else if (handshake.state !== "checking") return;
    this.frame.contentWindow?.postMessage(proveMessage(), PLAYER_HOST_ORIGIN);
  };

  constructor(
    container: HTMLElement,
    private readonly channel: string,
  ) {
    const frame = document.createElement("iframe");
    frame.title = `${channel} player`;
    frame.setAttribute("sandbox", HOST_FRAME_SANDBOX);
    frame.setAttribute("allow", HOST_FRAME_ALLOW);
    frame.setAttribute("allowfullscreen", "");
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.className = "absolute inset-0 h-full w-full border-0";
    // Nothing of a document is shown before it has proved itself.
    frame.style.visibility = "hidden";
    frame.addEventListener("load", this.onLoad);
    this.frame = frame;
    this.addressWatch.observe(frame, { attributes: true, attributeFilter: ["src"] });
    window.addEventListener("message", this.onMessage);
    const ticket = (() => {
      try {
        return ticketSource();
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    })();
    if (ticket instanceof Promise) {
      ticket.then(
        (value) => this.check(value),
        () => this.refuse(PLAYER_PORT_TAKEN),
      );
    } else {
      this.check(ticket);
    }
    container.appendChild(frame);
  }

  /** Sent as it is once the host has proved itself; the host drops what it cannot use yet. */
  command(command: PlayerCommand): void {
    if (this.destroyed || this.handshake.state !== "ours") return;
    this.frame.contentWindow?.postMessage(commandMessage(command), PLAYER_HOST_ORIGIN);
  }

  /** The player's answer, or null when the host cannot tell, has not proved itself, does not answer in time, or is gone. */
  query<Q extends PlayerQuery>(query: Q): Promise<QueryAnswer<Q> | null> {
    const target = this.frame.contentWindow;
    if (this.destroyed || this.handshake.state !== "ours" || !target || this.pending.size >= MAX_PENDING_QUERIES) {
      return Promise.resolve(null);
    }
    const id = this.nextId;
    this.nextId = id === MAX_QUERY_ID ? 1 : id + 1;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        resolve(null);
      }, QUERY_TIMEOUT_MS);
      this.pending.set(id, { query, resolve: resolve as (value: unknown) => void, timer });
      target.postMessage(queryMessage(id, query), PLAYER_HOST_ORIGIN);
    });
  }

  /** Calls `callback` on each `event` the host reports; returns the unsubscribe. */
  on(event: PlayerEvent, callback: () => void): () => void {
    const set = this.listeners.get(event) ?? new Set();
    set.add(callback);
    this.listeners.set(event, set);
    return () => set.delete(callback);
  }

  /** Calls `callback` with the tile's text if this frame is refused; returns the unsubscribe. */
  onRefused(callback: (reason: string) => void): () => void {
    if (this.handshake.state === "refused") callback(this.handshake.reason);
    this.refusedListeners.add(callback);
    return () => this.refusedListeners.delete(callback);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.stop();
    this.listeners.clear();
    this.refusedListeners.clear();
  }

  private check(ticket: HostTicket): void {
    if (this.destroyed || this.handshake.state !== "waiting") return;
    this.proof = ticket.proof;
    this.beginCheck(ticket.proof);
    this.ownAddressSets += 1;
    this.frame.src = hostUrl(ticket.nonce);
  }

  private beginCheck(proof: string): void {
    const timer = setTimeout(() => this.refuse(PLAYER_REFUSED), HANDSHAKE_TIMEOUT_MS);
    this.handshake = { state: "checking", proof, timer };
    this.frame.style.visibility = "hidden";
  }

  private refuse(reason: string): void {
    if (this.destroyed || this.handshake.state === "refused") return;
    this.stop();
    this.handshake = { state: "refused", reason };
    for (const callback of [...this.refusedListeners]) callback(reason);
  }

  /** Hears nothing more, answers every open question "cannot tell" and takes the frame out. */
  private stop(): void {
    if (this.handshake.state === "checking") clearTimeout(this.handshake.timer);
    window.removeEventListener("message", this.onMessage);
    this.frame.removeEventListener("load", this.onLoad);
    this.addressWatch.disconnect();
    for (const waiting of this.pending.values()) {
      clearTimeout(waiting.timer);
      waiting.resolve(null);
    }
    this.pending.clear();
    // Out of the document, the frame's page is gone: nothing of it stays on screen.
    this.frame.remove();
  }
}
