// A channel's latency to the broadcaster as the tile header and chat read it (playerLatency.ts).
import { useCallback, useSyncExternalStore } from "react";
import { playerLatencies, type PlayerLatencies } from "./playerLatency";

/** The channel's latency in milliseconds, kept current; null while unknown. */
export function usePlayerLatency(channelId: string, board: PlayerLatencies = playerLatencies): number | null {
  const subscribe = useCallback((onChange: () => void) => board.subscribe(channelId, onChange), [board, channelId]);
  return useSyncExternalStore(subscribe, () => board.current(channelId));
}
