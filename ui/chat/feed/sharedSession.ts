// A channel's Shared Chat session from Helix (`GET /helix/shared_chat/session`),
// told to the page's board (ui/lib/sharedChatSessions.ts) for the wall's marks.
//
// EventSub has `channel.shared_chat.begin`/`update`/`end`, but they need no
// authorisation, so each costs 1 against a WebSocket user's total of 10: three types
// for nine channels would be 27. The chat subscriptions cost nothing (the user in
// their condition authorised the token), so the program asks Helix instead, when a
// channel's chat opens, every SESSION_POLL_MS after, and at once (at most every
// SESSION_RECHECK_MS) when a copy arrives from a channel outside the session it knows.
import { helixFetch, type HelixClient } from "../../lib/helix";
import { firstHelixRecord, isObject, readJson, scalarText } from "../../lib/json";
import { type SharedChatSession } from "../../lib/sharedChatSessions";
import type { ChatLine } from "./chatLine";

/** Sessions begin and end between polls; the copies themselves tell of a begin sooner. */
export const SESSION_POLL_MS = 60_000;
/** A burst of copies from an unknown source asks once, not once per copy. */
export const SESSION_RECHECK_MS = 10_000;
/** More channels than a session can hold; a longer list is cut. */
const MAX_PARTICIPANTS = 16;
const MAX_ID_LENGTH = 64;

function id(value: unknown): string | null {
  const text = scalarText(value);
  return text.length > 0 && text.length <= MAX_ID_LENGTH ? text : null;
}

/** The session in a Helix answer; null when the channel is in none or the answer is not one. */
export function parseSharedSession(body: unknown): SharedChatSession | null {
  const record = firstHelixRecord(body);
  if (record === null) return null;
  const sessionId = id(record.session_id);
  const hostId = id(record.host_broadcaster_id);
  if (sessionId === null || hostId === null || !Array.isArray(record.participants)) return null;
  const participantIds: string[] = [];
  for (const participant of record.participants.slice(0, MAX_PARTICIPANTS)) {
    const participantId = isObject(participant) ? id(participant.broadcaster_id) : null;
    if (participantId !== null && !participantIds.includes(participantId)) participantIds.push(participantId);
  }
  return participantIds.length > 0 ? { id: sessionId, hostId, participantIds } : null;
}

/** The channel's session now; undefined when Helix could not say (the board keeps what it had). */
export async function fetchSharedSession(
  broadcasterId: string,
  token: string,
  helix: HelixClient = helixFetch,
): Promise<SharedChatSession | null | undefined> {
  try {
    const response = await helix("/helix/shared_chat/session", { query: { broadcaster_id: broadcasterId }, token });
    if (!response.ok) return undefined;
    return parseSharedSession(await readJson(response));
  } catch {
    return undefined;
  }
}

/** A copy from a channel the known session does not hold: the session must have changed. */
export function newSource(line: ChatLine | undefined, session: SharedChatSession | null): boolean {
  const sourceId = line?.source?.broadcasterId;
  return sourceId !== undefined && !(session?.participantIds.includes(sourceId) ?? false);
}
