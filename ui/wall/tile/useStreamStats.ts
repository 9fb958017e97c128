// A tile's statistics, polled while it is shown (streamStats.ts).
import { useEffect, useState } from "react";
import { repeatWhileShown } from "../../lib/pageVisibility";
import { NO_STATS, pollStreamStats, STATS_POLL_MS, type StreamStats } from "./streamStats";

/** Polls at once and then every minute while the tile is shown (and the page on view). Values are kept, never cleared. */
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
    // Nobody reads the figures of a hidden page: the poll waits for it to be shown.
    const stop = repeatWhileShown(run, STATS_POLL_MS);
    return () => {
      shown = false;
      stop();
    };
  }, [channelId]);
  return stats;
}
