// The EventSub WebSocket service: sessions, their subscriptions, keepalives,
// reconnect handover, revocation and the close codes the service documents,
// plus the Helix endpoints that manage subscriptions and send chat.

import { randomUUID } from "node:crypto";
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocket, WebSocketServer } from "ws";
import {
  buildChatEvent,
  generateChat,
  normaliseBadges,
  normaliseFragments,
  remember,
  replyTo,
  type ChatEvent,
  type Recent,
} from "./chat";
import {
  CHAT_CLEAR,
  CHAT_NOTIFICATION,
  CHAT_SETTINGS_UPDATE,
  CLEAR_USER_MESSAGES,
  MESSAGE_DELETE,
  NOTICE_TYPES,
  chatClearEvent,
  chatSettingsOf,
  chatSettingsUpdateEvent,
  clearUserMessagesEvent,
  messageDeleteEvent,
  notificationEvent,
  type NoticeType,
} from "./chatEvents";
import { ControlError, isServerCloseCode, type ChatModeration, type EventSubControl } from "./control";
import { HelixError, requireParam, type HelixRoute } from "./helix";
import { isRecord, nanoTimestamp, readJson } from "./http";
import { markDeleted, rememberHistory } from "./recentMessages";
import { createRng, hashText, type Rng } from "./rng";
import {
  SHARED_CHAT_BEGIN,
  SHARED_CHAT_END,
  SHARED_CHAT_UPDATE,
  sessionEndEvent,
  sessionEvent,
  sessionRecord,
  sharedCopy,
  sharedNoticeCopy,
  type SharedSession,
} from "./sharedChat";
import type { SimState } from "./state";
import type { SimAccount } from "./world";

// Close codes of the service.
export const CLOSE_INTERNAL_ERROR = 4000;
export const CLOSE_INBOUND_TRAFFIC = 4001;
export const CLOSE_CONNECTION_UNUSED = 4003;
export const CLOSE_RECONNECT_GRACE_EXPIRED = 4004;
export const CLOSE_INVALID_RECONNECT = 4007;

/**
 * The reasons a revocation frame gives that Twitch documents for a WebSocket
 * subscription (the revocation message's `status`; chat_user_banned for the chat types).
 */
export const REVOCATION_STATUSES = [
  "authorization_revoked",
  "user_removed",
  "version_removed",
  "moderator_removed",
  "chat_user_banned",
  "beta_maintenance",
];

/** The keepalive period the service allows a client to ask for. */
const KEEPALIVE_MIN = 10;
const KEEPALIVE_MAX = 600;
const KEEPALIVE_DEFAULT = 10;
/** How often the chat generator wakes; rates of hundreds per second come in small bursts. */
const CHAT_TICK_MS = 50;
/** The service refuses a repeated message from one sender within this window. */
const DUPLICATE_WINDOW_MS = 30_000;
/** Longest chat message the service accepts, in characters. */
const MAX_CHAT_LENGTH = 500;

// Every chat type reads the channel as the token's user: one scope, one condition,
// and (the user being the one who authorised it) no cost against the client's limit.
const CHAT_TYPE = { version: "1", scope: "user:read:chat", conditionKeys: ["broadcaster_user_id", "user_id"] };
// Shared Chat's session events need no authorisation: any channel, no scope, and so
// a cost of 1 each unless the token is the broadcaster's own.
const SHARED_CHAT_TYPE = { version: "1", scope: null, conditionKeys: ["broadcaster_user_id"] };
/** A WebSocket user's subscriptions may cost this much in all. */
const MAX_TOTAL_COST = 10;
const SUPPORTED_TYPES: Record<string, { version: string; scope: string | null; conditionKeys: string[] }> = {
  [SHARED_CHAT_BEGIN]: SHARED_CHAT_TYPE,
  [SHARED_CHAT_UPDATE]: SHARED_CHAT_TYPE,
  [SHARED_CHAT_END]: SHARED_CHAT_TYPE,
  "channel.chat.message": CHAT_TYPE,
  [MESSAGE_DELETE]: CHAT_TYPE,
  [CLEAR_USER_MESSAGES]: CHAT_TYPE,
  [CHAT_CLEAR]: CHAT_TYPE,
  [CHAT_NOTIFICATION]: CHAT_TYPE,
  [CHAT_SETTINGS_UPDATE]: CHAT_TYPE,
};

type Subscription = {
  id: string;
  type: string;
  version: string;
  condition: Record<string, string>;
  created_at: string;
  session: Session;
  clientId: string;
  userId: string;
};

/** What a subscription costs against its user's total: nothing where the user in its condition authorised the token. */
function costOf(sub: { type: string; condition: Record<string, string>; userId: string }): number {
  if (SUPPORTED_TYPES[sub.type]?.scope !== null) return 0;
  return sub.condition.broadcaster_user_id === sub.userId ? 0 : 1;
}

type Session = {
  id: string;
  ws: WebSocket;
  connectedAt: string;
  keepaliveSeconds: number;
  subscriptions: Map<string, Subscription>;
  keepaliveTimer: NodeJS.Timeout | null;
  unusedTimer: NodeJS.Timeout | null;
  graceTimer: NodeJS.Timeout | null;
  /** Reconnect id handed out in session_reconnect, while the handover is pending. */
  reconnectId: string | null;
  closed: boolean;
};

export type EventSubDeps = { getState(): SimState; wsBaseUrl: string };

export class EventSubHub implements EventSubControl {
  private readonly wss = new WebSocketServer({ noServer: true });
  private readonly sessions = new Map<string, Session>();
  private readonly bySocket = new Map<WebSocket, Session>();
  private readonly reconnectIds = new Map<string, Session>();
  /** Chat subscriptions by broadcaster id, for delivery without a scan. */
  private readonly chatIndex = new Map<string, Set<Subscription>>();
  /** The channel's other chat subscriptions, by type and broadcaster id. */
  private readonly eventIndex = new Map<string, Set<Subscription>>();
  private chatTimer: NodeJS.Timeout | null = null;
  private lastTick = Date.now();
  private readonly chatCarry = new Map<string, number>();
  private readonly chatRngs = new Map<string, Rng>();
  private readonly recentChat = new Map<string, { event: ChatEvent }[]>();

  constructor(private readonly deps: EventSubDeps) {}

  private get state(): SimState {
    return this.deps.getState();
  }

  // ---- Connections ----

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(req.url ?? "/", "http://sim.invalid");
    this.wss.handleUpgrade(req, socket, head, (ws) => this.onConnection(ws, url));
  }

  private onConnection(ws: WebSocket, url: URL): void {
    ws.on("message", () => {
      // The service accepts no inbound messages; pings are answered by the library.
      this.closeSocket(ws, CLOSE_INBOUND_TRAFFIC, "Client sent inbound traffic");
    });
    ws.on("close", () => this.onSocketClosed(ws));
    ws.on("error", () => this.onSocketClosed(ws));

    const reconnectId = url.searchParams.get("reconnect_id");
    if (reconnectId !== null) return this.takeOver(ws, reconnectId);

    const session: Session = {
      id: randomUUID().replace(/-/g, "").slice(0, 24),
      ws,
      connectedAt: nanoTimestamp(),
      keepaliveSeconds: this.keepaliveFor(url),
      subscriptions: new Map(),
      keepaliveTimer: null,
      unusedTimer: null,
      graceTimer: null,
      reconnectId: null,
      closed: false,
    };
    this.sessions.set(session.id, session);
    this.bySocket.set(ws, session);
    const { withholdWelcome, closeAfterWelcomeCode } = this.state.settings;
    // A socket the service accepted and then said nothing on: no welcome, no keepalive,
    // no 4003, until a drop or a reset ends it.
    if (withholdWelcome) return;
    this.sendWelcome(session);
    if (closeAfterWelcomeCode !== null) {
      this.closeSocket(ws, closeAfterWelcomeCode, "Closed after welcome");
      return;
    }
    const unusedMs = this.state.settings.welcomeTimeoutSeconds * 1000;
    session.unusedTimer = setTimeout(() => {
      session.unusedTimer = null;
      if (session.subscriptions.size === 0) this.closeSocket(session.ws, CLOSE_CONNECTION_UNUSED, "Connection unused");
    }, unusedMs);
  }

  private keepaliveFor(url: URL): number {
    const forced = this.state.settings.keepaliveSeconds;
    if (forced !== null) return forced;
    const raw = url.searchParams.get("keepalive_timeout_seconds");
    const n = raw === null ? Number.NaN : Number(raw);
    // A numeric value outside the range is moved to the nearest allowed one.
    if (!Number.isFinite(n)) return KEEPALIVE_DEFAULT;
    return Math.min(KEEPALIVE_MAX, Math.max(KEEPALIVE_MIN, Math.round(n)));
  }

  private takeOver(ws: WebSocket, reconnectId: string): void {
    const session = this.reconnectIds.get(reconnectId);
    if (!session || session.closed) {
      ws.close(CLOSE_INVALID_RECONNECT, "Invalid reconnect");
      return;
    }
    this.reconnectIds.delete(reconnectId);
    session.reconnectId = null;
    if (session.graceTimer) clearTimeout(session.graceTimer);
    session.graceTimer = null;
    const old = session.ws;
    // The old socket delivers everything up to this welcome; from here on the
    // new one does. Both steps happen in one turn, so nothing is lost or doubled.
    this.bySocket.delete(old);
    session.ws = ws;
    session.connectedAt = nanoTimestamp();
    this.bySocket.set(ws, session);
    this.sendWelcome(session);
    if (old.readyState === WebSocket.OPEN) old.close(1000, "Reconnected");
  }

  private sendWelcome(session: Session): void {
    this.send(session, {
      metadata: this.metadata("session_welcome"),
      payload: {
        session: {
          id: session.id,
          status: "connected",
          connected_at: session.connectedAt,
          keepalive_timeout_seconds: session.keepaliveSeconds,
          reconnect_url: null,
          recovery_url: null,
        },
      },
    });
  }

  private metadata(type: string, sub?: Subscription): Record<string, string> {
    const meta: Record<string, string> = { message_id: randomUUID(), message_type: type, message_timestamp: nanoTimestamp() };
    if (sub) {
      meta.subscription_type = sub.type;
      meta.subscription_version = sub.version;
    }
    return meta;
  }

  /** False when the session can no longer take frames (the frame is dropped). */
  private send(session: Session, frame: unknown): boolean {
    if (session.closed || session.ws.readyState !== WebSocket.OPEN) return false;
    session.ws.send(JSON.stringify(frame));
    this.armKeepalive(session);
    return true;
  }

  /** Keepalives fill silence only: every frame sent pushes the next one back. */
  private armKeepalive(session: Session): void {
    if (session.keepaliveTimer) clearTimeout(session.keepaliveTimer);
    session.keepaliveTimer = setTimeout(() => {
      session.keepaliveTimer = null;
      this.send(session, { metadata: this.metadata("session_keepalive"), payload: {} });
    }, session.keepaliveSeconds * 1000);
  }

  private closeSocket(ws: WebSocket, code: number, reason: string): void {
    if (ws.readyState === WebSocket.OPEN || ws.readyState === WebSocket.CONNECTING) ws.close(code, reason);
    this.onSocketClosed(ws);
  }

  private onSocketClosed(ws: WebSocket): void {
    const session = this.bySocket.get(ws);
    if (!session) return;
    this.bySocket.delete(ws);
    this.endSession(session);
  }

  /** A session ends with its socket: its subscriptions are gone with it. */
  private endSession(session: Session): void {
    if (session.closed) return;
    session.closed = true;
    for (const t of [session.keepaliveTimer, session.unusedTimer, session.graceTimer]) if (t) clearTimeout(t);
    if (session.reconnectId) this.reconnectIds.delete(session.reconnectId);
    for (const sub of [...session.subscriptions.values()]) this.removeSubscription(sub);
    this.sessions.delete(session.id);
  }

  private removeSubscription(sub: Subscription): void {
    sub.session.subscriptions.delete(sub.id);
    const broadcasterId = sub.condition.broadcaster_user_id;
    if (!broadcasterId) return;
    const [index, key] =
      sub.type === "channel.chat.message" ? [this.chatIndex, broadcasterId] : [this.eventIndex, `${sub.type} ${broadcasterId}`];
    const set = index.get(key);
    set?.delete(sub);
    if (set && set.size === 0) index.delete(key);
  }

  private sessionsOf(login?: string): Session[] {
    const all = [...this.sessions.values()];
    if (login === undefined) return all;
    const user = this.state.world.byLogin.get(login.toLowerCase());
    if (!user) throw new ControlError(404, `Unknown user "${login}"`);
    return all.filter((s) => [...s.subscriptions.values()].some((sub) => sub.userId === user.id));
  }

  // ---- Control ----

  drop(filter: { login?: string; code?: number }): number {
    const code = filter.code;
    if (code !== undefined && !isServerCloseCode(code)) {
      throw new ControlError(400, `"code" must be 1000 or between 3000 and 4999`);
    }
    const sessions = this.sessionsOf(filter.login);
    for (const s of sessions) {
      if (filter.code !== undefined) s.ws.close(filter.code, "Closed by control");
      else s.ws.terminate();
      this.bySocket.delete(s.ws);
      this.endSession(s);
    }
    return sessions.length;
  }

  reconnect(filter: { login?: string }): number {
    const sessions = this.sessionsOf(filter.login).filter((s) => s.reconnectId === null);
    for (const s of sessions) {
      const reconnectId = randomUUID();
      s.reconnectId = reconnectId;
      this.reconnectIds.set(reconnectId, s);
      this.send(s, {
        metadata: this.metadata("session_reconnect"),
        payload: {
          session: {
            id: s.id,
            status: "reconnecting",
            keepalive_timeout_seconds: null,
            reconnect_url: `${this.deps.wsBaseUrl}/ws?reconnect_id=${reconnectId}`,
            connected_at: s.connectedAt,
            recovery_url: null,
          },
        },
      });
      s.graceTimer = setTimeout(() => {
        s.graceTimer = null;
        if (s.reconnectId === reconnectId) this.closeSocket(s.ws, CLOSE_RECONNECT_GRACE_EXPIRED, "Reconnect grace time expired");
      }, this.state.settings.reconnectGraceSeconds * 1000);
    }
    return sessions.length;
  }

  /**
   * Ends subscriptions as the service does on its own: each one leaves its session and
   * the session gets a revocation frame carrying the subscription with `status` as the
   * reason. The session and its other subscriptions stay. Any lowercase status is sent
   * (the service adds statuses now and then); `type` narrows to one subscription type.
   */
  revoke(filter: { login?: string; subscription_id?: string; status?: string; type?: string }): number {
    const status = filter.status ?? "authorization_revoked";
    if (!/^[a-z_]{1,64}$/.test(status))
      throw new ControlError(400, `"status" must be a status such as ${REVOCATION_STATUSES.join(", ")}`);
    let broadcasterId: string | undefined;
    if (filter.login !== undefined) {
      const channel = this.state.world.byLogin.get(filter.login.toLowerCase());
      if (!channel) throw new ControlError(404, `Unknown channel "${filter.login}"`);
      broadcasterId = channel.id;
    }
    const targets = [...this.sessions.values()]
      .flatMap((s) => [...s.subscriptions.values()])
      .filter(
        (sub) =>
          (filter.subscription_id === undefined || sub.id === filter.subscription_id) &&
          (filter.type === undefined || sub.type === filter.type) &&
          (broadcasterId === undefined || sub.condition.broadcaster_user_id === broadcasterId),
      );
    for (const sub of targets) {
      this.removeSubscription(sub);
      this.send(sub.session, {
        metadata: this.metadata("revocation", sub),
        payload: { subscription: { ...this.subscriptionShape(sub), status } },
      });
    }
    return targets.length;
  }

  sendChat(input: {
    login: string;
    text: string;
    chatter?: string;
    fragments?: unknown;
    badges?: unknown;
    reply_to?: string;
    source_only?: boolean;
    message_type?: string;
  }): {
    message_id: string;
    delivered: number;
    copies: { login: string; message_id: string }[];
  } {
    const { world } = this.state;
    const channel = world.byLogin.get(input.login.toLowerCase());
    if (!channel || channel.kind === "chatter") throw new ControlError(404, `Unknown channel "${input.login}"`);
    let chatter: SimAccount | undefined;
    if (input.chatter !== undefined) {
      chatter = world.byLogin.get(input.chatter.toLowerCase());
      if (!chatter) throw new ControlError(404, `Unknown chatter "${input.chatter}"`);
    } else {
      chatter = world.chatters[0]!;
    }
    const fragments = input.fragments === undefined ? undefined : normaliseFragments(input.fragments);
    if (fragments === null) throw new ControlError(400, `"fragments" must be a list`);
    const badges = input.badges === undefined ? undefined : normaliseBadges(input.badges);
    if (badges === null) throw new ControlError(400, `"badges" must be a list of {set_id, id}`);
    const recent = this.recentOf(channel.id);
    let reply: Record<string, string> | null = null;
    let text = input.text;
    if (input.reply_to !== undefined) {
      const parent = recent.find((r) => r.event.message_id === input.reply_to)?.event;
      if (!parent) throw new ControlError(404, `No recent message "${input.reply_to}" in "${channel.login}"`);
      reply = replyTo(parent);
      // The service puts the parent's name in front of a reply's text.
      if (!fragments) text = `@${parent.chatter_user_login} ${text}`;
    }
    const event = buildChatEvent(world, {
      channel,
      chatter,
      text,
      fragments,
      extraEmotes: world.userEmotes.get(chatter.id),
      badges,
      reply,
      messageType: input.message_type,
    });
    if (input.source_only === true) event.is_source_only = true;
    remember(recent, event);
    const { delivered, copies } = this.deliverShared(event);
    return { message_id: event.message_id, delivered, copies };
  }

  /** Starts a Shared Chat session of these channels, the first the host; each hears `channel.shared_chat.begin`. */
  startSharedChat(logins: string[]): { session_id: string } {
    const channels = logins.map((login) => this.channelOf(login));
    if (channels.length < 2 || new Set(channels.map((c) => c.id)).size !== channels.length)
      throw new ControlError(400, `"logins" must name at least two different channels`);
    const busy = channels.find((c) => this.state.sharedChat.has(c.id));
    if (busy) throw new ControlError(409, `"${busy.login}" is already in a Shared Chat session`);
    const now = new Date().toISOString();
    const session: SharedSession = {
      id: randomUUID(),
      host: channels[0]!,
      participants: channels,
      created_at: now,
      updated_at: now,
    };
    for (const channel of channels) this.state.sharedChat.set(channel.id, session);
    for (const channel of channels) this.deliverEvent(SHARED_CHAT_BEGIN, channel.id, sessionEvent(session, channel));
    return { session_id: session.id };
  }

  /** Adds a channel to the session `to` is in: it hears the begin, the others an update. */
  joinSharedChat(login: string, to: string): { session_id: string } {
    const channel = this.channelOf(login);
    const session = this.state.sharedChat.get(this.channelOf(to).id);
    if (!session) throw new ControlError(404, `"${to}" is in no Shared Chat session`);
    if (this.state.sharedChat.has(channel.id))
      throw new ControlError(409, `"${channel.login}" is already in a Shared Chat session`);
    session.participants.push(channel);
    session.updated_at = new Date().toISOString();
    this.state.sharedChat.set(channel.id, session);
    this.deliverEvent(SHARED_CHAT_BEGIN, channel.id, sessionEvent(session, channel));
    for (const p of session.participants)
      if (p !== channel) this.deliverEvent(SHARED_CHAT_UPDATE, p.id, sessionEvent(session, p));
    return { session_id: session.id };
  }

  /** Ends the session the channel is in, for every participant. */
  endSharedChat(login: string): { ended: boolean } {
    const session = this.state.sharedChat.get(this.channelOf(login).id);
    if (!session) return { ended: false };
    for (const p of session.participants) {
      this.state.sharedChat.delete(p.id);
      this.deliverEvent(SHARED_CHAT_END, p.id, sessionEndEvent(session, p));
    }
    return { ended: true };
  }

  private channelOf(login: string): SimAccount {
    const channel = this.state.world.byLogin.get(login.toLowerCase());
    if (!channel || channel.kind === "chatter") throw new ControlError(404, `Unknown channel "${login}"`);
    return channel;
  }

  private accountOf(login: string): SimAccount {
    const account = this.state.world.byLogin.get(login.toLowerCase());
    if (!account) throw new ControlError(404, `Unknown chatter "${login}"`);
    return account;
  }

  /** A moderator's action in a channel's chat, delivered to that channel's subscribers of its type. */
  moderate(input: ChatModeration): { delivered: number } {
    const channel = this.channelOf(input.login);
    const recent = this.recentOf(channel.id);
    switch (input.action) {
      case "delete": {
        const held = recent.find((r) => r.event.message_id === input.message_id)?.event;
        const author = held ? this.accountOf(held.chatter_user_login) : input.chatter ? this.accountOf(input.chatter) : null;
        if (!author)
          throw new ControlError(404, `No recent message "${input.message_id}" in "${channel.login}"; name its "chatter"`);
        this.forget(recent, (r) => r.event.message_id === input.message_id);
        markDeleted(this.state, channel.id, (e) => e.message_id === input.message_id);
        return {
          delivered: this.deliverEvent(MESSAGE_DELETE, channel.id, messageDeleteEvent(channel, author, input.message_id)),
        };
      }
      case "clear_user": {
        const user = this.accountOf(input.chatter);
        this.forget(recent, (r) => r.event.chatter_user_id === user.id);
        markDeleted(this.state, channel.id, (e) => e.chatter_user_id === user.id);
        return { delivered: this.deliverEvent(CLEAR_USER_MESSAGES, channel.id, clearUserMessagesEvent(channel, user)) };
      }
      case "clear":
        recent.length = 0;
        markDeleted(this.state, channel.id, () => true);
        return { delivered: this.deliverEvent(CHAT_CLEAR, channel.id, chatClearEvent(channel)) };
    }
  }

  notify(input: {
    login: string;
    notice_type: string;
    chatter?: string;
    text?: string;
    count?: number;
    recipient?: string;
    color?: string;
  }): { message_id: string; delivered: number; copies: { login: string; message_id: string }[] } {
    const channel = this.channelOf(input.login);
    if (!(NOTICE_TYPES as readonly string[]).includes(input.notice_type))
      throw new ControlError(400, `"notice_type" must be one of ${NOTICE_TYPES.join(", ")}`);
    const chatter = input.chatter !== undefined ? this.accountOf(input.chatter) : this.state.world.chatters[0]!;
    const event = notificationEvent(this.state.world, {
      channel,
      chatter,
      noticeType: input.notice_type as NoticeType,
      text: input.text ?? "",
      count: input.count ?? 1,
      recipient: input.recipient !== undefined ? this.accountOf(input.recipient) : null,
      color: input.color ?? "PRIMARY",
    });
    const delivered = this.deliverEvent(CHAT_NOTIFICATION, channel.id, event);
    // In a Shared Chat session the other channels hear of it as a shared_chat_ notice.
    const copies: { login: string; message_id: string }[] = [];
    for (const participant of this.state.sharedChat.get(channel.id)?.participants ?? []) {
      if (participant.id === channel.id) continue;
      const copy = sharedNoticeCopy(event, participant);
      if (copy === null) continue;
      this.deliverEvent(CHAT_NOTIFICATION, participant.id, copy);
      copies.push({ login: participant.login, message_id: String(copy.message_id) });
    }
    return { message_id: event.message_id, delivered, copies };
  }

  /** Changes a channel's chat modes and tells its subscribers, as the service does on every change. */
  setChatModes(input: {
    login: string;
    slow_mode?: number;
    emote_mode?: boolean;
    follower_mode_duration?: number | null;
    subscriber_mode?: boolean;
  }): { delivered: number } {
    const channel = this.channelOf(input.login);
    if (input.slow_mode !== undefined) channel.slow_mode = input.slow_mode;
    if (input.emote_mode !== undefined) channel.emote_mode = input.emote_mode;
    if (input.follower_mode_duration !== undefined) channel.follower_mode_duration = input.follower_mode_duration;
    if (input.subscriber_mode !== undefined) channel.subscriber_mode = input.subscriber_mode;
    return { delivered: this.deliverEvent(CHAT_SETTINGS_UPDATE, channel.id, chatSettingsUpdateEvent(channel)) };
  }

  private forget(recent: Recent, gone: (r: { event: ChatEvent }) => boolean): void {
    for (let i = recent.length - 1; i >= 0; i--) if (gone(recent[i]!)) recent.splice(i, 1);
  }

  /** Sends one event of a non-message chat type to every subscription of that type on its channel. */
  private deliverEvent(type: string, broadcasterId: string, event: unknown): number {
    let delivered = 0;
    for (const sub of [...(this.eventIndex.get(`${type} ${broadcasterId}`) ?? [])]) {
      const sent = this.send(sub.session, {
        metadata: this.metadata("notification", sub),
        payload: { subscription: this.subscriptionShape(sub), event },
      });
      if (sent) delivered += 1;
    }
    return delivered;
  }

  setChatRate(login: string | undefined, perSecond: number): void {
    const state = this.state;
    if (login === undefined) {
      state.chatRates.clear();
      state.settings = { ...state.settings, defaultChatRate: perSecond };
    } else {
      state.chatRates.set(login, perSecond);
    }
    this.updateChatTimer();
  }

  /** Drops every socket, timer and cached generator; the hub can be used again after. */
  shutdown(): void {
    for (const s of [...this.sessions.values()]) {
      s.ws.terminate();
      this.bySocket.delete(s.ws);
      this.endSession(s);
    }
    for (const ws of this.wss.clients) ws.terminate();
    if (this.chatTimer) clearInterval(this.chatTimer);
    this.chatTimer = null;
    this.chatCarry.clear();
    this.chatRngs.clear();
    this.recentChat.clear();
    this.eventIndex.clear();
  }

  /** Restarts the chat generator after a reset if the new settings ask for chat. */
  updateChatTimer(): void {
    const state = this.state;
    const wanted = state.settings.defaultChatRate > 0 || [...state.chatRates.values()].some((r) => r > 0);
    if (wanted && !this.chatTimer) {
      this.lastTick = Date.now();
      this.chatTimer = setInterval(() => this.chatTick(), CHAT_TICK_MS);
    } else if (!wanted && this.chatTimer) {
      clearInterval(this.chatTimer);
      this.chatTimer = null;
    }
  }

  private chatTick(): void {
    const now = Date.now();
    const elapsed = (now - this.lastTick) / 1000;
    this.lastTick = now;
    const { world, chatRates, settings } = this.state;
    // Only channels somebody listens to get chat; nobody could see the rest.
    for (const broadcasterId of [...this.chatIndex.keys()]) {
      const channel = world.byId.get(broadcasterId);
      if (!channel) continue;
      const rate = chatRates.get(channel.login) ?? settings.defaultChatRate;
      if (rate <= 0) continue;
      let due = (this.chatCarry.get(broadcasterId) ?? 0) + rate * elapsed;
      let rng = this.chatRngs.get(broadcasterId);
      if (!rng) {
        rng = createRng(hashText(`${world.seed}:chat:${channel.login}`));
        this.chatRngs.set(broadcasterId, rng);
      }
      const recent = this.recentOf(broadcasterId);
      while (due >= 1) {
        due -= 1;
        this.deliverChat(generateChat(world, channel, rng, recent));
      }
      this.chatCarry.set(broadcasterId, due);
    }
  }

  /** The channel's recent messages, which later ones may reply to. */
  private recentOf(broadcasterId: string): Recent {
    let recent = this.recentChat.get(broadcasterId);
    if (!recent) {
      recent = [];
      this.recentChat.set(broadcasterId, recent);
    }
    return recent;
  }

  /**
   * Sends a chat message to its channel's subscribers and, in a Shared Chat session
   * and unless it is for its own channel only, a copy to every other participant's.
   * Answers how many subscriptions got the message itself, and the copies' ids.
   */
  deliverChat(event: ChatEvent): number {
    return this.deliverShared(event).delivered;
  }

  private deliverShared(event: ChatEvent): { delivered: number; copies: { login: string; message_id: string }[] } {
    // The channel's history holds what was said there, heard or not.
    rememberHistory(this.state, event);
    const session = this.state.sharedChat.get(event.broadcaster_user_id);
    if (!session) return { delivered: this.deliverOne(event), copies: [] };
    const original: ChatEvent = { ...event, is_source_only: event.is_source_only === true };
    const delivered = this.deliverOne(original);
    const copies: { login: string; message_id: string }[] = [];
    if (original.is_source_only) return { delivered, copies };
    const chatter = this.state.world.byId.get(event.chatter_user_id);
    for (const participant of session.participants) {
      if (participant.id === event.broadcaster_user_id || !chatter) continue;
      const copy = sharedCopy(original, participant, chatter);
      remember(this.recentOf(participant.id), copy);
      this.deliverOne(copy);
      copies.push({ login: participant.login, message_id: copy.message_id });
    }
    return { delivered, copies };
  }

  private deliverOne(event: ChatEvent): number {
    const subs = this.chatIndex.get(event.broadcaster_user_id);
    if (!subs) return 0;
    let delivered = 0;
    for (const sub of [...subs]) {
      const sent = this.send(sub.session, {
        metadata: this.metadata("notification", sub),
        payload: { subscription: this.subscriptionShape(sub), event },
      });
      if (sent) delivered += 1;
    }
    if (delivered > 0) {
      const count = (this.state.chatDelivered[event.broadcaster_user_login] ??= { messages: 0, notifications: 0 });
      count.messages += 1;
      count.notifications += delivered;
    }
    return delivered;
  }

  // ---- Helix side ----

  private subscriptionShape(sub: Subscription): Record<string, unknown> {
    return {
      id: sub.id,
      status: "enabled",
      type: sub.type,
      version: sub.version,
      condition: sub.condition,
      transport: { method: "websocket", session_id: sub.session.id, connected_at: sub.session.connectedAt },
      created_at: sub.created_at,
      cost: costOf(sub),
    };
  }

  private subscriptionsOf(clientId: string, userId: string): Subscription[] {
    return [...this.sessions.values()]
      .flatMap((s) => [...s.subscriptions.values()])
      .filter((sub) => sub.clientId === clientId && sub.userId === userId);
  }

  helixRoutes(): HelixRoute[] {
    const create: HelixRoute = {
      method: "POST",
      path: "/helix/eventsub/subscriptions",
      handle: async (call) => {
        const body = await readJson(call.req);
        if (call.logEntry) call.logEntry.body = body;
        if (!isRecord(body)) throw new HelixError(400, "The body must be a JSON object");
        const type = body.type;
        const version = body.version;
        const condition = body.condition;
        const transport = body.transport;
        if (typeof type !== "string" || type === "") throw new HelixError(400, `Missing required parameter "type"`);
        if (typeof version !== "string" || version === "") throw new HelixError(400, `Missing required parameter "version"`);
        if (!isRecord(condition)) throw new HelixError(400, `Missing required parameter "condition"`);
        if (!isRecord(transport)) throw new HelixError(400, `Missing required parameter "transport"`);
        const spec = SUPPORTED_TYPES[type];
        if (!spec || spec.version !== version)
          throw new HelixError(400, "The combination of values in the type and version fields is not valid");
        const cond: Record<string, string> = {};
        for (const key of spec.conditionKeys) {
          const v = condition[key];
          if (typeof v !== "string" || v === "")
            throw new HelixError(400, `The condition field "${key}" is missing or not valid`);
          cond[key] = v;
        }
        if (transport.method !== "websocket") {
          if (transport.method === "webhook" || transport.method === "conduit")
            throw new HelixError(400, "The webhook and conduit transports require an app access token");
          throw new HelixError(400, "The transport method is not valid");
        }
        const sessionId = transport.session_id;
        if (typeof sessionId !== "string" || sessionId === "")
          throw new HelixError(400, `Missing required parameter "transport.session_id"`);
        if (!call.ctx.state.world.byId.has(cond.broadcaster_user_id!))
          throw new HelixError(400, "The broadcaster_user_id in the condition is not a valid user");
        if (spec.scope !== null && (cond.user_id !== call.token.userId || !call.token.scopes.includes(spec.scope))) {
          throw new HelixError(403, "subscription missing proper authorization");
        }
        const session = this.sessions.get(sessionId);
        if (!session || session.closed)
          throw new HelixError(400, "websocket transport session does not exist or has already disconnected");
        const same = (sub: Subscription) =>
          sub.type === type && sub.version === version && Object.entries(cond).every(([k, v]) => sub.condition[k] === v);
        if ([...session.subscriptions.values()].some(same)) throw new HelixError(409, "subscription already exists");
        const { settings } = call.ctx.state;
        if (session.subscriptions.size >= settings.maxSubscriptionsPerSession)
          throw new HelixError(429, "websocket transport subscription limit exceeded");
        const costs = this.subscriptionsOf(call.token.clientId, call.token.userId).reduce((sum, s) => sum + costOf(s), 0);
        const cost = costOf({ type, condition: cond, userId: call.token.userId });
        if (costs + cost > MAX_TOTAL_COST) throw new HelixError(429, "subscription total cost exceeded");
        const userSessions = new Set(this.subscriptionsOf(call.token.clientId, call.token.userId).map((s) => s.session));
        if (!userSessions.has(session) && userSessions.size >= settings.maxSessionsPerUser)
          throw new HelixError(429, "websocket transports limit exceeded");
        const sub: Subscription = {
          id: randomUUID(),
          type,
          version,
          condition: cond,
          created_at: nanoTimestamp(),
          session,
          clientId: call.token.clientId,
          userId: call.token.userId,
        };
        session.subscriptions.set(sub.id, sub);
        const [index, key] =
          type === "channel.chat.message"
            ? [this.chatIndex, cond.broadcaster_user_id!]
            : [this.eventIndex, `${type} ${cond.broadcaster_user_id!}`];
        const set = index.get(key) ?? new Set();
        set.add(sub);
        index.set(key, set);
        const total = this.subscriptionsOf(call.token.clientId, call.token.userId).length;
        call.json(202, {
          data: [this.subscriptionShape(sub)],
          total,
          total_cost: costs + cost,
          max_total_cost: MAX_TOTAL_COST,
        });
      },
    };

    const remove: HelixRoute = {
      method: "DELETE",
      path: "/helix/eventsub/subscriptions",
      handle: (call) => {
        const id = requireParam(call.query, "id");
        const sub = this.subscriptionsOf(call.token.clientId, call.token.userId).find((s) => s.id === id);
        if (!sub) throw new HelixError(404, "The subscription was not found");
        this.removeSubscription(sub);
        call.empty(204);
      },
    };

    const list: HelixRoute = {
      method: "GET",
      path: "/helix/eventsub/subscriptions",
      handle: (call) => {
        const status = call.query.get("status");
        const type = call.query.get("type");
        const userId = call.query.get("user_id");
        const subId = call.query.get("subscription_id");
        const all = this.subscriptionsOf(call.token.clientId, call.token.userId);
        const data = all.filter(
          (s) =>
            (status === null || status === "enabled") &&
            (type === null || s.type === type) &&
            (userId === null || Object.values(s.condition).includes(userId)) &&
            (subId === null || s.id === subId),
        );
        call.json(200, {
          data: data.map((s) => this.subscriptionShape(s)),
          total: all.length,
          total_cost: 0,
          max_total_cost: 10,
          pagination: {},
        });
      },
    };

    const sendMessage: HelixRoute = {
      method: "POST",
      path: "/helix/chat/messages",
      scope: "user:write:chat",
      handle: async (call) => {
        const body = await readJson(call.req);
        if (call.logEntry) call.logEntry.body = body;
        if (!isRecord(body)) throw new HelixError(400, "The body must be a JSON object");
        const { broadcaster_id: broadcasterId, sender_id: senderId, message } = body;
        if (typeof broadcasterId !== "string" || broadcasterId === "")
          throw new HelixError(400, `Missing required parameter "broadcaster_id"`);
        if (typeof senderId !== "string" || senderId === "") throw new HelixError(400, `Missing required parameter "sender_id"`);
        if (typeof message !== "string" || message === "") throw new HelixError(400, `Missing required parameter "message"`);
        if (senderId !== call.token.userId) throw new HelixError(403, "The sender_id must match the user ID in the access token");
        if ([...message].length > MAX_CHAT_LENGTH) throw new HelixError(422, "The message is too large");
        const { world, lastChat } = call.ctx.state;
        const channel = world.byId.get(broadcasterId);
        if (!channel || channel.kind === "chatter") throw new HelixError(400, "The broadcaster_id is not a valid channel");
        const now = Date.now();
        const key = `${broadcasterId}:${senderId}`;
        const last = lastChat.get(key);
        const dropped = (code: string, text: string) =>
          call.json(200, { data: [{ message_id: "", is_sent: false, drop_reason: { code, message: text } }] });
        if (channel.slow_mode > 0 && senderId !== broadcasterId && last && now - last.at < channel.slow_mode * 1000) {
          return dropped(
            "msg_slowmode",
            `This room is in slow mode and you are sending messages too quickly. You will be able to talk again in ${Math.ceil((channel.slow_mode * 1000 - (now - last.at)) / 1000)} seconds.`,
          );
        }
        if (last && last.text === message && now - last.at < DUPLICATE_WINDOW_MS) {
          return dropped(
            "msg_duplicate",
            "Your message was not sent because it is identical to the previous one you sent, less than 30 seconds ago.",
          );
        }
        lastChat.set(key, { at: now, text: message });
        const replyId = typeof body.reply_parent_message_id === "string" ? body.reply_parent_message_id : null;
        // A reply names its parent and thread as the service knows them: the channel's
        // recent messages here. One it no longer holds keeps only the ids.
        const parent =
          replyId === null ? undefined : this.recentOf(channel.id).find((r) => r.event.message_id === replyId)?.event;
        const reply = parent
          ? replyTo(parent)
          : replyId === null
            ? null
            : {
                parent_message_id: replyId,
                parent_message_body: "",
                parent_user_id: "",
                parent_user_name: "",
                parent_user_login: "",
                thread_message_id: replyId,
                thread_user_id: "",
                thread_user_name: "",
                thread_user_login: "",
              };
        // The service puts the parent's name in front of a reply's text.
        const text = parent ? `@${parent.chatter_user_login} ${message}` : message;
        const event = buildChatEvent(world, {
          channel,
          chatter: call.user,
          text,
          extraEmotes: world.userEmotes.get(call.user.id),
          reply,
        });
        remember(this.recentOf(channel.id), event);
        call.json(200, { data: [{ message_id: event.message_id, is_sent: true, drop_reason: null }] });
        // The service echoes a sent message to every chat subscriber of the channel.
        this.deliverChat(event);
      },
    };

    const chatSettings: HelixRoute = {
      method: "GET",
      path: "/helix/chat/settings",
      handle: (call) => {
        const broadcasterId = requireParam(call.query, "broadcaster_id");
        const channel = call.ctx.state.world.byId.get(broadcasterId);
        if (!channel) throw new HelixError(400, "The broadcaster_id is not a valid user");
        call.json(200, { data: [chatSettingsOf(channel)] });
      },
    };

    // Any token may ask; the channel need not be the user's.
    const sharedChatSession: HelixRoute = {
      method: "GET",
      path: "/helix/shared_chat/session",
      handle: (call) => {
        const broadcasterId = requireParam(call.query, "broadcaster_id");
        if (!call.ctx.state.world.byId.has(broadcasterId)) throw new HelixError(400, "The broadcaster_id is not a valid user");
        const session = call.ctx.state.sharedChat.get(broadcasterId);
        call.json(200, { data: session ? [sessionRecord(session)] : [] });
      },
    };

    return [create, remove, list, sendMessage, chatSettings, sharedChatSession];
  }
}
