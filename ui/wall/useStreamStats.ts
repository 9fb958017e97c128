// A tile's statistics, polled while it is shown (streamStats.ts).
import { useEffect, useState } from "react";
import { NO_STATS, pollStreamStats, STATS_POLL_MS, type StreamStats } from "./streamStats";

/** Polls at once and then every minute while the tile is shown. Values are kept, never cleared. */
export function useStreamStats(channelId: string): StreamStats {
  const [stats, setStats] = useState<StreamStats>(NO_STATS);
  useEffect(() => {
    let shown = true;
    const apply = (patch: Partial<StreamStats>) => {
      if (shown) setStats((current) => ({ ...current, ...patch }));
    };
    const run = () => {
      pollStreamStats(channelId, apply).catch((error: unknown) => {
        console.error("Failed to fetch stream info:", error);
      });
    };
    run();
    const timer = setInterval(run, STATS_POLL_MS);
    return () => {
      shown = false;
      clearInterval(timer);
    };
  }, [channelId]);
  return stats;
}
