// The shared chat column's rules: every channel's lines in one list in the order
// they arrived, each channel's mark, and which channel the input sends to. Pure
// functions beside the column that draws them (SharedChatColumn.tsx).
import type { ChatLine } from "../feed/chatLine";
import { MAX_MESSAGES } from "../feed/messageWindow";

/** One channel's part of the column: its lines as its feed holds them (oldest first). */
export interface ChannelLines {
  channelId: string;
  lines: readonly ChatLine[];
}

/**
 * Every channel's lines in one list, by arrival: each feed's list is already in
 * that order, so this is a merge. The column holds as many as one feed does, the
 * newest; what falls off is still in its channel's own list.
 */
export function mergeByArrival(channels: readonly ChannelLines[], max: number = MAX_MESSAGES): ChatLine[] {
  const next = channels.map(() => 0);
  const out: ChatLine[] = [];
  for (;;) {
    let pick = -1;
    for (let c = 0; c < channels.length; c += 1) {
      const line = channels[c]!.lines[next[c]!];
      if (line && (pick < 0 || line.arrival < channels[pick]!.lines[next[pick]!]!.arrival)) pick = c;
    }
    if (pick < 0) break;
    out.push(channels[pick]!.lines[next[pick]!]!);
    next[pick]! += 1;
  }
  return out.length > max ? out.slice(out.length - max) : out;
}

/** A row's key in the column: message ids are unique within a channel, not across them. */
export function sharedLineKey(line: ChatLine): string {
  return `${line.broadcasterId}:${line.id}`;
}

/** The message a line is: for a Shared Chat copy the original it copies, else the line itself. */
export function sourceKey(line: ChatLine): string {
  return line.source ? `${line.source.broadcasterId}:${line.source.messageId}` : sharedLineKey(line);
}

/**
 * Each message once, where channels of one Shared Chat session are shown together:
 * the original where it is among the lines, else the first copy to arrive. The same
 * list when nothing repeats.
 */
export function onceEach(lines: readonly ChatLine[]): readonly ChatLine[] {
  const originals = new Set<string>();
  for (const line of lines) if (!line.source) originals.add(sharedLineKey(line));
  const copies = new Set<string>();
  const out: ChatLine[] = [];
  for (const line of lines) {
    if (line.source) {
      const key = sourceKey(line);
      if (originals.has(key) || copies.has(key)) continue;
      copies.add(key);
    }
    out.push(line);
  }
  return out.length === lines.length ? lines : out;
}

/**
 * The marks' colours: nine, one per tile the wall can hold, far enough apart on the
 * dark theme to tell at a glance, each with white text readable on it (contrast at
 * least 4.5:1).
 */
export const MARK_COLORS = [
  "#7c3aed",
  "#0e7490",
  "#b45309",
  "#be123c",
  "#15803d",
  "#1d4ed8",
  "#a21caf",
  "#4d7c0f",
  "#475569",
] as const;

export interface ChannelMark {
  channelId: string;
  name: string;
  color: string;
}

/**
 * Each channel's mark, by its place on the wall: the nine tiles get nine colours,
 * and a channel keeps its colour while the tiles before it stay.
 */
export function channelMarks(channels: readonly { id: string; name: string }[]): Map<string, ChannelMark> {
  const marks = new Map<string, ChannelMark>();
  channels.forEach((channel, index) =>
    marks.set(channel.id, { channelId: channel.id, name: channel.name, color: MARK_COLORS[index % MARK_COLORS.length]! }),
  );
  return marks;
}

/** The user's own pick in the chooser, and whose sound it was picked under. */
export interface ChosenTarget {
  channelId: string;
  /** The tile that was heard when the user picked; a later move of the sound outranks the pick. */
  audibleWhenChosen: string | null;
}

/**
 * The channel the column's input sends to: the one the user picked, until the sound
 * moves to another tile (the user then looks at that one); else the heard tile; else
 * the first channel in the column. Never a channel that is not in it.
 */
export function sendTarget(channelIds: readonly string[], chosen: ChosenTarget | null, audibleId: string | null): string | null {
  if (chosen && channelIds.includes(chosen.channelId) && chosen.audibleWhenChosen === audibleId) return chosen.channelId;
  if (audibleId !== null && channelIds.includes(audibleId)) return audibleId;
  if (chosen && channelIds.includes(chosen.channelId)) return chosen.channelId;
  return channelIds[0] ?? null;
}
