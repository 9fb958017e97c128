// Live changes to the channels' 7TV emote sets: one EventAPI WebSocket for the whole
// wall, one subscription per set a shown channel uses. The socket is open only while
// some chat follows a set and "Live emote updates" (and 7TV) are on. It reconnects
// after any close with a growing wait, and after a reconnect every set is loaded again
// once, since changes made while the socket was down were never sent.
import { sevenTvEventsUrl, sevenTvUrl } from "../../lib/settings";
import { chatSettings, type ChatSettingsStore } from "../settings/chatSettings";
import { parseEventApiMessage, subscriptionFrame, type EmoteSetChange } from "./sevenTvEvents";

export type LiveSetEvent = { kind: "changes"; changes: EmoteSetChange[] } | { kind: "reload" };

/** What the decorations store needs: follow one set's changes until told to stop. */
export interface LiveEmoteSets {
  watch(setId: string, onEvent: (event: LiveSetEvent) => void): () => void;
}

/** The part of a WebSocket this client uses, so tests can hand in their own. */
export interface SocketLike {
  send(data: string): void;
  close(code?: number): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

/** The first reconnect waits this long, each next one twice as long up to RECONNECT_MAX_MS, plus up to 25 % jitter. */
export const RECONNECT_FIRST_MS = 1_000;
export const RECONNECT_MAX_MS = 60_000;
/**
 * The wait goes back to RECONNECT_FIRST_MS only after a socket that stayed up this
 * long: a server that greets and drops at once must not be asked again every second.
 */
export const STABLE_AFTER_MS = 30_000;
/** 7TV's hello names 25 s; until one arrives, that is what silence is measured against. */
const DEFAULT_HEARTBEAT_MS = 25_000;
/** Three heartbeats missed and the socket counts as dead (the EventAPI's own rule). */
const MISSED_HEARTBEATS = 3;
/** Sets followed at once: nine tiles need nine; 7TV's hello allows far more. */
export const MAX_SUBSCRIPTIONS = 50;
/** Malformed messages logged per connection; a server that sends nothing else is not worth more lines. */
const MAX_LOGGED_MALFORMED = 5;

export interface SevenTvLiveDeps {
  /** The EventAPI host; its path `/v3` is added. */
  url?: string;
  /** 7TV's API address, against which image hosts without a scheme are read. */
  apiBase?: string;
  settings?: ChatSettingsStore;
  createSocket?: (url: string) => SocketLike;
  random?: () => number;
}

export class SevenTvLive implements LiveEmoteSets {
  private readonly url: string;
  private readonly apiBase: string;
  private readonly settings: ChatSettingsStore;
  private readonly createSocket: (url: string) => SocketLike;
  private readonly random: () => number;
  private readonly stopSettings: () => void;

  private readonly listeners = new Map<string, Set<(event: LiveSetEvent) => void>>();
  private socket: SocketLike | null = null;
  /** Sets asked for on the open socket. */
  private subscribed = new Set<string>();
  private open = false;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private watchdog: ReturnType<typeof setTimeout> | null = null;
  private heartbeatMs = DEFAULT_HEARTBEAT_MS;
  private failures = 0;
  /** When the open socket said hello; null before. */
  private greetedAt: number | null = null;
  /** A socket was open before: the next one's sets are loaded again once. */
  private wasOpen = false;
  private malformedLogged = 0;
  private disposed = false;

  constructor(deps: SevenTvLiveDeps = {}) {
    this.url = `${deps.url ?? sevenTvEventsUrl}/v3`;
    this.apiBase = deps.apiBase ?? sevenTvUrl;
    this.settings = deps.settings ?? chatSettings();
    this.createSocket = deps.createSocket ?? ((url) => new WebSocket(url) as unknown as SocketLike);
    this.random = deps.random ?? Math.random;
    this.stopSettings = this.settings.subscribe(() => this.settingsChanged());
  }

  watch(setId: string, onEvent: (event: LiveSetEvent) => void): () => void {
    if (this.disposed) return () => {};
    let set = this.listeners.get(setId);
    if (!set) {
      set = new Set();
      this.listeners.set(setId, set);
      this.subscribe(setId);
    }
    set.add(onEvent);
    this.ensureConnection();
    return () => {
      const current = this.listeners.get(setId);
      if (!current?.delete(onEvent) || current.size > 0) return;
      this.listeners.delete(setId);
      if (this.open && this.subscribed.delete(setId)) this.socket?.send(subscriptionFrame("unsubscribe", setId));
      if (this.listeners.size === 0) {
        this.disconnect();
        // The sets followed next are loaded fresh; nothing was missed for them.
        this.wasOpen = false;
      }
    };
  }

  /** Whether a socket is open or being opened, or a reconnect is waiting: for tests and diagnostics. */
  active(): boolean {
    return this.socket !== null || this.reconnectTimer !== null;
  }

  dispose(): void {
    this.disposed = true;
    this.stopSettings();
    this.listeners.clear();
    this.disconnect();
  }

  private enabled(): boolean {
    const { liveEmoteUpdates, services } = this.settings.get();
    return !this.disposed && liveEmoteUpdates && services.seventv;
  }

  private settingsChanged(): void {
    if (this.enabled()) this.ensureConnection();
    else this.disconnect();
  }

  private subscribe(setId: string): void {
    if (!this.open || this.subscribed.has(setId) || this.subscribed.size >= MAX_SUBSCRIPTIONS) return;
    this.subscribed.add(setId);
    this.socket?.send(subscriptionFrame("subscribe", setId));
  }

  private ensureConnection(): void {
    if (!this.enabled() || this.listeners.size === 0 || this.socket !== null || this.reconnectTimer !== null) return;
    this.connect();
  }

  private connect(): void {
    let socket: SocketLike;
    try {
      socket = this.createSocket(this.url);
    } catch (failure) {
      console.warn("7TV live updates: cannot connect:", failure instanceof Error ? failure.message : String(failure));
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    this.malformedLogged = 0;
    this.heartbeatMs = DEFAULT_HEARTBEAT_MS;
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.open = true;
      this.subscribed = new Set();
      for (const setId of this.listeners.keys()) this.subscribe(setId);
      this.armWatchdog();
      if (this.wasOpen) this.emitAll({ kind: "reload" });
      this.wasOpen = true;
    };
    socket.onmessage = (event) => {
      if (this.socket === socket) this.onMessage(event.data);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.dropSocket();
      this.scheduleReconnect();
    };
    socket.onerror = () => {};
  }

  private onMessage(data: unknown): void {
    this.armWatchdog();
    const message = parseEventApiMessage(data, this.apiBase);
    switch (message.kind) {
      case "hello":
        this.heartbeatMs = message.heartbeatMs;
        this.greetedAt = Date.now();
        this.armWatchdog();
        return;
      case "emote-set": {
        const listeners = this.listeners.get(message.setId);
        if (!listeners) return;
        const event: LiveSetEvent = message.tooMany ? { kind: "reload" } : { kind: "changes", changes: message.changes };
        if (event.kind === "changes" && event.changes.length === 0) return;
        for (const listener of [...listeners]) listener(event);
        return;
      }
      case "reconnect":
      case "end":
        // The server is going away: a new socket, by the same path as any close.
        this.closeSocket();
        return;
      case "error":
        console.warn("7TV live updates: error from the service:", message.message);
        return;
      case "malformed":
        if (this.malformedLogged++ < MAX_LOGGED_MALFORMED) console.warn("7TV live updates: message dropped:", message.reason);
        return;
      default:
        return;
    }
  }

  private emitAll(event: LiveSetEvent): void {
    for (const listeners of [...this.listeners.values()]) for (const listener of [...listeners]) listener(event);
  }

  private armWatchdog(): void {
    if (this.watchdog !== null) clearTimeout(this.watchdog);
    this.watchdog = setTimeout(() => {
      this.watchdog = null;
      console.warn("7TV live updates: no heartbeat, reconnecting");
      this.closeSocket();
    }, this.heartbeatMs * MISSED_HEARTBEATS);
  }

  /** Closes the socket as a close from the other side would: a reconnect follows if still wanted. */
  private closeSocket(): void {
    const socket = this.socket;
    if (!socket) return;
    this.dropSocket();
    try {
      socket.close(1000);
    } catch {
      // Closing a socket that never opened may throw in some engines; it is gone either way.
    }
    this.scheduleReconnect();
  }

  private dropSocket(): void {
    if (this.greetedAt !== null && Date.now() - this.greetedAt >= STABLE_AFTER_MS) this.failures = 0;
    this.greetedAt = null;
    const socket = this.socket;
    if (socket) socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
    this.socket = null;
    this.open = false;
    this.subscribed = new Set();
    if (this.watchdog !== null) clearTimeout(this.watchdog);
    this.watchdog = null;
  }

  private scheduleReconnect(): void {
    if (!this.enabled() || this.listeners.size === 0 || this.reconnectTimer !== null) return;
    const base = Math.min(RECONNECT_FIRST_MS * 2 ** this.failures, RECONNECT_MAX_MS);
    this.failures += 1;
    this.reconnectTimer = setTimeout(
      () => {
        this.reconnectTimer = null;
        this.ensureConnection();
      },
      base * (1 + 0.25 * this.random()),
    );
  }

  /** No socket and no timer: nothing follows any set until asked again. */
  private disconnect(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    const socket = this.socket;
    this.dropSocket();
    try {
      socket?.close(1000);
    } catch {
      // As in closeSocket.
    }
    this.failures = 0;
  }
}
