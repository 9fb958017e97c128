// Twitch's Shared Chat: channels in one session see each other's messages. A
// message sent in one reaches every participant's `channel.chat.message`
// subscription, the copies with their own ids and the fields naming the channel it
// was sent in (docs/sim.md has each behaviour's source).

import { randomUUID } from "node:crypto";
import { badgesFor, type ChatEvent } from "./chat";
import type { SimAccount } from "./world";

export const SHARED_CHAT_BEGIN = "channel.shared_chat.begin";
export const SHARED_CHAT_UPDATE = "channel.shared_chat.update";
export const SHARED_CHAT_END = "channel.shared_chat.end";

export type SharedSession = {
  id: string;
  host: SimAccount;
  /** In the order they joined, the host first. */
  participants: SimAccount[];
  created_at: string;
  updated_at: string;
};

const userFields = (prefix: string, account: SimAccount) => ({
  [`${prefix}_user_id`]: account.id,
  [`${prefix}_user_login`]: account.login,
  [`${prefix}_user_name`]: account.display_name,
});

/** The copy of `event` that `to`'s subscribers receive. */
export function sharedCopy(event: ChatEvent, to: SimAccount, chatter: SimAccount): ChatEvent {
  return {
    ...event,
    broadcaster_user_id: to.id,
    broadcaster_user_login: to.login,
    broadcaster_user_name: to.display_name,
    message_id: randomUUID(),
    source_broadcaster_user_id: event.broadcaster_user_id,
    source_broadcaster_user_login: event.broadcaster_user_login,
    source_broadcaster_user_name: event.broadcaster_user_name,
    source_message_id: event.message_id,
    // The chatter's badges where they wrote it; in the receiving channel they wear that channel's.
    source_badges: event.badges,
    badges: badgesFor(to, chatter, null),
    is_source_only: false,
  };
}

/** The notice types whose copies in the other channels of a session carry a `shared_chat_` kind. */
const SHARED_NOTICE_TYPES = new Set([
  "sub",
  "resub",
  "sub_gift",
  "community_sub_gift",
  "gift_paid_upgrade",
  "prime_paid_upgrade",
  "pay_it_forward",
  "raid",
  "announcement",
]);

/**
 * The copy of a `channel.chat.notification` event that `to`'s subscribers receive,
 * or null for a kind that has no shared form. The kind becomes `shared_chat_<kind>`,
 * its object moves to the field of that name, and the source fields name the channel
 * it happened in, as for a message.
 */
export function sharedNoticeCopy(event: Record<string, unknown>, to: SimAccount): Record<string, unknown> | null {
  const kind = String(event.notice_type);
  if (!SHARED_NOTICE_TYPES.has(kind)) return null;
  const shared = `shared_chat_${kind}`;
  return {
    ...event,
    broadcaster_user_id: to.id,
    broadcaster_user_login: to.login,
    broadcaster_user_name: to.display_name,
    message_id: randomUUID(),
    source_broadcaster_user_id: event.broadcaster_user_id,
    source_broadcaster_user_login: event.broadcaster_user_login,
    source_broadcaster_user_name: event.broadcaster_user_name,
    source_message_id: event.message_id,
    source_badges: event.badges,
    badges: [],
    notice_type: shared,
    [kind]: null,
    [shared]: event[kind],
  };
}

/** The event of `channel.shared_chat.begin` or `.update` for one participant's subscribers. */
export function sessionEvent(session: SharedSession, participant: SimAccount): Record<string, unknown> {
  return {
    session_id: session.id,
    ...userFields("broadcaster", participant),
    ...userFields("host_broadcaster", session.host),
    participants: session.participants.map((p) => userFields("broadcaster", p)),
  };
}

/** The event of `channel.shared_chat.end`: no participants, the session is over. */
export function sessionEndEvent(session: SharedSession, participant: SimAccount): Record<string, unknown> {
  return { session_id: session.id, ...userFields("broadcaster", participant), ...userFields("host_broadcaster", session.host) };
}

/** What `GET /helix/shared_chat/session` answers for a session. */
export function sessionRecord(session: SharedSession): Record<string, unknown> {
  return {
    session_id: session.id,
    host_broadcaster_id: session.host.id,
    participants: session.participants.map((p) => ({ broadcaster_id: p.id })),
    created_at: session.created_at,
    updated_at: session.updated_at,
  };
}
