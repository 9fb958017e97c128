// The stream set as plain data and pure transitions. The provider owns the side
// effects (ids, the audio unlock, console warnings); everything here can be
// exercised without React.
import { QUALITY_GROUP } from "../lib/playerProtocol";
import type { Channel } from "../lib/types";

export type LayoutKey = "1" | "1x2" | "2x2" | "2x3" | "3x3";

export interface LayoutPreset {
  layout: LayoutKey;
  columns: number;
  rows: number;
  maxStreams: number;
  label: string;
}

export interface StreamEntry {
  id: string;
  channel: Channel;
  isActive: boolean;
}

export const LAYOUT_PRESETS: Readonly<Record<LayoutKey, LayoutPreset>> = {
  "1": { layout: "1", columns: 1, rows: 1, maxStreams: 1, label: "Single" },
  "1x2": { layout: "1x2", columns: 1, rows: 2, maxStreams: 2, label: "1x2" },
  "2x2": { layout: "2x2", columns: 2, rows: 2, maxStreams: 4, label: "2x2" },
  "2x3": { layout: "2x3", columns: 2, rows: 3, maxStreams: 6, label: "2x3" },
  "3x3": { layout: "3x3", columns: 3, rows: 3, maxStreams: 9, label: "3x3" },
};

/** The order in which the grid grows when streams are added and shrinks when they go. */
export const LAYOUT_ORDER: readonly LayoutKey[] = ["1", "1x2", "2x2", "2x3", "3x3"];

/**
 * The hard ceiling on open streams. It is checked before the preset table so the
 * limit holds even if the presets change; today it equals the largest preset.
 */
export const MAX_STREAMS = 9;

export const WARN_MAX_STREAMS = "Maximum streams reached";
export const WARN_DUPLICATE = "Channel already in grid";
export const WARN_NO_LARGER_LAYOUT = "No larger layout available";

/**
 * How the wall is drawn: the preset grid, or the active stream large with the
 * others in a strip beside it.
 */
export type Arrangement = "grid" | "focus";

export interface StreamSetState {
  layout: LayoutKey;
  /** Open entries in order of addition, never in grid order. */
  streams: StreamEntry[];
  activeStreamId: string | null;
  /**
   * Entries that play with sound, in the order they joined it. The active entry is
   * always among them; the others were added beside it
   * (Ctrl+click) and keep their own volumes. Empty only with no entries.
   */
  audibleIds: readonly string[];
  /** Grid position of each entry, 0-based. */
  streamOrder: Readonly<Record<string, number>>;
  arrangement: Arrangement;
  /** Entries whose tile shows video only. Their chat keeps running out of sight. */
  hiddenChats: Readonly<Record<string, true>>;
  /**
   * Player volume (0 to 1) by channel id, not entry id, so that a channel closed and
   * opened again, or restored at the next start, plays at the volume it was left at.
   * Least recently set first. A Map, because a plain object lists integer-like keys
   * (every Twitch id) first and in numeric order, whatever order they were set in.
   */
  volumes: ReadonlyMap<string, number>;
  /** The entry whose tile fills the window, if any. */
  fullTileId: string | null;
  /**
   * The quality the user pinned, as the player's group ("720p60", "auto"), by
   * channel id like the volumes; channels without one follow the wall's policy.
   */
  pinnedQualities: Readonly<Record<string, string>>;
}

export const EMPTY_STREAM_SET: StreamSetState = {
  layout: "1",
  streams: [],
  activeStreamId: null,
  audibleIds: [],
  streamOrder: {},
  arrangement: "grid",
  hiddenChats: {},
  volumes: new Map(),
  fullTileId: null,
  pinnedQualities: {},
};

/** Volumes of this many channels are remembered; the longest untouched go first. */
export const REMEMBERED_VOLUMES = 50;

export function nextLayout(layout: LayoutKey): LayoutKey | null {
  const index = LAYOUT_ORDER.indexOf(layout);
  return index >= 0 && index + 1 < LAYOUT_ORDER.length ? LAYOUT_ORDER[index + 1] : null;
}

export function smallestLayoutFor(count: number): LayoutKey {
  return LAYOUT_ORDER.find((key) => LAYOUT_PRESETS[key].maxStreams >= count) ?? "3x3";
}

function hasOrder(state: StreamSetState, id: string): boolean {
  return Object.prototype.hasOwnProperty.call(state.streamOrder, id);
}

export function getStreamOrder(state: StreamSetState, id: string): number {
  return hasOrder(state, id) ? state.streamOrder[id] : 0;
}

export function isAtMaxCapacity(state: StreamSetState): boolean {
  return state.streams.length >= MAX_STREAMS;
}

export type AddOutcome = { ok: true; layout: LayoutKey } | { ok: false; warning: string };

/**
 * Decides whether a channel may be added and which layout the set will have
 * afterwards. Kept apart from `addEntry` so the caller can warn, or play the
 * unlock sound, exactly once per user action.
 */
export function checkAdd(state: StreamSetState, channel: Channel): AddOutcome {
  const count = state.streams.length;
  if (count >= MAX_STREAMS) return { ok: false, warning: WARN_MAX_STREAMS };
  if (state.streams.some((entry) => entry.channel.id === channel.id)) {
    return { ok: false, warning: WARN_DUPLICATE };
  }
  if (count >= LAYOUT_PRESETS[state.layout].maxStreams) {
    const grown = nextLayout(state.layout);
    if (grown === null) return { ok: false, warning: WARN_NO_LARGER_LAYOUT };
    return { ok: true, layout: grown };
  }
  return { ok: true, layout: state.layout };
}

/** Appends a new entry with the given id; a refused add leaves the state as it was. */
export function addEntry(state: StreamSetState, channel: Channel, id: string): StreamSetState {
  const outcome = checkAdd(state, channel);
  if (!outcome.ok) return state;
  const count = state.streams.length;
  const first = count === 0;
  return {
    ...state,
    layout: outcome.layout,
    streams: [...state.streams, { id, channel, isActive: first }],
    activeStreamId: first ? id : state.activeStreamId,
    audibleIds: first ? [id] : state.audibleIds,
    streamOrder: { ...state.streamOrder, [id]: count },
  };
}

function withActiveFlags(streams: StreamEntry[], activeId: string | null): StreamEntry[] {
  return streams.map((entry) =>
    entry.isActive === (entry.id === activeId) ? entry : { ...entry, isActive: entry.id === activeId },
  );
}

export function removeEntry(state: StreamSetState, id: string): StreamSetState {
  if (!state.streams.some((entry) => entry.id === id)) return state;
  const removedAt = hasOrder(state, id) ? state.streamOrder[id] : null;
  const streamOrder: Record<string, number> = {};
  for (const [key, value] of Object.entries(state.streamOrder)) {
    if (key === id) continue;
    streamOrder[key] = removedAt !== null && value > removedAt ? value - 1 : value;
  }
  const remaining = state.streams.filter((entry) => entry.id !== id);
  const { [id]: _gone, ...hiddenChats } = state.hiddenChats;
  return {
    ...state,
    ...soundAfter(state, remaining),
    hiddenChats,
    fullTileId: state.fullTileId === id ? null : state.fullTileId,
    layout: smallestLayoutFor(remaining.length),
    streamOrder,
  };
}

/**
 * The sound once only `remaining` are open: the audible ones that stay keep it; a
 * closed active entry hands its place to the next audible one, or, when it was
 * the only one, to the first entry left. The flags follow the active id, so
 * nothing can read a stale one.
 */
function soundAfter(
  state: StreamSetState,
  remaining: StreamEntry[],
): Pick<StreamSetState, "streams" | "activeStreamId" | "audibleIds"> {
  const open = new Set(remaining.map((entry) => entry.id));
  let audibleIds = state.audibleIds.filter((id) => open.has(id));
  let activeStreamId = state.activeStreamId !== null && open.has(state.activeStreamId) ? state.activeStreamId : null;
  if (activeStreamId === null) activeStreamId = audibleIds[0] ?? remaining[0]?.id ?? null;
  if (activeStreamId !== null && !audibleIds.includes(activeStreamId)) audibleIds = [activeStreamId, ...audibleIds];
  return { streams: withActiveFlags(remaining, activeStreamId), activeStreamId, audibleIds };
}

/**
 * A channel dropped onto a tile takes its place: a new entry (id `newId`) at the
 * same grid position, with the old one's part in the wall (active, audible, full,
 * chat hidden). The new id makes the old tile's player and chat go, with their
 * subscriptions. A channel already on the wall is refused, as an add would be.
 */
export function replaceEntry(state: StreamSetState, id: string, channel: Channel, newId: string): StreamSetState {
  if (!isOpen(state, id) || isOpen(state, newId)) return state;
  if (state.streams.some((entry) => entry.channel.id === channel.id)) return state;
  const swap = (x: string) => (x === id ? newId : x);
  const { [id]: position, ...otherOrders } = state.streamOrder;
  const { [id]: hidden, ...otherHidden } = state.hiddenChats;
  return {
    ...state,
    streams: state.streams.map((entry) => (entry.id === id ? { id: newId, channel, isActive: entry.isActive } : entry)),
    activeStreamId: state.activeStreamId === null ? null : swap(state.activeStreamId),
    audibleIds: state.audibleIds.map(swap),
    streamOrder: { ...otherOrders, [newId]: position },
    hiddenChats: hidden ? { ...otherHidden, [newId]: true } : otherHidden,
    fullTileId: state.fullTileId === null ? null : swap(state.fullTileId),
  };
}

/** Moves the sound to one entry: every other tile goes quiet (a click, the keys 1–9, "Solo"). */
export function activateEntry(state: StreamSetState, id: string): StreamSetState {
  if (!isOpen(state, id)) return state;
  return { ...state, activeStreamId: id, audibleIds: [id], streams: withActiveFlags(state.streams, id) };
}

export function isAudible(state: StreamSetState, id: string): boolean {
  return state.audibleIds.includes(id);
}

/**
 * Ctrl+click: a quiet entry joins the sound beside the others; an audible one leaves
 * it, unless it is the last one (there is always something to hear). When the
 * active entry leaves, the longest audible one left takes its place.
 */
export function toggleAudible(state: StreamSetState, id: string): StreamSetState {
  if (!isOpen(state, id)) return state;
  if (!isAudible(state, id)) return { ...state, audibleIds: [...state.audibleIds, id] };
  const audibleIds = state.audibleIds.filter((other) => other !== id);
  if (audibleIds.length === 0) return state;
  const activeStreamId = state.activeStreamId === id ? audibleIds[0] : state.activeStreamId;
  return { ...state, audibleIds, activeStreamId, streams: withActiveFlags(state.streams, activeStreamId) };
}

export function swapEntries(state: StreamSetState, idA: string, idB: string): StreamSetState {
  if (idA === idB || !hasOrder(state, idA) || !hasOrder(state, idB)) return state;
  return {
    ...state,
    streamOrder: {
      ...state.streamOrder,
      [idA]: state.streamOrder[idB],
      [idB]: state.streamOrder[idA],
    },
  };
}

/**
 * Forces a layout. Entries beyond its capacity (latest added first) are dropped;
 * the kept entries are renumbered 0..k-1 in their current grid order so the
 * order values stay a dense range and no tile points past the grid.
 */
export function applyLayout(state: StreamSetState, layout: LayoutKey): StreamSetState {
  const capacity = LAYOUT_PRESETS[layout].maxStreams;
  if (state.streams.length <= capacity) return { ...state, layout };
  const kept = state.streams.slice(0, capacity);
  const byGrid = [...kept].sort((a, b) => getStreamOrder(state, a.id) - getStreamOrder(state, b.id));
  const streamOrder: Record<string, number> = {};
  byGrid.forEach((entry, index) => {
    streamOrder[entry.id] = index;
  });
  const isKept = (id: string) => Object.prototype.hasOwnProperty.call(streamOrder, id);
  return {
    ...state,
    layout,
    ...soundAfter(state, kept),
    streamOrder,
    hiddenChats: Object.fromEntries(
      Object.keys(state.hiddenChats)
        .filter(isKept)
        .map((id) => [id, true as const]),
    ),
    fullTileId: state.fullTileId !== null && isKept(state.fullTileId) ? state.fullTileId : null,
  };
}

function isOpen(state: StreamSetState, id: string): boolean {
  return state.streams.some((entry) => entry.id === id);
}

export function setArrangement(state: StreamSetState, arrangement: Arrangement): StreamSetState {
  return state.arrangement === arrangement ? state : { ...state, arrangement };
}

export function isChatHidden(state: StreamSetState, id: string): boolean {
  return Object.prototype.hasOwnProperty.call(state.hiddenChats, id);
}

export function setChatHidden(state: StreamSetState, id: string, hidden: boolean): StreamSetState {
  if (!isOpen(state, id) || isChatHidden(state, id) === hidden) return state;
  const { [id]: _shown, ...others } = state.hiddenChats;
  return { ...state, hiddenChats: hidden ? { ...others, [id]: true } : others };
}

/** True when there are tiles and every one of them shows video only. */
export function allChatsHidden(state: StreamSetState): boolean {
  return state.streams.length > 0 && state.streams.every((entry) => isChatHidden(state, entry.id));
}

export function setAllChatsHidden(state: StreamSetState, hidden: boolean): StreamSetState {
  const hiddenChats: Record<string, true> = {};
  if (hidden) for (const entry of state.streams) hiddenChats[entry.id] = true;
  return { ...state, hiddenChats };
}

/** Clamps to 0..1; the channel becomes the most recently set, so it is the last to be forgotten. */
export function setVolume(state: StreamSetState, channelId: string, volume: number): StreamSetState {
  if (!Number.isFinite(volume)) return state;
  const clamped = Math.min(1, Math.max(0, volume));
  const volumes = new Map(state.volumes);
  volumes.delete(channelId);
  volumes.set(channelId, clamped);
  for (const oldest of volumes.keys()) {
    if (volumes.size <= REMEMBERED_VOLUMES) break;
    volumes.delete(oldest);
  }
  return { ...state, volumes };
}

// A quality group as Twitch's player names them; anything else is not pinned.
export { QUALITY_GROUP };

/** Pins a channel's quality (null unpins it); the longest untouched pins go first, as volumes do. */
export function setPinnedQuality(state: StreamSetState, channelId: string, group: string | null): StreamSetState {
  if (group !== null && !QUALITY_GROUP.test(group)) return state;
  const { [channelId]: _old, ...others } = state.pinnedQualities;
  if (group === null) return _old === undefined ? state : { ...state, pinnedQualities: others };
  const entries = [...Object.entries(others), [channelId, group] as const];
  return { ...state, pinnedQualities: Object.fromEntries(entries.slice(-REMEMBERED_VOLUMES)) };
}

export function setFullTile(state: StreamSetState, id: string | null): StreamSetState {
  if (id !== null && !isOpen(state, id)) return state;
  return state.fullTileId === id ? state : { ...state, fullTileId: id };
}

/** Entry ids by ascending grid position; equal positions keep order of addition. */
export function sortedStreamIds(state: StreamSetState): string[] {
  return state.streams
    .map((entry, index) => ({ id: entry.id, index, order: getStreamOrder(state, entry.id) }))
    .sort((a, b) => a.order - b.order || a.index - b.index)
    .map((item) => item.id);
}

/**
 * A WAV file with no samples. Playing it inside the user's click counts as a
 * user-started playback, which lets the players that follow be unmuted.
 */
export const SILENT_WAV_URI = "data:audio/wav;base64,UklGRiQAAABXQVZFZm10IBAAAAABAAEARKwAAIhYAQACABAAZGF0YQAAAAA=";

export function unlockAudio(): void {
  try {
    const audio = new Audio(SILENT_WAV_URI);
    audio.volume = 0;
    const played = audio.play();
    // A refused playback is expected without a recent gesture; it changes nothing.
    if (played && typeof played.catch === "function") played.catch(() => {});
  } catch {
    // Engines without audio support: the stream is added all the same.
  }
}
