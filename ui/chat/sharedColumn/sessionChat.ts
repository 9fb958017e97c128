// One tile showing a Shared Chat session's chat once: its own feed's lines and those
// of the session's other tiles, merged by arrival with each message once (the
// original where it is held, else the first copy), every line marked with the
// channel it was sent in. The other tiles' feeds keep running out of sight and are
// read from the registry (feedRegistry.ts), as the shared column reads them.
import type { ChatLine } from "../feed/chatLine";
import type { RowMark } from "../list/rowElement";
import { mergeByArrival, onceEach, sharedLineKey, type ChannelLines } from "./sharedChat";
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

export interface SessionChat {
  lines: readonly ChatLine[];
  markOf: (line: ChatLine) => RowMark | undefined;
  /** The feed of a line's channel, for a reply: its parent is that channel's message. */
  feedOf: (broadcasterId: string) => ChatFeed | undefined;
}

/** Rows of several channels: ids are unique within a channel only. */
export const sessionLineKey = sharedLineKey;
