// Twitch's cheermotes (`GET /helix/bits/cheermotes?broadcaster_id=`: the global ones
// and the channel's own) turned into images by prefix and tier, at the edge. A cheer
// such as "Cheer100" is drawn with the image of the highest tier its bits reach, and
// the bits in that tier's colour.
import { isObject, scalarText } from "../../lib/json";
import { densities, imageUrl } from "./communityEmotes";

export interface CheerTier {
  minBits: number;
  /** The tier's colour, "#rrggbb". */
  color: string;
  src: string;
  srcSet?: string;
  /** The tier's still image, drawn when emotes do not move. */
  still?: { src: string; srcSet?: string };
}

/** Each prefix's tiers (lower case), lowest first. */
export type CheermoteMap = ReadonlyMap<string, readonly CheerTier[]>;

/** More cheermotes and tiers than any answer holds; a longer one is cut there. */
const MAX_CHEERMOTES = 200;
const MAX_TIERS = 10;
const MAX_BITS = 10_000_000;
const PREFIX = /^[a-z0-9_-]{1,32}$/;
const COLOR = /^#[0-9a-f]{6}$/i;
/** Twitch's grey for the lowest tier, for a tier whose colour is unreadable. */
const FALLBACK_COLOR = "#979797";

function image(set: unknown): { src: string; srcSet?: string } | null {
  if (!isObject(set)) return null;
  const src = imageUrl(set["1"], "invalid:")?.href;
  if (!src) return null;
  const src2x = imageUrl(set["2"], "invalid:")?.href ?? null;
  return { src, srcSet: densities(src, src2x) };
}

function parseTier(raw: unknown): CheerTier | null {
  if (!isObject(raw)) return null;
  const minBits = raw.min_bits;
  if (typeof minBits !== "number" || !Number.isInteger(minBits) || minBits < 1 || minBits > MAX_BITS) return null;
  // The dark theme's images: the page is dark.
  const dark = isObject(raw.images) && isObject(raw.images.dark) ? raw.images.dark : null;
  const animated = image(dark?.animated);
  const still = image(dark?.static);
  const moving = animated ?? still;
  if (moving === null) return null;
  const color = scalarText(raw.color);
  return { minBits, color: COLOR.test(color) ? color : FALLBACK_COLOR, ...moving, ...(still ? { still } : {}) };
}

/** Reads a cheermotes answer's `data`; null when the answer has none. */
export function parseCheermotes(body: unknown): Map<string, CheerTier[]> | null {
  if (!isObject(body) || !Array.isArray(body.data)) return null;
  const cheermotes = new Map<string, CheerTier[]>();
  for (const raw of body.data.slice(0, MAX_CHEERMOTES)) {
    if (!isObject(raw) || !Array.isArray(raw.tiers)) continue;
    const prefix = scalarText(raw.prefix).toLowerCase();
    if (!PREFIX.test(prefix) || cheermotes.has(prefix)) continue;
    const tiers = raw.tiers
      .slice(0, MAX_TIERS)
      .map(parseTier)
      .filter((tier): tier is CheerTier => tier !== null)
      .sort((a, b) => a.minBits - b.minBits);
    if (tiers.length > 0) cheermotes.set(prefix, tiers);
  }
  return cheermotes;
}

/** The tier a cheer of `bits` is drawn with: the highest it reaches, or null below the lowest. */
export function cheerTier(tiers: readonly CheerTier[], bits: number): CheerTier | null {
  let found: CheerTier | null = null;
  for (const tier of tiers) if (tier.minBits <= bits) found = tier;
  return found;
}
