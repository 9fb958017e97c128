// EventSub frames are turned into typed values here, at the edge of the socket, so
// the client and the views never walk raw JSON. A frame that is not JSON or lacks a
// part its handling needs parses to null and is dropped by the caller.
import { isObject, scalarText } from "../lib/json";

/** One piece of a chat message: plain text, an emote, a mention, a cheermote... */
export interface MessageFragment {
  type: string;
  text: string;
  /** Present only when the fragment carried an `emote` object. */
  emoteId?: string;
  /** The mentioned user's id; present only when the fragment carried a `mention` object. */
  mentionUserId?: string;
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
}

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
  kind: NoticeKind;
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

function parseFragment(raw: unknown): MessageFragment {
  const element = isObject(raw) ? raw : {};
  const fragment: MessageFragment = { type: scalarText(element.type), text: scalarText(element.text) };
  if (isObject(element.emote)) fragment.emoteId = scalarText(element.emote.id);
  if (isObject(element.mention)) fragment.mentionUserId = scalarText(element.mention.user_id);
  return fragment;
}

function parseReply(raw: unknown): ChatReply | null {
  if (!isObject(raw)) return null;
  return {
    parentMessageId: scalarText(raw.parent_message_id),
    parentUserName: scalarText(raw.parent_user_name),
    parentMessageBody: scalarText(raw.parent_message_body),
  };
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
  return {
    id: scalarText(event.message_id),
    userId: scalarText(event.chatter_user_id),
    userName: scalarText(event.chatter_user_login),
    userDisplayName: scalarText(event.chatter_user_name),
    userColor: color.length > 0 ? color : DEFAULT_USER_COLOR,
    fragments: message.fragments.map(parseFragment),
    timestamp: new Date(scalarText(messageTimestamp)),
    badges: event.badges.map(parseBadge),
    broadcasterId: scalarText(event.broadcaster_user_id),
    reply: parseReply(event.reply),
  };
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
  const kind = noticeKind(scalarText(event.notice_type));
  if (kind === null) return null;
  const message = isObject(event.message) ? event.message : {};
  const fragments = Array.isArray(message.fragments) ? message.fragments.map(parseFragment) : [];
  const color = scalarText(event.color);
  const announcement = isObject(event.announcement)
    ? event.announcement
    : isObject(event.shared_chat_announcement)
      ? event.shared_chat_announcement
      : null;
  const anonymous = event.chatter_is_anonymous === true;
  return {
    kind: "notice",
    broadcasterId,
    message: {
      id: scalarText(event.message_id),
      userId: anonymous ? "" : scalarText(event.chatter_user_id),
      userName: anonymous ? "" : scalarText(event.chatter_user_login),
      userDisplayName: anonymous ? "Anonymous" : scalarText(event.chatter_user_name),
      userColor: color.length > 0 ? color : DEFAULT_USER_COLOR,
      fragments,
      timestamp: new Date(scalarText(timestamp)),
      badges: Array.isArray(event.badges) ? event.badges.map(parseBadge) : [],
      broadcasterId,
      reply: null,
    },
    notice: {
      kind,
      systemText: scalarText(event.system_message),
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
