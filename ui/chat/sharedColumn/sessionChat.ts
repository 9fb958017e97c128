// One tile showing a Shared Chat session's chat once: its own feed's lines and those
// of the session's other tiles, merged by arrival with each message once (the
// original where it is held, else the first copy), every line marked with the
// channel it was sent in. The other tiles' feeds keep running out of sight and are
// read from the registry (feedRegistry.ts), as the shared column reads them.
import { useCallback, useMemo } from "react";
import type { ChatLine } from "../feed/chatLine";
import type { RowMark } from "../list/rowElement";
import { channelMarks, mergeByArrival, onceEach, sharedLineKey, type ChannelLines } from "./sharedChat";
import { usePublishedFeeds } from "../feed/feedRegistry";
import type { ChatFeed } from "../feed/useChatFeed";

export interface SessionChannel {
  id: string;
  name: string;
}

/** The session's chat once: the host's lines first where two arrived together. */
export function sessionLines(channels: readonly ChannelLines[]): readonly ChatLine[] {
  return onceEach(mergeByArrival(channels));
}

/** The mark of a channel not on the wall: grey, white text readable on it. */
export const AWAY_MARK_COLOR = "#475569";

/**
 * Each line's mark: the channel it was sent in. A copied message is already drawn
 * with its source's chip (rowElement.ts), so it wears no second one; a notice row has
 * no such chip, so a copied notice wears its source channel's mark.
 */
export function sessionMarkOf(marks: ReadonlyMap<string, RowMark>): (line: ChatLine) => RowMark | undefined {
  // One mark per channel off the wall, so a row's mark stays the same object and the
  // row is kept (ChatRows compares them).
  const away = new Map<string, RowMark>();
  return (line) => {
    if (!line.source) return marks.get(line.broadcasterId);
    if (!line.notice) return undefined;
    const { broadcasterId, name } = line.source;
    const known = marks.get(broadcasterId) ?? away.get(broadcasterId);
    if (known) return known;
    const mark = { name, color: AWAY_MARK_COLOR };
    away.set(broadcasterId, mark);
    return mark;
  };
}

const NO_LINES: readonly ChatLine[] = [];

export interface SessionChat {
  lines: readonly ChatLine[];
  markOf: (line: ChatLine) => RowMark | undefined;
  /** The feed of a line's channel, for a reply: its parent is that channel's message. */
  feedOf: (broadcasterId: string) => ChatFeed | undefined;
}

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

/** Rows of several channels: ids are unique within a channel only. */
export const sessionLineKey = sharedLineKey;
