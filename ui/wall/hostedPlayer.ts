// One tile's player as the app page sees it: a frame of the player host, which runs
// Twitch's embed script in a document of its own origin, spoken to by postMessage.
// What comes back is outside input: only messages from this frame's window and the
// host's origin are read, through the protocol's parsers, and a question that gets no
// answer ends as "cannot tell" rather than waiting forever.
import {
  commandMessage,
  parseHostMessage,
  queryMessage,
  readAnswer,
  MAX_QUERY_ID,
  type PlayerCommand,
  type PlayerEvent,
  type PlayerQuery,
  type QueryAnswer,
} from "../lib/playerProtocol";
import { PLAYER_HOST_ORIGIN } from "../lib/settings";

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

/** The host page's address for one channel. */
export function hostUrl(channel: string): string {
  return `${PLAYER_HOST_ORIGIN}/?channel=${encodeURIComponent(channel)}`;
}

interface Pending {
  query: PlayerQuery;
  resolve: (value: unknown) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class HostedPlayer {
  readonly frame: HTMLIFrameElement;
  private readonly listeners = new Map<PlayerEvent, Set<() => void>>();
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private destroyed = false;

  private readonly onMessage = (event: MessageEvent) => {
    // The host's window and origin both: another frame of the host's origin (another
    // tile's player) must not speak for this one.
    if (event.source !== this.frame.contentWindow || event.origin !== PLAYER_HOST_ORIGIN) return;
    const message = parseHostMessage(event.data);
    if (!message) return;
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

  constructor(container: HTMLElement, channel: string) {
    const frame = document.createElement("iframe");
    frame.src = hostUrl(channel);
    frame.title = `${channel} player`;
    frame.setAttribute("sandbox", HOST_FRAME_SANDBOX);
    frame.setAttribute("allow", HOST_FRAME_ALLOW);
    frame.setAttribute("allowfullscreen", "");
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.className = "absolute inset-0 h-full w-full border-0";
    this.frame = frame;
    window.addEventListener("message", this.onMessage);
    container.appendChild(frame);
  }

  /** Sent as it is; the host drops what it cannot use yet. */
  command(command: PlayerCommand): void {
    if (this.destroyed) return;
    this.frame.contentWindow?.postMessage(commandMessage(command), PLAYER_HOST_ORIGIN);
  }

  /** The player's answer, or null when the host cannot tell, does not answer in time, or is gone. */
  query<Q extends PlayerQuery>(query: Q): Promise<QueryAnswer<Q> | null> {
    const target = this.frame.contentWindow;
    if (this.destroyed || !target || this.pending.size >= MAX_PENDING_QUERIES) return Promise.resolve(null);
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

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    window.removeEventListener("message", this.onMessage);
    for (const waiting of this.pending.values()) {
      clearTimeout(waiting.timer);
      waiting.resolve(null);
    }
    this.pending.clear();
    this.listeners.clear();
    this.frame.remove();
  }
}
