// Twitch's chat badges (`GET /helix/chat/badges/global` and `GET
// /helix/chat/badges?broadcaster_id=`) turned into images by set and version, at
// the edge. Titles are drawn as text only; image addresses must be http(s).
import { isObject } from "../../lib/json";
import { densities, imageUrl } from "./communityEmotes";

export interface BadgeImage {
  /** The badge's name, shown as its tooltip. */
  title: string;
  src: string;
  srcSet?: string;
}

/** Badge images by `badgeKey(set_id, id)`. */
export type BadgeMap = ReadonlyMap<string, BadgeImage>;

/** More badge versions than any answer holds; a longer answer is cut there. */
const MAX_BADGES = 5000;
const MAX_TITLE_LENGTH = 200;

export function badgeKey(setId: string, id: string): string {
  // A set id never holds a line break, so the two parts cannot run together.
  return `${setId}\n${id}`;
}

/** Reads a badge answer's `data`; null when the answer has none. */
export function parseBadgeSets(body: unknown): Map<string, BadgeImage> | null {
  if (!isObject(body) || !Array.isArray(body.data)) return null;
  const badges = new Map<string, BadgeImage>();
  for (const set of body.data) {
    if (!isObject(set) || typeof set.set_id !== "string" || !Array.isArray(set.versions)) continue;
    for (const version of set.versions) {
      if (badges.size >= MAX_BADGES) return badges;
      if (!isObject(version) || typeof version.id !== "string") continue;
      // The answer's addresses are absolute; nothing to resolve them against.
      const src = imageUrl(version.image_url_1x, "invalid:")?.href;
      if (!src) continue;
      const src2x = imageUrl(version.image_url_2x, "invalid:")?.href ?? null;
      const title = typeof version.title === "string" && version.title.length > 0 ? version.title : set.set_id;
      badges.set(badgeKey(set.set_id, version.id), {
        title: title.slice(0, MAX_TITLE_LENGTH),
        src,
        srcSet: densities(src, src2x),
      });
    }
  }
  return badges;
}
