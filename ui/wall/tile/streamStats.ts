// The tile's statistics poll: live viewers and start time from Helix streams,
// followers from Helix channel followers.
import { helixFetch } from "../../lib/helix";
import { firstHelixRecord, isObject, readJson } from "../../lib/json";
import { ACCESS_TOKEN_KEY, tokenStore } from "../../shell/tokenStore";

/** Statistics change slowly; once a minute keeps Helix traffic low with nine tiles open. */
export const STATS_POLL_MS = 60_000;

export interface StreamStats {
  viewerCount: number | null;
  startedAt: string | null;
  followerCount: number | null;
}

export const NO_STATS: StreamStats = { viewerCount: null, startedAt: null, followerCount: null };

function helixGet(path: string, query: Record<string, string>, token: string): Promise<Response> {
  return helixFetch(path, { query, token });
}

/**
 * One poll run. Each answer is handed to `apply` as soon as it arrives, so a
 * slow followers request does not hold back the viewer count. A failed status
 * is skipped quietly; a network failure or unreadable body rejects, and the
 * rest of the run is not sent.
 */
export async function pollStreamStats(channelId: string, apply: (patch: Partial<StreamStats>) => void): Promise<void> {
  // The token store, not the session, so a token refreshed elsewhere is picked up at once.
  const token = tokenStore.get(ACCESS_TOKEN_KEY);
  if (!token) return;

  const streams = await helixGet("/helix/streams", { user_id: channelId }, token);
  if (streams.ok) {
    const live = firstHelixRecord(await readJson(streams));
    if (live) {
      const patch: Partial<StreamStats> = {};
      if (typeof live.viewer_count === "number") patch.viewerCount = live.viewer_count;
      if (typeof live.started_at === "string") patch.startedAt = live.started_at;
      apply(patch);
    }
  }

  const followers = await helixGet("/helix/channels/followers", { broadcaster_id: channelId }, token);
  if (followers.ok) {
    const body = await readJson(followers);
    if (isObject(body) && typeof body.total === "number") apply({ followerCount: body.total });
  }
}
