// The page's one connection to Twitch chat: one EventSub WebSocket session carries a
// "channel.chat.message" subscription for every channel that some chat feed listens
// to, however many tiles are open. Messages are sent through Helix, not the socket.
import { createHelixClient, type HelixClient } from "../../lib/helix";
import { eventSubUrl } from "../../lib/settings";
import { createChatSubscription, deleteChatSubscription, sendChatMessage } from "./chatHelix";
import {
  CHANNEL_EVENT_TYPES,
  CHAT_SUBSCRIPTION_TYPE,
  parseEventSubFrame,
  type ChannelEvent,
  type ChatMessage,
  type EventSubFrame,
} from "./eventSubFrames";
import {
  WELCOME_DEADLINE_MS,
  SESSION_HOLD_MS,
  allowResubscribe,
  reconnectDelayMs,
  revocationOutcome,
  NOTICE_REPEATED,
  type RevocationReason,
} from "./eventSubRecovery";

export type { ChannelEvent, ChatBadge, ChatMessage, MessageFragment } from "./eventSubFrames";
export { RECONNECT_DELAY_MS, WELCOME_DEADLINE_MS } from "./eventSubRecovery";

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
/** Hears what else happens in a channel's chat: deletions, clearings, notices, mode changes, and a chat that stopped. */
export type ChannelEventListener = (event: ChannelEvent) => void;
export type ConnectionListener = (connected: boolean) => void;
export type ErrorListener = (error: string | null) => void;

/**
 * Ends one `subscribe` registration (calling it again does nothing). `ready` settles
 * when the subscription request that the registration may have started is answered.
 */
export type Unsubscribe = (() => void) & { readonly ready: Promise<void> };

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
  /** Milliseconds on any steady clock: how long a session held, and the bound on revocations. */
  now?: () => number;
  /** In [0, 1): the reconnect jitter. */
  random?: () => number;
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
  /** When the session was welcomed: a session that lasted counts as one that held. */
  readonly welcomedAt: number;
  /** Silence longer than this ends the socket; null when the welcome promised no keepalive. */
  keepaliveMs: number | null;
  /** The keepalive watchdog's timer, re-armed by every frame; null while none is armed. */
  watchdog: unknown;
  /** The socket taking over during a session_reconnect handover, until its welcome. */
  handover: SocketLike | null;
}

/** A socket is opening, or open and not yet welcomed; `deadline` ends the wait for the welcome. */
interface ConnectingConnection {
  kind: "connecting";
  socket: SocketLike;
  deadline: unknown;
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
type Connection = { kind: "idle" } | WaitingConnection | ConnectingConnection | OpenConnection;

const IDLE: Connection = { kind: "idle" };

/** One `subscribe` call: who hears the channel's messages, and its other events if asked. */
interface Registration {
  readonly onMessage: MessageListener;
  readonly onEvent: ChannelEventListener | null;
}

/**
 * Everything the client knows of one channel, for as long as some registration
 * listens to it. The subscription fields belong to the open session only:
 * `release` empties them.
 */
interface ChannelRecord {
  readonly broadcasterId: string;
  readonly registrations: Set<Registration>;
  /** The chat message subscription's id on the open session, or the "existing" marker; null: none. */
  subscription: string | null;
  /**
   * The channel's other chat subscriptions (deletions, clearings, notices, modes) on
   * the open session, id by type; deleted with its message subscription. Null until
   * asked for on this session; empty while the requests are out.
   */
  companions: Map<string, string> | null;
  /** To be subscribed as soon as the next welcome arrives. */
  pending: boolean;
  /** By subscription type, when it was subscribed again after a revocation: the bound. */
  readonly resubscribed: Map<string, number[]>;
  /** Set when Twitch ended the chat for a reason a new request cannot mend; nothing subscribes it again. */
  ended: { reason: RevocationReason; event: Extract<ChannelEvent, { kind: "subscriptionEnded" }> } | null;
}

export class EventSubChatClient {
  private static instance: EventSubChatClient | null = null;

  private connection: Connection = IDLE;
  private sessionsWelcomed = 0;
  /** Unplanned ends since the last session that held: the reconnect backoff's step. */
  private reconnectAttempts = 0;
  private accessToken: string | null = null;
  private userId: string | null = null;
  private readonly channels = new Map<string, ChannelRecord>();
  private readonly connectionListeners = new Set<ConnectionListener>();
  private readonly errorListeners = new Set<ErrorListener>();

  private readonly endpoint: string;
  // Every Helix request goes through the page's Helix caller: a 401 renews the
  // session's token once and retries, a 429 waits for the rate limit to lift.
  private readonly helix: HelixClient;
  private readonly createSocket: (url: string) => SocketLike;
  private readonly timers: TimerApi;
  private readonly now: () => number;
  private readonly random: () => number;

  constructor(options: EventSubChatClientOptions = {}) {
    this.endpoint = (options.eventSubUrl ?? eventSubUrl).replace(/\/+$/, "") + "/ws";
    this.helix = createHelixClient({ fetch: options.fetch, helixUrl: options.helixUrl, clientId: options.clientId });
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url) as unknown as SocketLike);
    this.timers = options.timers ?? browserTimers;
    this.now = options.now ?? (() => performance.now());
    this.random = options.random ?? Math.random;
  }

  static getInstance(): EventSubChatClient {
    if (!EventSubChatClient.instance) EventSubChatClient.instance = new EventSubChatClient();
    return EventSubChatClient.instance;
  }

  /**
   * A new user ends the session: its subscriptions belong to the old user. A new
   * token for the same user (a refresh) only replaces the token for the next
   * requests; the socket and its subscriptions stay as they are. A new token is also
   * a new authorisation: a chat that stopped because the old one was withdrawn is
   * tried again.
   */
  setCredentials(accessToken: string, userId: string): void {
    const newUser = userId !== this.userId;
    const newToken = accessToken !== this.accessToken;
    if (newUser) this.disconnect();
    this.accessToken = accessToken;
    this.userId = userId;
    if (newToken || newUser) this.retryEnded(newUser ? ["authorization", "banned"] : ["authorization"]);
  }

  connect(): void {
    if (this.connection.kind === "connecting" || this.connection.kind === "open" || !this.accessToken) return;
    this.release();
    const socket = this.createSocket(this.endpoint);
    const connecting: ConnectingConnection = { kind: "connecting", socket, deadline: null };
    connecting.deadline = this.timers.set(() => {
      connecting.deadline = null;
      if (this.connection !== connecting) return;
      console.warn("EventSub welcome not received in time, closing socket");
      this.handleClose();
    }, WELCOME_DEADLINE_MS);
    this.connection = connecting;
    this.attach(socket);
  }

  /** A planned end: nothing is reconnected and no connection listener hears of it. */
  disconnect(): void {
    this.release();
    this.reconnectAttempts = 0;
  }

  /**
   * `onEvent`, when given, hears the channel's deletions, clearings, notices and mode
   * changes, and a notice when Twitch ended the channel's chat for good. Returns the
   * registration's end.
   */
  subscribe(broadcasterId: string, onMessage: MessageListener, onEvent?: ChannelEventListener): Unsubscribe {
    let record = this.channels.get(broadcasterId);
    if (!record) {
      record = {
        broadcasterId,
        registrations: new Set(),
        subscription: null,
        companions: null,
        pending: false,
        resubscribed: new Map(),
        ended: null,
      };
      this.channels.set(broadcasterId, record);
    }
    const registration: Registration = { onMessage, onEvent: onEvent ?? null };
    record.registrations.add(registration);
    // A panel that joins a chat that already stopped hears why, as the others did.
    if (record.ended && onEvent) onEvent(record.ended.event);

    if ((this.connection.kind === "idle" || this.connection.kind === "waiting") && this.needsSession()) this.connect();

    let ready: Promise<void> = Promise.resolve();
    if (record.ended) {
      // Nothing to ask for: a request would be refused for the same reason.
    } else if (this.connection.kind !== "open") {
      record.pending = true;
    } else if (record.subscription === null) {
      ready = this.createSubscription(record);
    } else if (onEvent) {
      ready = this.createCompanions(record, this.connection.epoch);
    }
    const channel = record;
    return Object.assign(() => this.unregister(channel, registration), { ready });
  }

  private unregister(record: ChannelRecord, registration: Registration): void {
    if (!record.registrations.delete(registration)) return;
    if (record.registrations.size === 0 && this.channels.get(record.broadcasterId) === record) {
      this.channels.delete(record.broadcasterId);
      void this.deleteSubscription(record);
    }
    if (this.channels.size === 0) this.disconnect();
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

  /**
   * Whether some channel still wants a subscription. A session for chats that all
   * stopped would hold nothing, and the service closes such a session (4003): the
   * client would reconnect to it once a minute for as long as the tiles stay open.
   */
  private needsSession(): boolean {
    for (const record of this.channels.values()) if (!record.ended) return true;
    return false;
  }

  /** Whether the record is still the channel's: a record whose registrations all left is not. */
  private isCurrent(record: ChannelRecord): boolean {
    return this.channels.get(record.broadcasterId) === record;
  }

  private openEpoch(): number | null {
    return this.connection.kind === "open" ? this.connection.epoch : null;
  }

  private async createSubscription(record: ChannelRecord): Promise<void> {
    const { accessToken, userId, connection } = this;
    if (!accessToken || !userId || connection.kind !== "open" || record.subscription !== null || record.ended) return;
    const { epoch, sessionId } = connection;
    const { broadcasterId } = record;
    const outcome = await createChatSubscription(this.helix, accessToken, { broadcasterId, userId, sessionId });
    // An answer that arrives after its session ended must not leave an entry behind:
    // the entry would keep the channel from being subscribed at the next welcome.
    if (this.openEpoch() !== epoch) return;
    if (!this.isCurrent(record)) {
      // Nobody shows the channel any more: what was made for it goes again.
      if (outcome.kind === "created") void deleteChatSubscription(this.helix, accessToken, outcome.id);
      return;
    }
    switch (outcome.kind) {
      case "created":
        record.subscription = outcome.id;
        this.notifyErrorListeners(null);
        await this.createCompanions(record, epoch);
        break;
      case "exists":
        console.log("Subscription already exists for", broadcasterId);
        record.subscription = EXISTING_SUBSCRIPTION;
        this.notifyErrorListeners(null);
        await this.createCompanions(record, epoch);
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
  private async createCompanions(record: ChannelRecord, epoch: number): Promise<void> {
    const { accessToken, userId, connection } = this;
    if (!accessToken || !userId || connection.kind !== "open") return;
    // Only a channel whose listeners asked for these gets them: each is a subscription
    // on the socket's budget.
    if (!this.wantsEvents(record) || record.companions !== null) return;
    const companions = new Map<string, string>();
    record.companions = companions;
    const { sessionId } = connection;
    const { broadcasterId } = record;
    const outcomes = await Promise.all(
      CHANNEL_EVENT_TYPES.map((type) =>
        createChatSubscription(this.helix, accessToken, { broadcasterId, userId, sessionId }, type),
      ),
    );
    const made: Array<[string, string]> = [];
    outcomes.forEach((outcome, index) => {
      if (outcome.kind === "created") made.push([CHANNEL_EVENT_TYPES[index]!, outcome.id]);
      else if (outcome.kind !== "exists") console.warn("Failed to create subscription:", CHANNEL_EVENT_TYPES[index], outcome);
    });
    if (this.openEpoch() !== epoch) return;
    if (this.isCurrent(record) && record.companions === companions && record.subscription !== null) {
      for (const [type, id] of made) companions.set(type, id);
      return;
    }
    // The channel was let go (or its chat stopped) while these were being made: a
    // subscription created for a channel nobody shows must not stay behind.
    for (const [, id] of made) void deleteChatSubscription(this.helix, accessToken, id);
  }

  /** One of the channel's other chat types again, after Twitch revoked it alone. */
  private async createCompanion(record: ChannelRecord, type: string): Promise<void> {
    const { accessToken, userId, connection } = this;
    if (!accessToken || !userId || connection.kind !== "open" || record.companions === null) return;
    const { epoch, sessionId } = connection;
    const companions = record.companions;
    const outcome = await createChatSubscription(
      this.helix,
      accessToken,
      { broadcasterId: record.broadcasterId, userId, sessionId },
      type,
    );
    if (outcome.kind !== "created") {
      if (outcome.kind !== "exists") console.warn("Failed to create subscription:", type, outcome);
      return;
    }
    if (this.openEpoch() !== epoch) return;
    if (this.isCurrent(record) && record.companions === companions) companions.set(type, outcome.id);
    else void deleteChatSubscription(this.helix, accessToken, outcome.id);
  }

  private wantsEvents(record: ChannelRecord): boolean {
    for (const registration of record.registrations) if (registration.onEvent) return true;
    return false;
  }

  private async deleteSubscription(record: ChannelRecord): Promise<void> {
    const subscriptionId = record.subscription;
    if (subscriptionId === null || !this.accessToken) return;
    const ids = [subscriptionId, ...(record.companions?.values() ?? [])];
    record.subscription = null;
    record.companions = null;
    const token = this.accessToken;
    const outcomes = await Promise.all(ids.map((id) => deleteChatSubscription(this.helix, token, id)));
    for (const outcome of outcomes) if (outcome.kind === "failed") console.error("Failed to delete subscription:", outcome.error);
  }

  // ---- revocations -------------------------------------------------------------
  // Twitch ends a subscription on its own for a reason it names: the subscription is
  // gone from the session, the rest of the session stays. Either a new request on the
  // session can succeed (within a bound), or the channel's chat says what happened.

  private handleRevocation(frame: Extract<EventSubFrame, { kind: "revocation" }>): void {
    console.log("EventSub subscription revoked:", frame.subscriptionId, frame.status);
    const found = this.revokedOne(frame);
    if (!found) return;
    const { record, type } = found;
    const outcome = revocationOutcome(frame.status);
    if (type !== CHAT_SUBSCRIPTION_TYPE) {
      record.companions?.delete(type);
      // A notice comes with the message subscription's own revocation; the extras
      // only come back where the messages can.
      if (outcome.kind === "resubscribe" && this.mayResubscribe(record, type)) void this.createCompanion(record, type);
      return;
    }
    record.subscription = null;
    if (outcome.kind === "notice") return this.endChat(record, outcome.reason, outcome.text);
    if (!this.mayResubscribe(record, type)) return this.endChat(record, "repeated", NOTICE_REPEATED);
    if (this.connection.kind === "open") void this.createSubscription(record);
    else record.pending = true;
  }

  /** The channel and type of the revoked subscription, if it is one of the open session's. */
  private revokedOne(frame: Extract<EventSubFrame, { kind: "revocation" }>): { record: ChannelRecord; type: string } | null {
    if (this.connection.kind !== "open") return null;
    const id = frame.subscriptionId;
    if (id !== null) {
      for (const record of this.channels.values()) {
        if (record.subscription === id) return { record, type: CHAT_SUBSCRIPTION_TYPE };
        for (const [type, companionId] of record.companions ?? []) if (companionId === id) return { record, type };
      }
    }
    // A subscription Helix said already existed has no id here: the frame's type and
    // condition name it.
    const record = frame.broadcasterId === null ? undefined : this.channels.get(frame.broadcasterId);
    if (record?.subscription === EXISTING_SUBSCRIPTION && frame.subscriptionType === CHAT_SUBSCRIPTION_TYPE)
      return { record, type: CHAT_SUBSCRIPTION_TYPE };
    return null;
  }

  private mayResubscribe(record: ChannelRecord, type: string): boolean {
    const { allowed, times } = allowResubscribe(record.resubscribed.get(type) ?? [], this.now());
    record.resubscribed.set(type, times);
    return allowed;
  }

  private endChat(record: ChannelRecord, reason: RevocationReason, text: string): void {
    const event = { kind: "subscriptionEnded", broadcasterId: record.broadcasterId, text } as const;
    record.ended = { reason, event };
    record.pending = false;
    // Its extras would only bring deletions and notices to a chat that shows nothing
    // new, and each holds a place in the session's budget. A withdrawn authorisation
    // has taken them already, and a request with its token would only be refused.
    const extras = [...(record.companions?.values() ?? [])];
    record.companions = null;
    const token = this.accessToken;
    if (reason !== "authorization" && token) for (const id of extras) void deleteChatSubscription(this.helix, token, id);
    this.notifyEventListeners(event);
  }

  /**
   * Chats that stopped for one of `reasons` are tried again (new credentials can mend
   * those). They were waiting for exactly this, so where no socket is open or opening
   * one is opened for them.
   */
  private retryEnded(reasons: RevocationReason[]): void {
    let revived = false;
    for (const record of this.channels.values()) {
      if (!record.ended || !reasons.includes(record.ended.reason)) continue;
      record.ended = null;
      record.resubscribed.clear();
      revived = true;
      if (this.connection.kind === "open") void this.createSubscription(record);
      else record.pending = true;
    }
    if (revived && (this.connection.kind === "idle" || this.connection.kind === "waiting")) this.connect();
  }

  private scheduleReconnect(): void {
    this.release();
    const delay = reconnectDelayMs(this.reconnectAttempts, this.random());
    this.reconnectAttempts += 1;
    const waiting: WaitingConnection = { kind: "waiting", timer: null };
    waiting.timer = this.timers.set(() => {
      if (this.connection !== waiting) return;
      this.connection = IDLE;
      if (this.needsSession()) this.connect();
    }, delay);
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
        if (state.deadline !== null) this.timers.clear(state.deadline);
        state.deadline = null;
        this.closeQuietly(state.socket);
        break;
      case "open":
        this.stopWatchdog(state);
        if (state.handover) this.closeQuietly(state.handover);
        state.handover = null;
        this.closeQuietly(state.socket);
        break;
    }
    for (const record of this.channels.values()) {
      record.subscription = null;
      record.companions = null;
    }
  }

  /** The socket whose events count: the one opening or in use. */
  private socketInUse(): SocketLike | null {
    return this.connection.kind === "connecting" || this.connection.kind === "open" ? this.connection.socket : null;
  }

  private notifyMessageListeners(broadcasterId: string, message: ChatMessage): void {
    const record = this.channels.get(broadcasterId);
    if (!record) return;
    for (const registration of [...record.registrations]) registration.onMessage(message);
  }

  private notifyEventListeners(event: ChannelEvent): void {
    const record = this.channels.get(event.broadcasterId);
    if (!record) return;
    for (const registration of [...record.registrations]) registration.onEvent?.(event);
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
    socket.onclose = (event) => {
      if (socket !== this.socketInUse()) return;
      const code = (event as { code?: unknown } | null)?.code;
      this.handleClose(typeof code === "number" ? code : null);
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
        this.handleRevocation(frame);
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
      if (state.deadline !== null) this.timers.clear(state.deadline);
      state.deadline = null;
      this.sessionsWelcomed += 1;
      open = {
        kind: "open",
        socket: state.socket,
        sessionId,
        epoch: this.sessionsWelcomed,
        welcomedAt: this.now(),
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
    const pending = [...this.channels.values()].filter((record) => record.pending);
    for (const record of pending) record.pending = false;
    for (const record of pending) void this.createSubscription(record);
  }

  /**
   * The socket in use ended without being asked to: every channel with listeners waits
   * for the next session. `code` is the close frame's, logged; null where there was
   * none (or the client itself gave up on the socket).
   */
  private handleClose(code: number | null = null, log = true): void {
    const ended = this.connection;
    if (log) console.log("EventSub WebSocket closed", code);
    // Only a session that lasted puts the backoff back to its first step; one that
    // was never welcomed, or closed soon after its welcome, counts as one more failure.
    if (ended.kind === "open" && this.now() - ended.welcomedAt >= SESSION_HOLD_MS) this.reconnectAttempts = 0;
    this.release();
    for (const record of this.channels.values()) if (!record.ended) record.pending = true;
    this.notifyConnectionListeners(false);
    if (this.needsSession()) this.scheduleReconnect();
  }

  private closeQuietly(socket: SocketLike): void {
    socket.onopen = null;
    socket.onmessage = null;
    // Not null: a socket closed while still opening reports an error afterwards, and
    // some implementations (Node's `ws`) throw an error that has no handler.
    socket.onerror = () => {};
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
      this.handleClose(null, false);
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
