// The chat panel's own stream-information poll: viewer count and start time.
import { useEffect, useRef, useState } from "react";
import { helixFetch } from "../lib/helix";
import { firstHelixRecord, readJson } from "../lib/json";
import { ACCESS_TOKEN_KEY, tokenStore } from "../shell/tokenStore";

/** How often the panel asks Helix for the stream's viewer count and start time. */
export const STREAM_INFO_POLL_MS = 60_000;

export interface StreamInfo {
  viewerCount: number | null;
  startedAt: string | null;
}

/**
 * One run of the poll. Answers the stream's figures, or null when there is nothing
 * new (no token, a refused answer, an offline stream). A failed request is logged.
 */
export async function fetchStreamInfo(broadcasterId: string): Promise<{ viewerCount: number; startedAt: string } | null> {
  // This poll reads the token store itself rather than the session, so that it keeps
  // working exactly as the tile's statistics poll does.
  const token = tokenStore.get(ACCESS_TOKEN_KEY);
  if (!token) return null;
  try {
    const response = await helixFetch("/helix/streams", { query: { user_id: broadcasterId }, token });
    if (!response.ok) return null;
    const first = firstHelixRecord(await readJson(response));
    if (first === null) return null;
    const viewerCount = typeof first.viewer_count === "number" ? first.viewer_count : Number(first.viewer_count);
    const startedAt = typeof first.started_at === "string" ? first.started_at : null;
    if (!Number.isFinite(viewerCount) || startedAt === null) return null;
    return { viewerCount, startedAt };
  } catch (failure) {
    console.error("Failed to fetch stream info:", failure);
    return null;
  }
}

/** Polls at once and then every STREAM_INFO_POLL_MS; a new channel restarts the poll. */
export function useStreamInfo(broadcasterId: string): StreamInfo {
  const [info, setInfo] = useState<StreamInfo>({ viewerCount: null, startedAt: null });
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    // Answers still in flight when the channel changes are applied when they arrive;
    // only those that arrive after the panel went away are dropped.
    const run = () => {
      void fetchStreamInfo(broadcasterId).then((result) => {
        if (result && mounted.current) setInfo({ viewerCount: result.viewerCount, startedAt: result.startedAt });
      });
    };
    run();
    const handle = setInterval(run, STREAM_INFO_POLL_MS);
    return () => clearInterval(handle);
  }, [broadcasterId]);

  return info;
}
