// Hooks over sharedChatSessions.ts, for the views.
import { useCallback, useSyncExternalStore } from "react";
import { SharedChatSession, SharedChatBoard, sharedChatBoard } from "./sharedChatSessions";

/** The channel's Shared Chat session, kept current. */
export function useSharedChatSession(channelId: string, board: SharedChatBoard = sharedChatBoard): SharedChatSession | null {
  const subscribe = useCallback((onChange: () => void) => board.subscribe(onChange), [board]);
  const snapshot = useCallback(() => board.get(channelId), [board, channelId]);
  return useSyncExternalStore(subscribe, snapshot);
}
