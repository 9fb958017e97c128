// Hooks over sessionChat.ts, for the views.
import { useCallback, useMemo } from "react";
import type { ChatLine } from "../feed/chatLine";
import { channelMarks } from "./sharedChat";
import { usePublishedFeeds } from "../feed/feedRegistry";
import { SessionChannel, sessionLines, sessionMarkOf, SessionChat } from "./sessionChat";

const NO_LINES: readonly ChatLine[] = [];

/**
 * The session's chat for the host tile. `channels` are the session's tiles, the
 * host's first. It redraws for every other feed's change, so only the host's panel
 * uses it.
 */
export function useSessionChat(ownLines: readonly ChatLine[], channels: readonly SessionChannel[]): SessionChat {
  const feeds = usePublishedFeeds();
  const marks = useMemo(() => channelMarks(channels), [channels]);
  const lines = useMemo(() => {
    const [own, ...others] = channels;
    if (!own) return ownLines;
    return sessionLines([
      { channelId: own.id, lines: ownLines },
      ...others.map((channel) => ({ channelId: channel.id, lines: feeds.get(channel.id)?.messages ?? NO_LINES })),
    ]);
  }, [channels, ownLines, feeds]);
  const markOf = useMemo(() => sessionMarkOf(marks), [marks]);
  const feedOf = useCallback((broadcasterId: string) => feeds.get(broadcasterId), [feeds]);
  return { lines, markOf, feedOf };
}
