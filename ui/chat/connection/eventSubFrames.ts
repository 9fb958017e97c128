// EventSub frames are turned into typed values here, at the edge of the socket, so
// the client and the views never walk raw JSON. A frame that is not JSON or lacks a
// part its handling needs parses to null and is dropped by the caller.
import { isObject, scalarText } from "../../lib/json";
import { isTwitchLogin } from "../../lib/twitchLogin";

/** One piece of a chat message: plain text, an emote, a mention, a cheermote... */
export interface MessageFragment {
  type: string;
  text: string;
  /** Present only when the fragment carried an `emote` object. */
  emoteId?: string;
  /** The mentioned user's id; present only when the fragment carried a `mention` object. */
  mentionUserId?: string;
  /** A cheer such as "Cheer100": present only when the fragment carried a well-formed `cheermote` object. */
  cheermote?: Cheermote;
}

/** A cheer in a message: the cheermote's prefix (lower case), the bits it gave and its tier. */
export interface Cheermote {
  prefix: string;
  bits: number;
  tier: number;
}

/** One chat badge of the sender. */
export interface ChatBadge {
  setId: string;
  id: string;
}

/** What a reply answers: the message it replies to, as the service describes it. */
export interface ChatReply {
  parentMessageId: string;
  parentUserName: string;
  parentMessageBody: string;
  /** The parent's login: the "@login" the service puts in front of a reply's words. */
  parentUserLogin?: string;
  /** The thread's first message, which every reply in the thread names. */
  threadMessageId?: string;
}

/**
 * Where a Shared Chat copy was sent: during a session a message sent in one channel
 * reaches every participant's subscription as a copy with its own id, naming the
 * channel it was sent in, the original's id and the chatter's badges there.
 */
export interface SharedSource {
  broadcasterId: string;
  /** The source channel's login; "" when the service sent none that is one. */
  login: string;
  name: string;
  messageId: string;
  /** The chatter's badges in the source channel, to be drawn from that channel's sets. */
  badges: ChatBadge[];
}

/** The kinds of message Twitch marks; a plain message ("text") carries none. */
export const MESSAGE_TYPES = [
  "channel_points_highlighted",
  "channel_points_sub_only",
  "user_intro",
  "power_ups_message_effect",
  "power_ups_gigantified_emote",
] as const;
export type MessageType = (typeof MESSAGE_TYPES)[number];

/** One received chat message. */
export interface ChatMessage {
  id: string;
  userId: string;
  /** The sender's login name. */
  userName: string;
  userDisplayName: string;
  /** A colour such as "#9146FF". */
  userColor: string;
  fragments: MessageFragment[];
  timestamp: Date;
  badges: ChatBadge[];
  broadcasterId: string;
  /** Present when the message replies to another. */
  reply: ChatReply | null;
  /** A copy from another channel of a Shared Chat session; absent for the channel's own messages. */
  source?: SharedSource;
  /** Sent during a Shared Chat session to its own channel only. */
  sourceOnly?: true;
  /** Absent for a plain message and for a kind this program does not know. */
  messageType?: MessageType;
  /** The message effect of a Power-up ("simmer", "rainbow-eclipse"...), when it has one. */
  effect?: string;
  /** The bits the message cheered, when it cheered. */
  cheerBits?: number;
  /** Said before the chat opened, read from the recent-messages service (recentMessages.ts). */
  history?: true;
}

/** Twitch gives chatters who never picked a colour none; they are drawn in the brand purple. */
export const DEFAULT_USER_COLOR = "#9146FF";

export const CHAT_SUBSCRIPTION_TYPE = "channel.chat.message";

/**
 * The channel's other chat types, subscribed beside its messages on the same socket.
 * Each takes the same scope (user:read:chat) and condition as the messages, and costs
 * nothing against the client's subscription budget because the user in the
 * condition is the one who authorised the token.
 */
export const CHANNEL_EVENT_TYPES = [
  "channel.chat.message_delete",
  "channel.chat.clear_user_messages",
  "channel.chat.clear",
  "channel.chat.notification",
  "channel.chat_settings.update",
] as const;

/** The notice kinds drawn as their own rows; a shared chat's copy of one counts as the kind itself. */
export const NOTICE_KINDS = [
  "sub",
  "resub",
  "sub_gift",
  "community_sub_gift",
  "gift_paid_upgrade",
  "prime_paid_upgrade",
  "pay_it_forward",
  "raid",
  "unraid",
  "announcement",
  "bits_badge_tier",
  "charity_donation",
] as const;
export type NoticeKind = (typeof NOTICE_KINDS)[number];

/** A sub, gift, raid, announcement...: the service's own sentence and the chatter's words. */
export interface ChatNotice {
  /** "other": a kind this program does not know, drawn as the service's own sentence. */
  kind: NoticeKind | "other";
  /** What the service says happened, e.g. "x subscribed at Tier 1."; may be empty (announcements). */
  systemText: string;
  /** An announcement's colour name (PRIMARY, BLUE, GREEN, ORANGE, PURPLE); else null. */
  color: string | null;
}

/** The chat's modes; a null duration means that mode is off. */
export interface ChatModes {
  slowSeconds: number | null;
  followersMinutes: number | null;
  subscribersOnly: boolean;
  emoteOnly: boolean;
}

export const NO_MODES: ChatModes = { slowSeconds: null, followersMinutes: null, subscribersOnly: false, emoteOnly: false };

/** What happens in a channel's chat other than a message. */
export type ChannelEvent =
  | { kind: "messageDeleted"; broadcasterId: string; messageId: string }
  | { kind: "userCleared"; broadcasterId: string; userId: string; userName: string }
  | { kind: "chatCleared"; broadcasterId: string }
  /** `message` carries the chatter and their words (a resub's message, an announcement). */
  | { kind: "notice"; broadcasterId: string; message: ChatMessage; notice: ChatNotice }
  | { kind: "modes"; broadcasterId: string; modes: ChatModes }
  /** Said by the page's own client, never parsed from a frame: the channel's chat stopped, and why. */
  | { kind: "subscriptionEnded"; broadcasterId: string; text: string };

export type EventSubFrame =
  | { kind: "session_welcome"; sessionId: string; keepaliveTimeoutSeconds: number | null }
  | { kind: "session_keepalive" }
  /** `message` is set for a chat message, `event` for the channel's other chat types; both are null for any other type. */
  | { kind: "notification"; subscriptionType: string; message: ChatMessage | null; event?: ChannelEvent | null }
  | { kind: "session_reconnect"; reconnectUrl: string | null }
  /** Which subscription Twitch ended and why (`status`); each part null when the frame lacks it. */
  | {
      kind: "revocation";
      subscriptionId: string | null;
      status: string | null;
      subscriptionType: string | null;
      broadcasterId: string | null;
    }
  | { kind: "other"; messageType: string };

function optionalText(value: unknown): string | null {
  const result = scalarText(value);
  return result.length > 0 ? result : null;
}

// Bounds on what a frame may hand the views. Twitch's ids are short (user ids are
// digits, message ids UUIDs); anything longer is not theirs and is not kept.
const MAX_ID_LENGTH = 64;
const MAX_NAME_LENGTH = 100;
/** No chatter wears more; a longer list is cut. */
const MAX_BADGES = 32;
/** Far above what one message can cheer; a bigger count is not one Twitch sent. */
const MAX_BITS = 10_000_000;
const MAX_CHEER_PREFIX_LENGTH = 32;
const MAX_EFFECT_LENGTH = 64;
/** A notice's sentence drawn as a line of its own is held to this many characters. */
export const MAX_SYSTEM_TEXT_LENGTH = 500;

/** An id of at most MAX_ID_LENGTH characters, or null. */
function boundedId(value: unknown): string | null {
  const text = optionalText(value);
  return text !== null && text.length <= MAX_ID_LENGTH ? text : null;
}

/** A whole number in 1..max, or null. */
function count(value: unknown, max: number): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= max ? value : null;
}

function parseBadges(raw: unknown[]): ChatBadge[] {
  return raw.slice(0, MAX_BADGES).map(parseBadge);
}

function parseCheermote(raw: unknown): Cheermote | null {
  if (!isObject(raw)) return null;
  const prefix = scalarText(raw.prefix).toLowerCase();
  const bits = count(raw.bits, MAX_BITS);
  const tier = typeof raw.tier === "number" && Number.isInteger(raw.tier) && raw.tier >= 0 ? raw.tier : null;
  if (prefix === "" || prefix.length > MAX_CHEER_PREFIX_LENGTH || !/^[a-z0-9_-]+$/.test(prefix)) return null;
  return bits === null || tier === null ? null : { prefix, bits, tier };
}

/**
 * The source of a Shared Chat copy, or null for a message of the channel's own. A
 * source that names the receiving channel itself is no copy; one without a usable
 * channel id or message id cannot be matched with anything and is left out.
 */
export function parseSharedSource(event: Record<string, unknown>, broadcasterId: string): SharedSource | null {
  const id = boundedId(event.source_broadcaster_user_id);
  if (id === null || id === broadcasterId) return null;
  const messageId = boundedId(event.source_message_id);
  if (messageId === null) return null;
  const login = scalarText(event.source_broadcaster_user_login);
  const name = scalarText(event.source_broadcaster_user_name).slice(0, MAX_NAME_LENGTH);
  const validLogin = isTwitchLogin(login) ? login : "";
  return {
    broadcasterId: id,
    login: validLogin,
    name: name.trim() !== "" ? name : validLogin || id,
    messageId,
    badges: Array.isArray(event.source_badges) ? parseBadges(event.source_badges) : [],
  };
}

/** Adds what Shared Chat says of a message or a notice to it. */
function withSource<T extends ChatMessage>(message: T, event: Record<string, unknown>): T {
  const source = parseSharedSource(event, message.broadcasterId);
  if (source !== null) message.source = source;
  if (event.is_source_only === true) message.sourceOnly = true;
  return message;
}

function parseFragment(raw: unknown): MessageFragment {
  const element = isObject(raw) ? raw : {};
  const fragment: MessageFragment = { type: scalarText(element.type), text: scalarText(element.text) };
  if (isObject(element.emote)) fragment.emoteId = scalarText(element.emote.id);
  if (isObject(element.mention)) fragment.mentionUserId = scalarText(element.mention.user_id);
  if (fragment.type === "cheermote") {
    const cheermote = parseCheermote(element.cheermote);
    if (cheermote !== null) fragment.cheermote = cheermote;
  }
  return fragment;
}

function parseReply(raw: unknown): ChatReply | null {
  if (!isObject(raw)) return null;
  const reply: ChatReply = {
    parentMessageId: scalarText(raw.parent_message_id),
    parentUserName: scalarText(raw.parent_user_name),
    parentMessageBody: scalarText(raw.parent_message_body),
  };
  const login = scalarText(raw.parent_user_login).toLowerCase();
  if (isTwitchLogin(login)) reply.parentUserLogin = login;
  const thread = boundedId(raw.thread_message_id);
  if (thread !== null) reply.threadMessageId = thread;
  return reply;
}

function messageTypeOf(raw: unknown): MessageType | null {
  const type = scalarText(raw);
  return (MESSAGE_TYPES as readonly string[]).includes(type) ? (type as MessageType) : null;
}

function parseBadge(raw: unknown): ChatBadge {
  const element = isObject(raw) ? raw : {};
  return { setId: scalarText(element.set_id), id: scalarText(element.id) };
}

/** Builds a ChatMessage from a notification's event, or null when a needed part is missing. */
export function parseChatEvent(event: unknown, messageTimestamp: unknown): ChatMessage | null {
  if (!isObject(event)) return null;
  const message = event.message;
  if (!isObject(message) || !Array.isArray(message.fragments)) return null;
  if (!Array.isArray(event.badges)) return null;
  const color = scalarText(event.color);
  const parsed: ChatMessage = {
    id: scalarText(event.message_id),
    userId: scalarText(event.chatter_user_id),
    userName: scalarText(event.chatter_user_login),
    userDisplayName: scalarText(event.chatter_user_name),
    userColor: color.length > 0 ? color : DEFAULT_USER_COLOR,
    fragments: message.fragments.map(parseFragment),
    timestamp: new Date(scalarText(messageTimestamp)),
    badges: parseBadges(event.badges),
    broadcasterId: scalarText(event.broadcaster_user_id),
    reply: parseReply(event.reply),
  };
  const type = messageTypeOf(event.message_type);
  if (type !== null) parsed.messageType = type;
  const effect = scalarText(event.channel_points_animation_id);
  if (type === "power_ups_message_effect" && effect !== "" && effect.length <= MAX_EFFECT_LENGTH) parsed.effect = effect;
  const bits = isObject(event.cheer) ? count(event.cheer.bits, MAX_BITS) : null;
  if (bits !== null) parsed.cheerBits = bits;
  return withSource(parsed, event);
}

/** A count of seconds or minutes, or null when the mode is off or the value is no count. */
function duration(enabled: unknown, value: unknown): number | null {
  if (enabled === false) return null;
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
}

/**
 * Reads chat modes from the EventSub event (`follower_mode_duration_minutes`,
 * `slow_mode_wait_time_seconds`) or from Helix's chat settings (`follower_mode_duration`,
 * `slow_mode_wait_time`): the two name their durations differently.
 */
export function parseChatModes(raw: unknown): ChatModes | null {
  if (!isObject(raw)) return null;
  const followers = duration(raw.follower_mode, raw.follower_mode_duration_minutes ?? raw.follower_mode_duration);
  const slow = duration(raw.slow_mode, raw.slow_mode_wait_time_seconds ?? raw.slow_mode_wait_time);
  return {
    // Followers-only with no wait is still followers-only: 0 minutes is a value, not "off".
    followersMinutes: raw.follower_mode === true ? (followers ?? 0) : null,
    slowSeconds: raw.slow_mode === true && slow !== null && slow > 0 ? slow : null,
    subscribersOnly: raw.subscriber_mode === true,
    emoteOnly: raw.emote_mode === true,
  };
}

function noticeKind(raw: string): NoticeKind | null {
  const kind = raw.startsWith("shared_chat_") ? raw.slice("shared_chat_".length) : raw;
  return (NOTICE_KINDS as readonly string[]).includes(kind) ? (kind as NoticeKind) : null;
}

function parseNotice(event: Record<string, unknown>, broadcasterId: string, timestamp: unknown): ChannelEvent | null {
  const known = noticeKind(scalarText(event.notice_type));
  const systemText = scalarText(event.system_message).slice(0, MAX_SYSTEM_TEXT_LENGTH);
  // A kind we do not know still has Twitch's sentence for it; without one there is nothing to show.
  if (known === null && systemText.trim() === "") return null;
  const kind = known ?? "other";
  const message = isObject(event.message) ? event.message : {};
  const fragments = Array.isArray(message.fragments) ? message.fragments.map(parseFragment) : [];
  const color = scalarText(event.color);
  const announcement = isObject(event.announcement)
    ? event.announcement
    : isObject(event.shared_chat_announcement)
      ? event.shared_chat_announcement
      : null;
  const anonymous = event.chatter_is_anonymous === true;
  const noticeMessage: ChatMessage = {
    id: scalarText(event.message_id),
    userId: anonymous ? "" : scalarText(event.chatter_user_id),
    userName: anonymous ? "" : scalarText(event.chatter_user_login),
    userDisplayName: anonymous ? "Anonymous" : scalarText(event.chatter_user_name),
    userColor: color.length > 0 ? color : DEFAULT_USER_COLOR,
    fragments,
    timestamp: new Date(scalarText(timestamp)),
    badges: Array.isArray(event.badges) ? parseBadges(event.badges) : [],
    broadcasterId,
    reply: null,
  };
  return {
    kind: "notice",
    broadcasterId,
    message: withSource(noticeMessage, event),
    notice: {
      kind,
      systemText,
      color: announcement ? optionalText(announcement.color) : null,
    },
  };
}

/** Builds the channel event of a notification of one of CHANNEL_EVENT_TYPES, or null when it lacks what it needs. */
export function parseChannelEvent(type: string, event: unknown, timestamp: unknown): ChannelEvent | null {
  if (!isObject(event)) return null;
  const broadcasterId = optionalText(event.broadcaster_user_id);
  if (broadcasterId === null) return null;
  switch (type) {
    case "channel.chat.message_delete": {
      const messageId = optionalText(event.message_id);
      return messageId === null ? null : { kind: "messageDeleted", broadcasterId, messageId };
    }
    case "channel.chat.clear_user_messages": {
      const userId = optionalText(event.target_user_id);
      if (userId === null) return null;
      return {
        kind: "userCleared",
        broadcasterId,
        userId,
        userName: optionalText(event.target_user_name) ?? scalarText(event.target_user_login),
      };
    }
    case "channel.chat.clear":
      return { kind: "chatCleared", broadcasterId };
    case "channel.chat.notification":
      return parseNotice(event, broadcasterId, timestamp);
    case "channel.chat_settings.update": {
      const modes = parseChatModes(event);
      return modes === null ? null : { kind: "modes", broadcasterId, modes };
    }
    default:
      return null;
  }
}

/** Parses one text frame; null means "drop it". */
export function parseEventSubFrame(data: unknown): EventSubFrame | null {
  if (typeof data !== "string") return null;
  let frame: unknown;
  try {
    frame = JSON.parse(data);
  } catch {
    return null;
  }
  if (!isObject(frame) || !isObject(frame.metadata)) return null;
  const metadata = frame.metadata;
  const payload = isObject(frame.payload) ? frame.payload : {};
  const messageType = scalarText(metadata.message_type);

  switch (messageType) {
    case "session_welcome": {
      const session = payload.session;
      if (!isObject(session)) return null;
      const sessionId = optionalText(session.id);
      if (sessionId === null) return null;
      const keepalive = session.keepalive_timeout_seconds;
      return {
        kind: "session_welcome",
        sessionId,
        keepaliveTimeoutSeconds: typeof keepalive === "number" && Number.isFinite(keepalive) && keepalive > 0 ? keepalive : null,
      };
    }
    case "session_keepalive":
      return { kind: "session_keepalive" };
    case "notification": {
      const subscription = isObject(payload.subscription) ? payload.subscription : {};
      const subscriptionType = scalarText(subscription.type);
      if (subscriptionType !== CHAT_SUBSCRIPTION_TYPE) {
        const event = parseChannelEvent(subscriptionType, payload.event, metadata.message_timestamp);
        return event === null
          ? { kind: "notification", subscriptionType, message: null }
          : { kind: "notification", subscriptionType, message: null, event };
      }
      const message = parseChatEvent(payload.event, metadata.message_timestamp);
      if (message === null) return null;
      return { kind: "notification", subscriptionType, message };
    }
    case "session_reconnect": {
      const session = isObject(payload.session) ? payload.session : {};
      return { kind: "session_reconnect", reconnectUrl: optionalText(session.reconnect_url) };
    }
    case "revocation": {
      const subscription = isObject(payload.subscription) ? payload.subscription : {};
      const condition = isObject(subscription.condition) ? subscription.condition : {};
      return {
        kind: "revocation",
        subscriptionId: optionalText(subscription.id),
        status: optionalText(subscription.status),
        subscriptionType: optionalText(subscription.type),
        broadcasterId: optionalText(condition.broadcaster_user_id),
      };
    }
    default:
      return { kind: "other", messageType };
  }
}
