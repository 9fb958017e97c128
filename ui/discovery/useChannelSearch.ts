// Debounced channel search for the header's search box.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Channel } from "../lib/types";
import { useAuth } from "../session/AuthProvider";
import { SEARCH_FAILED, fetchViewerCounts, rankResults, searchChannels } from "./searchChannels";

/** Only a pause in typing this long sends a request, so one pause costs one Helix call. */
export const SEARCH_DEBOUNCE_MS = 300;

export interface ChannelSearch {
  /** Ranked: an exact login first (rankResults). */
  results: Channel[];
  /** Viewers of the results, by channel id, once Helix has told them. */
  viewerCounts: ReadonlyMap<string, number>;
  isLoading: boolean;
  error: string | null;
  search: (query: string) => void;
  /** Searches at once, without the pause; resolves with the results, or null when a newer search outdated it. */
  searchNow: (query: string) => Promise<Channel[] | null>;
  clearResults: () => void;
}

const NO_COUNTS: ReadonlyMap<string, number> = new Map();

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return SEARCH_FAILED;
}

export function useChannelSearch(): ChannelSearch {
  const { accessToken } = useAuth();
  const [results, setResults] = useState<Channel[]>([]);
  const [viewerCounts, setViewerCounts] = useState<ReadonlyMap<string, number>>(NO_COUNTS);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const timer = useRef<number | null>(null);
  // The timer reads the token when it fires, not when the text was typed.
  const token = useRef(accessToken);
  token.current = accessToken;
  // Each request takes the next number; an answer counts only while its number is
  // still the latest. Responses can arrive out of order, and an older one must not
  // replace the results of text typed since.
  const latestRequest = useRef(0);

  const cancelTimer = () => {
    if (timer.current !== null) {
      window.clearTimeout(timer.current);
      timer.current = null;
    }
  };

  // Clearing the list also outdates answers still under way, so channels for
  // text that has left the field cannot come back into the list.
  const supersedeRequests = useCallback(() => {
    latestRequest.current += 1;
    setIsLoading(false);
  }, []);

  const run = useCallback(async (query: string): Promise<Channel[] | null> => {
    timer.current = null;
    const accessToken = token.current;
    if (!accessToken) {
      setError("Not authenticated");
      return null;
    }
    const request = ++latestRequest.current;
    setIsLoading(true);
    setError(null);
    let found: Channel[] = [];
    let failure: string | null = null;
    try {
      found = rankResults(query, await searchChannels(query, accessToken));
    } catch (caught) {
      failure = messageOf(caught);
    }
    if (request !== latestRequest.current) return null;
    setResults(found);
    setViewerCounts(NO_COUNTS);
    setError(failure);
    setIsLoading(false);
    // The counts come after the rows: a row is useful without them, and a failure
    // here leaves them out rather than the results.
    if (found.length > 0) {
      fetchViewerCounts(
        found.map((c) => c.id),
        accessToken,
      ).then(
        (counts) => {
          if (request === latestRequest.current) setViewerCounts(counts);
        },
        () => {},
      );
    }
    return found;
  }, []);

  const search = useCallback(
    (query: string) => {
      cancelTimer();
      if (query.trim() === "") {
        supersedeRequests();
        setResults([]);
        setError(null);
        return;
      }
      timer.current = window.setTimeout(() => void run(query), SEARCH_DEBOUNCE_MS);
    },
    [run, supersedeRequests],
  );

  const searchNow = useCallback(
    (query: string) => {
      cancelTimer();
      return run(query);
    },
    [run],
  );

  const clearResults = useCallback(() => {
    supersedeRequests();
    setResults([]);
    setError(null);
  }, [supersedeRequests]);

  useEffect(
    () => () => {
      // Gone from the screen: nothing pending should go out, and nothing under
      // way has anywhere to show.
      cancelTimer();
      latestRequest.current += 1;
    },
    [],
  );

  return { results, viewerCounts, isLoading, error, search, searchNow, clearResults };
}
