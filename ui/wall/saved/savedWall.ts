// The saved wall: the document written after every change of the wall and read
// back at the next start. Parsed at the edge into a typed record; anything this
// version of the program did not write itself is refused as a whole, so the caller
// can set the file aside (or, when a newer version wrote it, leave it alone) instead
// of half-restoring it.
import { ACCOUNT_ID, readChannel } from "../../lib/channelRecord";
import { isObject } from "../../lib/json";
import type { Channel } from "../../lib/types";
import {
  EMPTY_STREAM_SET,
  MAX_STREAMS,
  QUALITY_GROUP,
  REMEMBERED_VOLUMES,
  isChatHidden,
  smallestLayoutFor,
  sortedStreamIds,
  type Arrangement,
  type StreamEntry,
  type StreamSetState,
} from "../streamSet";

/**
 * Raise this when the document changes shape; older programs then keep their hands
 * off. Version 2 added the pinned qualities, version 3 the audible set; a version 1
 * document is read as one without pins, and one before 3 as having only its active
 * stream audible.
 */
export const SAVED_WALL_VERSION = 3;
const OLDEST_READABLE_VERSION = 1;

export interface SavedStream {
  channel: Channel;
  /** Grid position, 0-based. */
  position: number;
  chatHidden: boolean;
}

export interface SavedWall {
  version: typeof SAVED_WALL_VERSION;
  /** In order of addition, which the header's thumbnails follow. */
  streams: SavedStream[];
  /** The channel id of the active stream (the one the keys and the focus arrangement follow). */
  activeChannelId: string | null;
  /** Channel ids of the streams playing with sound, the active one among them, in the order they joined it. */
  audibleChannelIds: string[];
  arrangement: Arrangement;
  volumes: Record<string, number>;
  /**
   * The keys of `volumes`, least recently set first: JSON objects do not keep the
   * order of integer-like keys, and the oldest volume is the first forgotten. Absent
   * from documents of earlier builds, which are read in the order of their keys.
   */
  volumeOrder: string[];
  /** Pinned quality group by channel id. */
  pinnedQualities: Record<string, string>;
}

/** `newer`: written by a later version of the program, which may hold what this one cannot read. */
export type ParsedWall = { ok: true; wall: SavedWall } | { ok: false; newer: boolean; reason: string };

/** The document for a wall. Nothing of the session is in it: no token, no client id. */
export function toSavedWall(state: StreamSetState): SavedWall {
  const grid = sortedStreamIds(state);
  const active = state.streams.find((entry) => entry.id === state.activeStreamId);
  const channelOf = new Map(state.streams.map((entry) => [entry.id, entry.channel.id]));
  return {
    version: SAVED_WALL_VERSION,
    streams: state.streams.map((entry) => ({
      channel: { ...entry.channel },
      position: grid.indexOf(entry.id),
      chatHidden: isChatHidden(state, entry.id),
    })),
    activeChannelId: active ? active.channel.id : null,
    audibleChannelIds: state.audibleIds.flatMap((id) => channelOf.get(id) ?? []),
    arrangement: state.arrangement,
    volumes: Object.fromEntries(state.volumes),
    volumeOrder: [...state.volumes.keys()],
    pinnedQualities: { ...state.pinnedQualities },
  };
}

/** A wall to show: fresh entry ids, the saved order, the audible stream and the view choices. */
export function fromSavedWall(wall: SavedWall, newId: () => string): StreamSetState {
  const streams: StreamEntry[] = wall.streams.map((saved) => ({ id: newId(), channel: saved.channel, isActive: false }));
  const active = streams.find((entry) => entry.channel.id === wall.activeChannelId) ?? streams[0];
  const activeStreamId = active ? active.id : null;
  const entryOf = new Map(streams.map((entry) => [entry.channel.id, entry.id]));
  const audibleIds = wall.audibleChannelIds.flatMap((id) => entryOf.get(id) ?? []);
  if (activeStreamId !== null && !audibleIds.includes(activeStreamId)) audibleIds.unshift(activeStreamId);
  const streamOrder: Record<string, number> = {};
  const hiddenChats: Record<string, true> = {};
  wall.streams.forEach((saved, index) => {
    streamOrder[streams[index].id] = saved.position;
    if (saved.chatHidden) hiddenChats[streams[index].id] = true;
  });
  return {
    ...EMPTY_STREAM_SET,
    layout: smallestLayoutFor(streams.length),
    streams: streams.map((entry) => (entry.id === activeStreamId ? { ...entry, isActive: true } : entry)),
    activeStreamId,
    audibleIds,
    streamOrder,
    arrangement: wall.arrangement,
    hiddenChats,
    volumes: new Map(wall.volumeOrder.map((id) => [id, wall.volumes[id]])),
    pinnedQualities: { ...wall.pinnedQualities },
  };
}

type Check<T> = { value: T } | { error: string };

/** The order of the volumes' keys: each key exactly once, or null. */
function readVolumeOrder(value: unknown, keys: string[]): string[] | null {
  if (value === undefined) return keys;
  if (!Array.isArray(value) || value.length !== keys.length) return null;
  const order = new Set(value);
  if (order.size !== keys.length || !keys.every((key) => order.has(key))) return null;
  return value as string[];
}

function readWall(value: unknown, version: number): Check<SavedWall> {
  if (!isObject(value)) return { error: "the document is not an object" };
  const { streams, activeChannelId, arrangement, volumes, volumeOrder } = value;
  const pinnedQualities = version >= 2 ? value.pinnedQualities : {};
  const audible = version >= 3 ? value.audibleChannelIds : activeChannelId === null ? [] : [activeChannelId];
  if (!Array.isArray(streams) || streams.length > MAX_STREAMS) return { error: "the stream list is missing or too long" };
  const read: SavedStream[] = [];
  for (const [index, item] of streams.entries()) {
    if (!isObject(item)) return { error: `stream ${index} is not an object` };
    const channel = readChannel(item.channel, `stream ${index}`);
    if ("error" in channel) return channel;
    if (typeof item.position !== "number" || typeof item.chatHidden !== "boolean") {
      return { error: `stream ${index} has no position or chat setting` };
    }
    read.push({ channel: channel.value, position: item.position, chatHidden: item.chatHidden });
  }
  const positions = read.map((s) => s.position).sort((a, b) => a - b);
  if (positions.some((p, i) => p !== i)) return { error: "the grid positions are not 0 to n-1" };
  if (new Set(read.map((s) => s.channel.id)).size !== read.length) return { error: "a channel is listed twice" };
  if (activeChannelId !== null && !read.some((s) => s.channel.id === activeChannelId)) {
    return { error: "the audible stream is not on the wall" };
  }
  if (
    !Array.isArray(audible) ||
    new Set(audible).size !== audible.length ||
    !audible.every((id) => read.some((s) => s.channel.id === id)) ||
    (activeChannelId !== null && !audible.includes(activeChannelId))
  ) {
    return { error: "the audible streams are not on the wall" };
  }
  if (arrangement !== "grid" && arrangement !== "focus") return { error: "the arrangement is unknown" };
  if (!isObject(volumes) || Object.keys(volumes).length > REMEMBERED_VOLUMES) return { error: "the volumes are unreadable" };
  for (const [id, volume] of Object.entries(volumes)) {
    if (!ACCOUNT_ID.test(id) || typeof volume !== "number" || !(volume >= 0 && volume <= 1)) {
      return { error: "the volumes are unreadable" };
    }
  }
  const order = readVolumeOrder(volumeOrder, Object.keys(volumes));
  if (!order) return { error: "the volume order is unreadable" };
  if (!isObject(pinnedQualities) || Object.keys(pinnedQualities).length > REMEMBERED_VOLUMES) {
    return { error: "the pinned qualities are unreadable" };
  }
  for (const [id, group] of Object.entries(pinnedQualities)) {
    if (!ACCOUNT_ID.test(id) || typeof group !== "string" || !QUALITY_GROUP.test(group)) {
      return { error: "the pinned qualities are unreadable" };
    }
  }
  return {
    value: {
      version: SAVED_WALL_VERSION,
      streams: read,
      activeChannelId: activeChannelId as string | null,
      audibleChannelIds: audible as string[],
      arrangement,
      volumes: volumes as Record<string, number>,
      volumeOrder: order,
      pinnedQualities: pinnedQualities as Record<string, string>,
    },
  };
}

/** Reads a saved wall's text. A refusal carries a reason for the log line. */
export function parseSavedWall(text: string): ParsedWall {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, newer: false, reason: "not JSON" };
  }
  if (isObject(value) && typeof value.version === "number" && value.version > SAVED_WALL_VERSION) {
    return { ok: false, newer: true, reason: `version ${value.version} is newer than this program's ${SAVED_WALL_VERSION}` };
  }
  if (
    !isObject(value) ||
    typeof value.version !== "number" ||
    !Number.isInteger(value.version) ||
    value.version < OLDEST_READABLE_VERSION
  ) {
    return { ok: false, newer: false, reason: "no known version" };
  }
  const wall = readWall(value, value.version);
  return "error" in wall ? { ok: false, newer: false, reason: wall.error } : { ok: true, wall: wall.value };
}
