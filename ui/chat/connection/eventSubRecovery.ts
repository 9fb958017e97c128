// How the chat connection gets back on its feet: when the next socket opens after an
// unplanned end, how long an opened socket may wait for its welcome, and what a
// revoked subscription leads to. Pure rules; the client holds the timers.

/** The first reconnect after an unplanned close waits this long, as it always has. */
export const RECONNECT_DELAY_MS = 3000;

/**
 * Later reconnects double from the first up to this. A minute keeps a chat that lost
 * its service for a while coming back within about a minute of the service's return,
 * while a service that keeps ending sessions hears from a page about once a minute
 * instead of every 3 s (nine channels' subscriptions each time).
 */
export const RECONNECT_MAX_DELAY_MS = 60_000;

/**
 * Each doubled wait is shortened by up to this share at random, so that the pages
 * that lost the same service at the same moment do not all come back in step. The
 * first wait keeps its 3000 ms exactly.
 */
export const RECONNECT_JITTER = 0.25;

/**
 * A welcomed session that stayed open this long counts as one that held, and the
 * next reconnect starts from the first wait again. Twitch closes a session that holds
 * no subscription 10 s after its welcome (close code 4003) and some failures close it
 * right after the welcome; 30 s is past both, so neither resets the backoff. A
 * subscription that Helix accepted is no proof: Helix answers for the service, not
 * for the socket, and it can accept while the socket is being closed.
 */
export const SESSION_HOLD_MS = 30_000;

/**
 * An opened socket that brings no welcome within this is closed and the next one is
 * tried. Twitch sends the welcome as the first frame of every socket.
 */
export const WELCOME_DEADLINE_MS = 10_000;

/** The wait before reconnect number `attempt` (0 for the first after a session that held); `random` in [0, 1). */
export function reconnectDelayMs(attempt: number, random: number): number {
  if (!Number.isFinite(attempt) || attempt <= 0) return RECONNECT_DELAY_MS;
  // 2^5 × 3 s is past the cap already; the exponent is bounded so it cannot overflow.
  const doubled = Math.min(RECONNECT_DELAY_MS * 2 ** Math.min(attempt, 10), RECONNECT_MAX_DELAY_MS);
  const share = Math.min(Math.max(random, 0), 1) * RECONNECT_JITTER;
  return Math.round(doubled * (1 - share));
}

// ---- revocations -------------------------------------------------------------

/**
 * A channel whose subscription is revoked this many times within the window is not
 * subscribed again: a status that keeps coming back would otherwise cost a request
 * for every revocation, for as long as the tile is open.
 */
export const MAX_RESUBSCRIBES = 3;
export const RESUBSCRIBE_WINDOW_MS = 10 * 60_000;

/** What a revoked chat subscription leads to: subscribing again on the session, or a notice in that chat. */
export type RevocationOutcome =
  | { kind: "resubscribe" }
  /** `reason` names the kind of end; `text` is what the channel's chat says. */
  | { kind: "notice"; reason: RevocationReason; text: string };

export type RevocationReason = "authorization" | "channel" | "banned" | "version" | "repeated";

export const NOTICE_AUTHORIZATION_REVOKED =
  "Chat stopped: Twitch says this app's access to your account was withdrawn. Sign in again to see this chat.";
export const NOTICE_CHANNEL_REMOVED =
  "Chat ended: this channel is no longer on Twitch (closed or banned). Remove the stream or pick another channel.";
export const NOTICE_CHAT_BANNED = "Chat stopped: you are banned from this channel's chat, so its messages no longer reach you.";
export const NOTICE_VERSION_REMOVED =
  "Chat stopped: Twitch no longer offers the kind of chat subscription this version of Panelora uses. Update Panelora to see this chat.";
export const NOTICE_REPEATED =
  "Chat stopped: Twitch keeps ending this chat's subscription. Remove the stream and add it again to try once more.";

/**
 * The revocation statuses Twitch documents, by what they mean for a chat subscription:
 * - user_removed: a user in the condition no longer exists; for chat that is the
 *   channel (closed or banned), as the signed-in user's own removal ends the sign-in.
 * - authorization_revoked: the user took the app's access back; no request with that
 *   token can succeed until they sign in again.
 * - chat_user_banned: the signed-in user was banned from the channel's chat.
 * - version_removed: the type's version was retired; the same request would be refused.
 * - moderator_removed: for types a moderator authorises; chat's types need no
 *   moderator, so a request on the session can succeed.
 * - beta_maintenance and the session's own ends (websocket_…): the subscription went,
 *   not the reason for it.
 * Anything else (a status Twitch adds later) is tried again, within the bound.
 */
export function revocationOutcome(status: string | null): RevocationOutcome {
  switch (status) {
    case "authorization_revoked":
      return { kind: "notice", reason: "authorization", text: NOTICE_AUTHORIZATION_REVOKED };
    case "user_removed":
      return { kind: "notice", reason: "channel", text: NOTICE_CHANNEL_REMOVED };
    case "chat_user_banned":
      return { kind: "notice", reason: "banned", text: NOTICE_CHAT_BANNED };
    case "version_removed":
      return { kind: "notice", reason: "version", text: NOTICE_VERSION_REMOVED };
    default:
      return { kind: "resubscribe" };
  }
}

/**
 * Whether one more revocation-driven subscription fits the bound, given the times of
 * those made before (oldest first); answers the times to keep, with `now` added when
 * it fits.
 */
export function allowResubscribe(earlier: readonly number[], now: number): { allowed: boolean; times: number[] } {
  const recent = earlier.filter((time) => now - time < RESUBSCRIBE_WINDOW_MS);
  if (recent.length >= MAX_RESUBSCRIBES) return { allowed: false, times: recent };
  return { allowed: true, times: [...recent, now] };
}
