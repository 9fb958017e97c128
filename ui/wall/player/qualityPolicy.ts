// Which rendition each tile's player should play. Twitch's players start at Auto
// and climb to the source on a good line whatever their size, and nine 1080p60
// decoders are more than a two-core machine can run; so by default each player gets
// the smallest rendition that covers what it shows. Pure rules: the tile measures,
// the player host carries the choice to the player.
import { isObject } from "../../lib/json";

/** The group Twitch's player calls "Auto", and answers while it rules. */
export const AUTO_GROUP = "auto";
/** The broadcaster's own stream, passed through. */
export const SOURCE_GROUP = "chunked";

/** "Fit to tile" (the default) or "Source everywhere". */
export type QualityMode = "fit" | "source";
export const QUALITY_MODES: Readonly<Record<QualityMode, string>> = { fit: "Fit to tile", source: "Source everywhere" };

/**
 * A muted tile plays at most this many lines by default: it is watched out of the
 * corner of an eye, and 480p costs a fifth of the source's decoding.
 */
export const DEFAULT_MUTED_CAP_HEIGHT = 480;

/** One rendition the player offers, as read from `getQualities()`. */
export interface OfferedQuality {
  name: string;
  group: string;
  width: number;
  height: number;
  framerate: number;
}

/**
 * The renditions in a `getQualities()` answer, lowest first. Auto and audio-only
 * entries are left out (they are no rendition to pick by size), and so is anything
 * without a name, a group and a height: the answer comes from the player's frame.
 */
export function parseQualities(value: unknown): OfferedQuality[] {
  if (!Array.isArray(value)) return [];
  const out: OfferedQuality[] = [];
  for (const item of value.slice(0, 32)) {
    if (!isObject(item)) continue;
    const { name, group, width, height, framerate } = item;
    if (typeof name !== "string" || typeof group !== "string" || group === "" || group.length > 64) continue;
    if (group === AUTO_GROUP || group === "audio_only") continue;
    if (typeof height !== "number" || !Number.isFinite(height) || height <= 0) continue;
    out.push({
      name: name.slice(0, 64),
      group,
      width: typeof width === "number" && Number.isFinite(width) ? width : 0,
      height,
      framerate: typeof framerate === "number" && Number.isFinite(framerate) ? framerate : 0,
    });
  }
  return out.sort((a, b) => a.height - b.height || a.framerate - b.framerate);
}

export interface QualityInputs {
  /** Lowest first, from `parseQualities`. */
  offered: readonly OfferedQuality[];
  mode: QualityMode;
  /** The player's laid-out height in CSS pixels; null until measured. */
  displayHeight: number | null;
  devicePixelRatio: number;
  /** The tile plays with sound. */
  audible: boolean;
  /** The tile is the large one of the focus arrangement, or fills the window. */
  emphasised: boolean;
  /** Muted, unemphasised tiles play at most this many lines. */
  mutedCapHeight: number;
  /** The user's own choice for this channel (a group, or "auto"), if any. */
  pinned: string | null;
}

/**
 * The group to ask the player for, or null to leave it as it is (nothing offered
 * yet, or the size not measured yet).
 */
export function chooseQuality(inputs: QualityInputs): string | null {
  const { offered, mode, pinned } = inputs;
  if (pinned === AUTO_GROUP) return AUTO_GROUP;
  if (pinned !== null && offered.some((q) => q.group === pinned)) return pinned;
  if (offered.length === 0) return null;
  const source = offered.find((q) => q.group === SOURCE_GROUP) ?? offered[offered.length - 1]!;
  if (mode === "source") return source.group;
  if (inputs.displayHeight === null || !(inputs.displayHeight > 0)) return null;

  const high = inputs.audible || inputs.emphasised;
  // A muted tile never plays the source, whatever its size or cap (or a source no
  // taller than a transcode): the source is the broadcaster's own bitrate, often at
  // 60 frames a second, for a picture watched out of the corner of an eye.
  const transcodes = offered.filter((q) => q !== source);
  const candidates = high || transcodes.length === 0 ? offered : transcodes;
  // At one height the audible tile takes the higher frame rate, a muted one the lower.
  const atHeight = (height: number) => {
    const same = candidates.filter((q) => q.height === height);
    return high ? same[same.length - 1]! : same[0]!;
  };
  const needed = inputs.displayHeight * Math.max(1, inputs.devicePixelRatio || 1);
  const covering = candidates.find((q) => q.height >= needed);
  let height = covering ? covering.height : candidates[candidates.length - 1]!.height;
  if (!high && height > inputs.mutedCapHeight) {
    const underCap = candidates.filter((q) => q.height <= inputs.mutedCapHeight);
    height = underCap.length > 0 ? underCap[underCap.length - 1]!.height : candidates[0]!.height;
  }
  return atHeight(height).group;
}
