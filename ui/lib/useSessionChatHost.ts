// Hooks over sessionChatHost.ts, for the views.
import { useCallback, useEffect, useReducer, useSyncExternalStore } from "react";
import { sharedChatBoard, type SharedChatBoard, type SharedChatSession } from "./sharedChatSessions";
import { SessionChatHosts, sessionChatHosts, SessionChatRole, sessionChatRole } from "./sessionChatHost";

export function useSessionChatHost(sessionId: string | null, hosts: SessionChatHosts = sessionChatHosts): string | null {
  const subscribe = useCallback((onChange: () => void) => hosts.subscribe(onChange), [hosts]);
  const snapshot = useCallback(() => (sessionId === null ? null : hosts.get(sessionId)), [hosts, sessionId]);
  return useSyncExternalStore(subscribe, snapshot);
}

/**
 * The tile's session and its part in the session's chat, kept current as sessions
 * and the user's choice change.
 */
export function useSessionChatRole(
  channelId: string,
  wallIds: readonly string[],
  board: SharedChatBoard = sharedChatBoard,
  hosts: SessionChatHosts = sessionChatHosts,
): { session: SharedChatSession | null; role: SessionChatRole } {
  const [, bump] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    const leaveBoard = board.subscribe(bump);
    const leaveHosts = hosts.subscribe(bump);
    return () => {
      leaveBoard();
      leaveHosts();
    };
  }, [board, hosts]);
  const session = board.get(channelId);
  const wallSessions = wallIds.map((id) => ({ channelId: id, session: board.get(id) }));
  return { session, role: sessionChatRole(channelId, wallSessions, session ? hosts.get(session.id) : null) };
}
