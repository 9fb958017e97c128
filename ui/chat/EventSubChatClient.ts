// The page's one connection to Twitch chat: one EventSub WebSocket session carries a
// "channel.chat.message" subscription for every channel that some chat feed listens
// to, however many tiles are open. Messages are sent through Helix, not the socket.
import { createHelixClient, type HelixClient } from "../lib/helix";
import { eventSubUrl } from "../lib/settings";
import { createChatSubscription, deleteChatSubscription, sendChatMessage } from "./chatHelix";
import {
  CHANNEL_EVENT_TYPES,
  parseEventSubFrame,
  type ChannelEvent,
  type ChatMessage,
  type EventSubFrame,
} from "./eventSubFrames";

export type { ChannelEvent, ChatBadge, ChatMessage, MessageFragment } from "./eventSubFrames";

/** After an unplanned close, wait this long before opening a new socket. */
export const RECONNECT_DELAY_MS = 3000;

/**
 * The welcome promises a frame (a message or a keepalive) at least every
 * keepalive_timeout_seconds. Network jitter can delay one a little, so the watchdog
 * allows this much on top before it declares the socket dead.
 */
export const KEEPALIVE_MARGIN_MS = 2000;

/**
 * The keepalive periods Twitch documents (10 to 600 seconds). A welcome that names
 * another is held to this range: the watchdog's timer would otherwise be armed with
 * whatever the frame says, and a browser runs a delay above 2^31 - 1 ms (24.8 days) at
 * once, which would drop and reopen the socket in a loop.
 */
export const KEEPALIVE_MIN_S = 10;
export const KEEPALIVE_MAX_S = 600;

/** How long the watchdog allows between frames for a welcome's keepalive; null: no watchdog. */
export function keepaliveWatchdogMs(keepaliveSeconds: number | null): number | null {
  if (keepaliveSeconds === null || !Number.isFinite(keepaliveSeconds)) return null;
  const seconds = Math.min(Math.max(keepaliveSeconds, KEEPALIVE_MIN_S), KEEPALIVE_MAX_S);
  return seconds * 1000 + KEEPALIVE_MARGIN_MS;
}

/**
 * Whether a session_reconnect's URL may be followed: only to the configured EventSub
 * host (same scheme, host and port). The URL comes over the socket; followed anywhere,
 * it could move the page's chat to a server of someone else's choosing.
 */
export function isEventSubReconnectUrl(url: string, endpoint: string): boolean {
  try {
    const target = new URL(url);
    const home = new URL(endpoint);
    return target.protocol === home.protocol && target.host === home.host && target.username === "" && target.password === "";
  } catch {
    return false;
  }
}

/** Marker stored for a channel whose subscription Helix reported as already present. */
export const EXISTING_SUBSCRIPTION = "existing";

export type MessageListener = (message: ChatMessage) => void;
/** Hears what else happens in a channel's chat: deletions, clearings, notices, mode changes. */
export type ChannelEventListener = (event: ChannelEvent) => void;
export type ConnectionListener = (connected: boolean) => void;
export type ErrorListener = (error: string | null) => void;

/** The part of a WebSocket the client uses; the browser's and the `ws` package's both fit. */
export interface SocketLike {
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  close(): void;
}

export interface TimerApi {
  set(callback: () => void, delayMs: number): unknown;
  clear(handle: unknown): void;
}

export interface EventSubChatClientOptions {
  /** WebSocket endpoint without the "/ws" path. */
  eventSubUrl?: string;
  /** Helix host, without a trailing slash. */
  helixUrl?: string;
  clientId?: string;
  createSocket?: (url: string) => SocketLike;
  fetch?: typeof fetch;
  timers?: TimerApi;
}

const browserTimers: TimerApi = {
  set: (callback, delayMs) => setTimeout(callback, delayMs),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The socket in use and everything that lives exactly as long as it. */
interface OpenConnection {
  kind: "open";
  socket: SocketLike;
  sessionId: string;
  /**
   * Numbers the welcomed sessions, so that a subscription answer that arrives after
   * its session ended is not recorded. A handover keeps it: the subscriptions move
   * with the session to the new socket.
   */
  readonly epoch: number;
  /** Silence longer than this ends the socket; null when the welcome promised no keepalive. */
  keepaliveMs: number | null;
  /** The keepalive watchdog's timer, re-armed by every frame; null while none is armed. */
  watchdog: unknown;
  /** The socket taking over during a session_reconnect handover, until its welcome. */
  handover: SocketLike | null;
}

/** The socket ended unplanned; `timer` opens the next one. */
interface WaitingConnection {
  kind: "waiting";
  timer: unknown;
}

/**
 * Where the page's connection stands. Each timer and socket the client holds
 * belongs to exactly one of these, and `release` is the one way out of each.
 */
type Connection =
  | { kind: "idle" }
  | WaitingConnection
  /** A socket is opening, or open and not yet welcomed. */
  | { kind: "connecting"; socket: SocketLike }
  | OpenConnection;

const IDLE: Connection = { kind: "idle" };

export class EventSubChatClient {
  private static instance: EventSubChatClient | null = null;

  private connection: Connection = IDLE;
  private sessionsWelcomed = 0;
  private accessToken: string | null = null;
  private userId: string | null = null;
  /** Subscription id by channel, for the open session only: `release` empties it. */
  private readonly subscriptions = new Map<string, string>();
  /**
   * Ids of the channel's other chat subscriptions (deletions, clearings, notices,
   * modes) on the open session, deleted with its message subscription.
   */
  private readonly companions = new Map<string, string[]>();
  private readonly eventListeners = new Map<string, Set<ChannelEventListener>>();
  /** The event listener given with each message listener, so that unsubscribing removes both. */
  private readonly eventListenerOf = new WeakMap<MessageListener, ChannelEventListener>();
  private readonly listeners = new Map<string, Set<MessageListener>>();
  private readonly connectionListeners = new Set<ConnectionListener>();
  private readonly errorListeners = new Set<ErrorListener>();
  private readonly pendingSubscriptions = new Set<string>();

  private readonly endpoint: string;
  // Every Helix request goes through the page's Helix caller: a 401 renews the
  // session's token once and retries, a 429 waits for the rate limit to lift.
  private readonly helix: HelixClient;
  private readonly createSocket: (url: string) => SocketLike;
  private readonly timers: TimerApi;

  constructor(options: EventSubChatClientOptions = {}) {
    this.endpoint = (options.eventSubUrl ?? eventSubUrl).replace(/\/+$/, "") + "/ws";
    this.helix = createHelixClient({ fetch: options.fetch, helixUrl: options.helixUrl, clientId: options.clientId });
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url) as unknown as SocketLike);
    this.timers = options.timers ?? browserTimers;
  }

  static getInstance(): EventSubChatClient {
    if (!EventSubChatClient.instance) EventSubChatClient.instance = new EventSubChatClient();
    return EventSubChatClient.instance;
  }

  /**
   * A new user ends the session: its subscriptions belong to the old user. A new
   * token for the same user (a refresh) only replaces the token for the next
   * requests; the socket and its subscriptions stay as they are.
   */
  setCredentials(accessToken: string, userId: string): void {
    if (userId !== this.userId) this.disconnect();
    this.accessToken = accessToken;
    this.userId = userId;
  }

  connect(): void {
    if (this.connection.kind === "connecting" || this.connection.kind === "open" || !this.accessToken) return;
    this.release();
    const socket = this.createSocket(this.endpoint);
    this.connection = { kind: "connecting", socket };
    this.attach(socket);
  }

  /** A planned end: nothing is reconnected and no connection listener hears of it. */
  disconnect(): void {
    this.release();
  }

  /**
   * `onEvent`, when given, hears the channel's deletions, clearings, notices and mode
   * changes; it is removed by `unsubscribe` with the same message listener.
   */
  async subscribe(broadcasterId: string, listener: MessageListener, onEvent?: ChannelEventListener): Promise<void> {
    let set = this.listeners.get(broadcasterId);
    if (!set) {
      set = new Set();
      this.listeners.set(broadcasterId, set);
    }
    set.add(listener);
    if (onEvent) {
      this.eventListenerOf.set(listener, onEvent);
      let events = this.eventListeners.get(broadcasterId);
      if (!events) {
        events = new Set();
        this.eventListeners.set(broadcasterId, events);
      }
      events.add(onEvent);
    }

    if (this.connection.kind === "idle" || this.connection.kind === "waiting") this.connect();

    if (this.connection.kind !== "open") {
      this.pendingSubscriptions.add(broadcasterId);
    } else if (!this.subscriptions.has(broadcasterId)) {
      await this.createSubscription(broadcasterId);
    } else if (onEvent) {
      await this.createCompanions(broadcasterId, this.connection.epoch);
    }
  }

  unsubscribe(broadcasterId: string, listener: MessageListener): void {
    const onEvent = this.eventListenerOf.get(listener);
    const events = this.eventListeners.get(broadcasterId);
    if (onEvent && events) {
      events.delete(onEvent);
      if (events.size === 0) this.eventListeners.delete(broadcasterId);
    }
    const set = this.listeners.get(broadcasterId);
    if (set) {
      set.delete(listener);
      if (set.size === 0) {
        this.listeners.delete(broadcasterId);
        void this.deleteSubscription(broadcasterId);
      }
    }
    if (this.listeners.size === 0) this.disconnect();
  }

  /** `replyParentId`: the message this one answers, in the same channel. */
  async sendMessage(broadcasterId: string, message: string, replyParentId?: string): Promise<void> {
    const text = message.trim();
    if (!this.accessToken || !this.userId || text.length === 0) return;
    const outcome = await sendChatMessage(this.helix, this.accessToken, {
      broadcasterId,
      senderId: this.userId,
      text,
      replyParentId,
    });
    if (outcome.kind === "refused") throw new Error(outcome.message);
  }

  onConnectionChange(listener: ConnectionListener): () => void {
    this.connectionListeners.add(listener);
    listener(this.connection.kind === "open");
    return () => {
      this.connectionListeners.delete(listener);
    };
  }

  onError(listener: ErrorListener): () => void {
    this.errorListeners.add(listener);
    return () => {
      this.errorListeners.delete(listener);
    };
  }

  private async createSubscription(broadcasterId: string): Promise<void> {
    const { accessToken, userId, connection } = this;
    if (!accessToken || !userId || connection.kind !== "open" || this.subscriptions.has(broadcasterId)) return;
    const { epoch, sessionId } = connection;
    const outcome = await createChatSubscription(this.helix, accessToken, { broadcasterId, userId, sessionId });
    // An answer that arrives after its session ended must not leave an entry behind:
    // the entry would keep the channel from being subscribed at the next welcome.
    if (this.connection.kind !== "open" || this.connection.epoch !== epoch) return;
    switch (outcome.kind) {
      case "created":
        this.subscriptions.set(broadcasterId, outcome.id);
        this.notifyErrorListeners(null);
        await this.createCompanions(broadcasterId, epoch);
        break;
      case "exists":
        console.log("Subscription already exists for", broadcasterId);
        this.subscriptions.set(broadcasterId, EXISTING_SUBSCRIPTION);
        this.notifyErrorListeners(null);
        await this.createCompanions(broadcasterId, epoch);
        break;
      case "refused":
        console.error("Failed to create subscription:", outcome.body);
        this.notifyErrorListeners(outcome.message ?? "Failed to subscribe to chat");
        break;
      case "failed":
        console.error("Failed to create subscription:", outcome.error);
        this.notifyErrorListeners("Failed to subscribe to chat");
        break;
    }
  }

  /**
   * The channel's deletions, clearings, notices and modes, on the session its messages
   * came on. A refusal here costs the panel those extras, not its chat: it is logged
   * and the error strip is left alone.
   */
  private async createCompanions(broadcasterId: string, epoch: number): Promise<void> {
    const { accessToken, userId, connection } = this;
    if (!accessToken || !userId || connection.kind !== "open") return;
    // Only a channel whose listeners asked for these gets them: each is a subscription
    // on the socket's budget.
    if (!this.eventListeners.has(broadcasterId) || this.companions.has(broadcasterId)) return;
    this.companions.set(broadcasterId, []);
    const { sessionId } = connection;
    const outcomes = await Promise.all(
      CHANNEL_EVENT_TYPES.map((type) =>
        createChatSubscription(this.helix, accessToken, { broadcasterId, userId, sessionId }, type),
      ),
    );
    const ids: string[] = [];
    outcomes.forEach((outcome, index) => {
      if (outcome.kind === "created") ids.push(outcome.id);
      else if (outcome.kind !== "exists") console.warn("Failed to create subscription:", CHANNEL_EVENT_TYPES[index], outcome);
    });
    const live = this.connection.kind === "open" && this.connection.epoch === epoch && this.subscriptions.has(broadcasterId);
    if (live) {
      this.companions.set(broadcasterId, ids);
      return;
    }
    // The channel was let go (or its session ended) while these were being made: a
    // subscription created for a channel nobody shows must not stay behind.
    if (this.connection.kind === "open" && this.connection.epoch === epoch)
      for (const id of ids) void deleteChatSubscription(this.helix, accessToken, id);
  }

  private async deleteSubscription(broadcasterId: string): Promise<void> {
    const subscriptionId = this.subscriptions.get(broadcasterId);
    if (subscriptionId === undefined || !this.accessToken) return;
    this.subscriptions.delete(broadcasterId);
    const companions = this.companions.get(broadcasterId) ?? [];
    this.companions.delete(broadcasterId);
    const ids = [subscriptionId, ...companions];
    const token = this.accessToken;
    const outcomes = await Promise.all(ids.map((id) => deleteChatSubscription(this.helix, token, id)));
    for (const outcome of outcomes) if (outcome.kind === "failed") console.error("Failed to delete subscription:", outcome.error);
  }

  private scheduleReconnect(): void {
    this.release();
    const waiting: WaitingConnection = { kind: "waiting", timer: null };
    waiting.timer = this.timers.set(() => {
      if (this.connection !== waiting) return;
      this.connection = IDLE;
      if (this.listeners.size > 0) this.connect();
    }, RECONNECT_DELAY_MS);
    this.connection = waiting;
  }

  /**
   * The one teardown: leaves the current state for idle, clearing the timers it
   * armed and closing the sockets it holds. The subscription entries belonged to
   * the session that ends here, so they go too.
   */
  private release(): void {
    const state = this.connection;
    this.connection = IDLE;
    switch (state.kind) {
      case "idle":
        break;
      case "waiting":
        this.timers.clear(state.timer);
        break;
      case "connecting":
        this.closeQuietly(state.socket);
        break;
      case "open":
        this.stopWatchdog(state);
        if (state.handover) this.closeQuietly(state.handover);
        state.handover = null;
        this.closeQuietly(state.socket);
        break;
    }
    this.subscriptions.clear();
    this.companions.clear();
  }

  /** The socket whose events count: the one opening or in use. */
  private socketInUse(): SocketLike | null {
    return this.connection.kind === "connecting" || this.connection.kind === "open" ? this.connection.socket : null;
  }

  private notifyMessageListeners(broadcasterId: string, message: ChatMessage): void {
    const set = this.listeners.get(broadcasterId);
    if (!set) return;
    for (const listener of [...set]) listener(message);
  }

  private notifyEventListeners(event: ChannelEvent): void {
    const set = this.eventListeners.get(event.broadcasterId);
    if (!set) return;
    for (const listener of [...set]) listener(event);
  }

  private notifyConnectionListeners(connected: boolean): void {
    for (const listener of [...this.connectionListeners]) listener(connected);
  }

  private notifyErrorListeners(error: string | null): void {
    for (const listener of [...this.errorListeners]) listener(error);
  }

  // ---- socket handling -------------------------------------------------------

  private attach(socket: SocketLike): void {
    socket.onopen = () => {
      if (socket !== this.socketInUse()) return;
      console.log("EventSub WebSocket connected");
    };
    socket.onmessage = (event) => {
      if (socket !== this.socketInUse()) return;
      if (this.connection.kind === "open") this.feedWatchdog(this.connection);
      const frame = parseEventSubFrame(event.data);
      if (frame) this.handleFrame(frame);
    };
    socket.onerror = () => {
      if (socket !== this.socketInUse()) return;
      console.error("EventSub WebSocket error");
      this.notifyErrorListeners("Chat connection error");
    };
    socket.onclose = () => {
      if (socket !== this.socketInUse()) return;
      this.handleClose();
    };
  }

  private handleFrame(frame: EventSubFrame): void {
    switch (frame.kind) {
      case "session_welcome":
        this.handleWelcome(frame.sessionId, frame.keepaliveTimeoutSeconds);
        break;
      case "notification":
        if (frame.message) this.notifyMessageListeners(frame.message.broadcasterId, frame.message);
        else if (frame.event) this.notifyEventListeners(frame.event);
        break;
      case "session_reconnect":
        console.log("EventSub requesting reconnect");
        this.startHandover(frame.reconnectUrl);
        break;
      case "revocation":
        console.log("EventSub subscription revoked:", frame.subscriptionId);
        break;
      case "session_keepalive":
      case "other":
        break;
    }
  }

  private handleWelcome(sessionId: string, keepaliveSeconds: number | null): void {
    const state = this.connection;
    let open: OpenConnection;
    if (state.kind === "open") {
      // A second welcome on the socket in use renames the session it already holds.
      open = state;
      open.sessionId = sessionId;
    } else if (state.kind === "connecting") {
      this.sessionsWelcomed += 1;
      open = {
        kind: "open",
        socket: state.socket,
        sessionId,
        epoch: this.sessionsWelcomed,
        keepaliveMs: null,
        watchdog: null,
        handover: null,
      };
      this.connection = open;
    } else {
      return;
    }
    this.startWatchdog(open, keepaliveSeconds);
    this.notifyConnectionListeners(true);
    const pending = [...this.pendingSubscriptions];
    this.pendingSubscriptions.clear();
    for (const broadcasterId of pending) void this.createSubscription(broadcasterId);
  }

  /** The socket in use ended without being asked to: every channel with listeners waits for the next session. */
  private handleClose(log = true): void {
    if (log) console.log("EventSub WebSocket closed");
    this.release();
    for (const broadcasterId of this.listeners.keys()) this.pendingSubscriptions.add(broadcasterId);
    this.notifyConnectionListeners(false);
    if (this.listeners.size > 0) this.scheduleReconnect();
  }

  private closeQuietly(socket: SocketLike): void {
    socket.onopen = null;
    socket.onmessage = null;
    socket.onerror = null;
    socket.onclose = null;
    try {
      socket.close();
    } catch {
      // A socket that is still opening may refuse to close in some engines; it is
      // already detached, so its later events reach nobody.
    }
  }

  // ---- session_reconnect handover --------------------------------------------
  // Twitch asks a client to move to a new socket before it closes the old one. The
  // old socket keeps delivering until the new one is welcomed; then the new socket
  // takes over and the old one is closed. Subscriptions move with the session, so
  // nothing is subscribed again and the connection listeners hear nothing.

  private startHandover(reconnectUrl: string | null): void {
    const open = this.connection;
    if (open.kind !== "open" || reconnectUrl === null || open.handover !== null) return;
    if (!isEventSubReconnectUrl(reconnectUrl, this.endpoint)) {
      // The session is going away all the same: leave it as after a drop and open a
      // new one on the configured endpoint after the usual delay.
      console.warn("EventSub reconnect URL refused, not on the EventSub host:", reconnectUrl);
      this.handleClose(false);
      return;
    }
    const socket = this.createSocket(reconnectUrl);
    open.handover = socket;
    const current = () => this.connection === open && open.handover === socket;
    socket.onmessage = (event) => {
      if (!current()) return;
      const frame = parseEventSubFrame(event.data);
      if (frame?.kind !== "session_welcome") return;
      this.completeHandover(open, socket, frame.sessionId, frame.keepaliveTimeoutSeconds);
    };
    // A handover socket that fails is dropped; the old one stays in use, and its own
    // close (when the service ends it) takes the ordinary close path.
    socket.onerror = () => {
      if (current()) this.abandonHandover(open);
    };
    socket.onclose = () => {
      if (current()) this.abandonHandover(open);
    };
  }

  private completeHandover(open: OpenConnection, socket: SocketLike, sessionId: string, keepaliveSeconds: number | null): void {
    const old = open.socket;
    open.handover = null;
    open.socket = socket;
    open.sessionId = sessionId;
    this.attach(socket);
    this.startWatchdog(open, keepaliveSeconds);
    this.closeQuietly(old);
  }

  private abandonHandover(open: OpenConnection): void {
    const socket = open.handover;
    open.handover = null;
    if (socket) this.closeQuietly(socket);
  }

  // ---- keepalive watchdog ----------------------------------------------------
  // Without it a connection that died silently (no close frame, no error) would keep
  // showing "Connected" while no message arrives.

  private startWatchdog(open: OpenConnection, keepaliveSeconds: number | null): void {
    open.keepaliveMs = keepaliveWatchdogMs(keepaliveSeconds);
    this.feedWatchdog(open);
  }

  private feedWatchdog(open: OpenConnection): void {
    this.stopWatchdog(open);
    if (open.keepaliveMs === null) return;
    const socket = open.socket;
    open.watchdog = this.timers.set(() => {
      open.watchdog = null;
      if (this.connection !== open || open.socket !== socket) return;
      console.warn("EventSub keepalive missed, closing socket");
      this.handleClose();
    }, open.keepaliveMs);
  }

  private stopWatchdog(open: OpenConnection): void {
    if (open.watchdog !== null) this.timers.clear(open.watchdog);
    open.watchdog = null;
  }
}
