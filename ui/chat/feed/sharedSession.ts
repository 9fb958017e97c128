// A channel's Shared Chat session from Helix (`GET /helix/shared_chat/session`),
// told to the page's board (ui/lib/sharedChatSessions.ts) for the wall's marks.
//
// EventSub has `channel.shared_chat.begin`/`update`/`end`, but they need no
// authorisation, so each costs 1 against a WebSocket user's total of 10: three types
// for nine channels would be 27. The chat subscriptions cost nothing (the user in
// their condition authorised the token), so the program asks Helix instead, when a
// channel's chat opens, every SESSION_POLL_MS after, and at once (at most every
// SESSION_RECHECK_MS) when a copy arrives from a channel outside the session it knows.
import { useEffect, useRef } from "react";
import { helixFetch, type HelixClient } from "../../lib/helix";
import { firstHelixRecord, isObject, readJson, scalarText } from "../../lib/json";
import { sharedChatBoard, type SharedChatBoard, type SharedChatSession } from "../../lib/sharedChatSessions";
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

/** Keeps the board's entry for the channel current while its chat is open. */
export function useSharedSessionWatch(
  broadcasterId: string | null | undefined,
  accessToken: string | null,
  lines: readonly ChatLine[],
  board: SharedChatBoard = sharedChatBoard,
  helix: HelixClient = helixFetch,
): void {
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;
  const check = useRef<() => void>(() => {});
  const lastAsked = useRef(0);

  const signedIn = accessToken !== null;
  useEffect(() => {
    if (!broadcasterId || !signedIn) return;
    let live = true;
    const ask = () => {
      const token = tokenRef.current;
      if (!token) return;
      lastAsked.current = Date.now();
      void fetchSharedSession(broadcasterId, token, helix).then((session) => {
        if (live && session !== undefined) board.set(broadcasterId, session);
      });
    };
    check.current = ask;
    ask();
    const poll = setInterval(ask, SESSION_POLL_MS);
    return () => {
      live = false;
      check.current = () => {};
      clearInterval(poll);
      // A channel that leaves the wall is nobody's to mark.
      board.set(broadcasterId, null);
    };
  }, [broadcasterId, signedIn, board, helix]);

  const newest = lines[lines.length - 1];
  useEffect(() => {
    if (!broadcasterId || !newSource(newest, board.get(broadcasterId))) return;
    if (Date.now() - lastAsked.current < SESSION_RECHECK_MS) return;
    check.current();
  }, [newest, broadcasterId, board]);
}
