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

export type EventSubFrame =
  | { kind: "session_welcome"; sessionId: string; keepaliveTimeoutSeconds: number | null }
  | { kind: "session_keepalive" }
  /** `message` is null for a notification of a subscription type other than chat. */
  | { kind: "notification"; subscriptionType: string; message: ChatMessage | null }
  | { kind: "session_reconnect"; reconnectUrl: string | null }
  | { kind: "revocation"; subscriptionId: string | null }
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
        return { kind: "notification", subscriptionType, message: null };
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
      return { kind: "revocation", subscriptionId: optionalText(subscription.id) };
    }
    default:
      return { kind: "other", messageType };
  }
}
