// Hooks over sharedSession.ts, for the views.
import { useEffect, useRef } from "react";
import { helixFetch, type HelixClient } from "../../lib/helix";
import { sharedChatBoard, type SharedChatBoard } from "../../lib/sharedChatSessions";
import type { ChatLine } from "./chatLine";
import { SESSION_POLL_MS, SESSION_RECHECK_MS, fetchSharedSession, newSource } from "./sharedSession";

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
