// The page's one connection to Twitch chat: one EventSub WebSocket session carries a
// "channel.chat.message" subscription for every channel that some chat feed listens
// to, however many tiles are open. Messages are sent through Helix, not the socket.
import { createHelixClient, type HelixClient } from "../lib/helix";
import { eventSubUrl } from "../lib/settings";
import {
  CHAT_SUBSCRIPTION_TYPE,
  parseEventSubFrame,
  type ChatMessage,
  type EventSubFrame,
} from "./eventSubFrames";

export type { ChatBadge, ChatMessage, MessageFragment } from "./eventSubFrames";

/** After an unplanned close, wait this long before opening a new socket. */
export const RECONNECT_DELAY_MS = 3000;

/**
 * The welcome promises a frame (a message or a keepalive) at least every
 * keepalive_timeout_seconds. Network jitter can delay one a little, so the watchdog
 * allows this much on top before it declares the socket dead.
 */
export const KEEPALIVE_MARGIN_MS = 2000;

/** Marker stored for a channel whose subscription Helix reported as already present. */
export const EXISTING_SUBSCRIPTION = "existing";

export type MessageListener = (message: ChatMessage) => void;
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

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function messageOf(body: unknown): string | null {
  if (isObject(body) && typeof body.message === "string" && body.message.length > 0) return body.message;
  return null;
}

export class EventSubChatClient {
  private static instance: EventSubChatClient | null = null;

  private ws: SocketLike | null = null;
  private sessionId: string | null = null;
  private accessToken: string | null = null;
  private userId: string | null = null;
  private readonly subscriptions = new Map<string, string>();
  private readonly listeners = new Map<string, Set<MessageListener>>();
  private readonly connectionListeners = new Set<ConnectionListener>();
  private readonly errorListeners = new Set<ErrorListener>();
  private isConnected = false;
  private isConnecting = false;
  private reconnectTimeout: unknown = null;
  private readonly pendingSubscriptions = new Set<string>();

  // Beyond the fields above: the socket that is taking over during a
  // session_reconnect handover, the keepalive watchdog, and a counter of ended
  // sessions so that a subscription answer for a session that is gone is not recorded.
  private handoverWs: SocketLike | null = null;
  private keepaliveTimeoutMs: number | null = null;
  private keepaliveTimer: unknown = null;
  private sessionEpoch = 0;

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
    if (this.isConnected || this.isConnecting || !this.accessToken) return;
    this.isConnecting = true;
    this.clearReconnectTimeout();
    const socket = this.createSocket(this.endpoint);
    this.ws = socket;
    this.attach(socket);
  }

  disconnect(): void {
    this.clearReconnectTimeout();
    this.stopWatchdog();
    this.abandonHandover();
    const socket = this.ws;
    this.ws = null;
    if (socket) this.closeQuietly(socket);
    this.endSession();
  }

  async subscribe(broadcasterId: string, listener: MessageListener): Promise<void> {
    let set = this.listeners.get(broadcasterId);
    if (!set) {
      set = new Set();
      this.listeners.set(broadcasterId, set);
    }
    set.add(listener);

    if (!this.isConnected && !this.isConnecting) this.connect();

    if (this.isConnected && this.sessionId !== null && !this.subscriptions.has(broadcasterId)) {
      await this.createSubscription(broadcasterId);
    } else if (!this.isConnected) {
      this.pendingSubscriptions.add(broadcasterId);
    }
  }

  unsubscribe(broadcasterId: string, listener: MessageListener): void {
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

  async sendMessage(broadcasterId: string, message: string): Promise<void> {
    const trimmed = message.trim();
    if (!this.accessToken || !this.userId || trimmed.length === 0) return;
    const response = await this.helix("/helix/chat/messages", {
      method: "POST",
      json: { broadcaster_id: broadcasterId, sender_id: this.userId, message: trimmed },
      token: this.accessToken,
    });
    if (!response.ok) {
      const body: unknown = await response.json();
      throw new Error(messageOf(body) ?? "Failed to send message");
    }
    // Helix answers 200 for a message that its chat filters dropped and says so in
    // the body; reporting that as success would hide why nothing appeared.
    let body: unknown = null;
    try {
      body = await response.json();
    } catch {
      return;
    }
    const first = isObject(body) && Array.isArray(body.data) ? body.data[0] : undefined;
    if (isObject(first) && first.is_sent === false) {
      const reason = isObject(first.drop_reason) ? messageOf(first.drop_reason) : null;
      throw new Error(reason ?? "Failed to send message");
    }
  }

  onConnectionChange(listener: ConnectionListener): () => void {
    this.connectionListeners.add(listener);
    listener(this.isConnected);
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
    const { accessToken, userId, sessionId } = this;
    if (!accessToken || !userId || !sessionId || this.subscriptions.has(broadcasterId)) return;
    const epoch = this.sessionEpoch;
    // An answer that arrives after its session ended must not leave an entry behind:
    // the entry would keep the channel from being subscribed at the next welcome.
    const stale = () => epoch !== this.sessionEpoch;
    try {
      const response = await this.helix("/helix/eventsub/subscriptions", {
        method: "POST",
        json: {
          type: CHAT_SUBSCRIPTION_TYPE,
          version: "1",
          condition: { broadcaster_user_id: broadcasterId, user_id: userId },
          transport: { method: "websocket", session_id: sessionId },
        },
        token: accessToken,
      });
      const body: unknown = await response.json();
      if (stale()) return;
      if (response.ok) {
        const first = isObject(body) && Array.isArray(body.data) ? body.data[0] : undefined;
        if (!isObject(first)) throw new Error("Subscription response without data");
        this.subscriptions.set(broadcasterId, String(first.id));
        this.notifyErrorListeners(null);
        return;
      }
      const message = messageOf(body);
      if (message !== null && message.includes("already exists")) {
        console.log("Subscription already exists for", broadcasterId);
        this.subscriptions.set(broadcasterId, EXISTING_SUBSCRIPTION);
        this.notifyErrorListeners(null);
        return;
      }
      console.error("Failed to create subscription:", body);
      this.notifyErrorListeners(message ?? "Failed to subscribe to chat");
    } catch (error) {
      if (stale()) return;
      console.error("Failed to create subscription:", error);
      this.notifyErrorListeners("Failed to subscribe to chat");
    }
  }

  private async deleteSubscription(broadcasterId: string): Promise<void> {
    const subscriptionId = this.subscriptions.get(broadcasterId);
    if (subscriptionId === undefined || !this.accessToken) return;
    this.subscriptions.delete(broadcasterId);
    try {
      await this.helix("/helix/eventsub/subscriptions", {
        method: "DELETE",
        query: { id: subscriptionId },
        token: this.accessToken,
      });
    } catch (error) {
      console.error("Failed to delete subscription:", error);
    }
  }

  private scheduleReconnect(): void {
    this.clearReconnectTimeout();
    this.reconnectTimeout = this.timers.set(() => {
      this.reconnectTimeout = null;
      if (this.listeners.size > 0) this.connect();
    }, RECONNECT_DELAY_MS);
  }

  private clearReconnectTimeout(): void {
    if (this.reconnectTimeout !== null) {
      this.timers.clear(this.reconnectTimeout);
      this.reconnectTimeout = null;
    }
  }

  private notifyMessageListeners(broadcasterId: string, message: ChatMessage): void {
    const set = this.listeners.get(broadcasterId);
    if (!set) return;
    for (const listener of [...set]) listener(message);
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
      if (socket !== this.ws) return;
      console.log("EventSub WebSocket connected");
    };
    socket.onmessage = (event) => {
      if (socket !== this.ws) return;
      this.feedWatchdog();
      const frame = parseEventSubFrame(event.data);
      if (frame) this.handleFrame(frame);
    };
    socket.onerror = () => {
      if (socket !== this.ws) return;
      console.error("EventSub WebSocket error");
      this.notifyErrorListeners("Chat connection error");
    };
    socket.onclose = () => {
      if (socket !== this.ws) return;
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
    this.sessionId = sessionId;
    this.isConnected = true;
    this.isConnecting = false;
    this.startWatchdog(keepaliveSeconds);
    this.notifyConnectionListeners(true);
    const pending = [...this.pendingSubscriptions];
    this.pendingSubscriptions.clear();
    for (const broadcasterId of pending) void this.createSubscription(broadcasterId);
  }

  private handleClose(): void {
    console.log("EventSub WebSocket closed");
    this.ws = null;
    this.stopWatchdog();
    this.abandonHandover();
    this.endSession();
    for (const broadcasterId of this.listeners.keys()) this.pendingSubscriptions.add(broadcasterId);
    this.notifyConnectionListeners(false);
    if (this.listeners.size > 0) this.scheduleReconnect();
  }

  /** Drops the session: flags, id and subscription entries. */
  private endSession(): void {
    this.sessionId = null;
    this.isConnected = false;
    this.isConnecting = false;
    this.subscriptions.clear();
    this.sessionEpoch += 1;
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
    if (!this.isConnected || reconnectUrl === null || this.handoverWs !== null) return;
    if (!this.isTrustedReconnectUrl(reconnectUrl)) {
      console.warn("EventSub reconnect URL refused:", reconnectUrl);
      return;
    }
    const socket = this.createSocket(reconnectUrl);
    this.handoverWs = socket;
    socket.onmessage = (event) => {
      if (socket !== this.handoverWs) return;
      const frame = parseEventSubFrame(event.data);
      if (frame?.kind !== "session_welcome") return;
      this.completeHandover(socket, frame.sessionId, frame.keepaliveTimeoutSeconds);
    };
    // A handover socket that fails is dropped; the old one stays in use, and its own
    // close (when the service ends it) takes the ordinary close path.
    socket.onerror = () => {
      if (socket === this.handoverWs) this.abandonHandover();
    };
    socket.onclose = () => {
      if (socket === this.handoverWs) this.abandonHandover();
    };
  }

  private completeHandover(socket: SocketLike, sessionId: string, keepaliveSeconds: number | null): void {
    const old = this.ws;
    this.handoverWs = null;
    this.ws = socket;
    this.attach(socket);
    this.sessionId = sessionId;
    this.startWatchdog(keepaliveSeconds);
    if (old) this.closeQuietly(old);
  }

  private abandonHandover(): void {
    const socket = this.handoverWs;
    this.handoverWs = null;
    if (socket) this.closeQuietly(socket);
  }

  /**
   * The reconnect URL comes from the service over the socket; only a URL of the same
   * scheme as the configured endpoint is followed, so a frame can never send the
   * client to a plain-text or non-WebSocket address.
   */
  private isTrustedReconnectUrl(url: string): boolean {
    try {
      return new URL(url).protocol === new URL(this.endpoint).protocol;
    } catch {
      return false;
    }
  }

  // ---- keepalive watchdog ----------------------------------------------------
  // Without it a connection that died silently (no close frame, no error) would keep
  // showing "Connected" while no message arrives.

  private startWatchdog(keepaliveSeconds: number | null): void {
    this.keepaliveTimeoutMs = keepaliveSeconds === null ? null : keepaliveSeconds * 1000 + KEEPALIVE_MARGIN_MS;
    this.feedWatchdog();
  }

  private feedWatchdog(): void {
    if (this.keepaliveTimer !== null) this.timers.clear(this.keepaliveTimer);
    this.keepaliveTimer = null;
    if (this.keepaliveTimeoutMs === null || !this.isConnected) return;
    const socket = this.ws;
    this.keepaliveTimer = this.timers.set(() => {
      this.keepaliveTimer = null;
      if (socket !== this.ws || socket === null) return;
      console.warn("EventSub keepalive missed, closing socket");
      this.ws = null;
      this.closeQuietly(socket);
      this.handleClose();
    }, this.keepaliveTimeoutMs);
  }

  private stopWatchdog(): void {
    if (this.keepaliveTimer !== null) this.timers.clear(this.keepaliveTimer);
    this.keepaliveTimer = null;
    this.keepaliveTimeoutMs = null;
  }
}
