// The three community emote services' answers turned into typed emotes, at the
// edge. Everything in these answers is outside input: a name is only ever drawn as
// text and matched whole against words, and an image address is kept only when it
// is http(s): on the configured hosts (BetterTTV) or on the host the answer names
// (7TV, FrankerFaceZ). Lists and names are bounded, so a hostile answer costs little.
import { isObject } from "../lib/json";
import { bttvCdnUrl } from "../lib/settings";

export type EmoteService = "seventv" | "bttv" | "ffz";

/** In the order in which they win a name that several of them use. */
export const EMOTE_SERVICES: readonly EmoteService[] = ["seventv", "bttv", "ffz"];

export const SERVICE_LABELS: Readonly<Record<EmoteService, string>> = {
  seventv: "7TV",
  bttv: "BetterTTV",
  ffz: "FrankerFaceZ",
};

export interface CommunityEmote {
  service: EmoteService;
  id: string;
  /** The word that stands for the emote in chat. */
  name: string;
  /** The 1x image. */
  src: string;
  /** "<1x> 1x, <2x> 2x", when a 2x image is known. */
  srcSet?: string;
  /** 7TV: drawn over the emote before it rather than after it. */
  zeroWidth: boolean;
}

/** Emotes read from one list; the rest of a longer list is ignored. */
export const MAX_EMOTES_PER_LIST = 5000;
/** The longest name any of the services allows is 100 characters. */
export const MAX_NAME_LENGTH = 100;
const MAX_URL_LENGTH = 2048;

function idText(value: unknown): string | null {
  if (typeof value === "string" && value.length > 0 && value.length <= MAX_NAME_LENGTH) return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return null;
}

/** A name that a whitespace-separated word can equal; anything else never matches. */
function emoteName(value: unknown): string | null {
  if (typeof value !== "string" || value.length === 0 || value.length > MAX_NAME_LENGTH) return null;
  return /\s/.test(value) ? null : value;
}

/**
 * An image address from an answer, resolved against the service's own address (7TV
 * and older FrankerFaceZ answers leave out the scheme), or null unless it is http(s).
 */
export function imageUrl(value: unknown, base: string): URL | null {
  if (typeof value !== "string" || value.length === 0 || value.length > MAX_URL_LENGTH) return null;
  let url: URL;
  try {
    url = new URL(value, base);
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url : null;
}

/** A source set of the two densities; left out when an address would break its syntax. */
export function densities(src: string, src2x: string | null): string | undefined {
  if (src2x === null || /[\s,]/.test(src) || /[\s,]/.test(src2x)) return undefined;
  return `${src} 1x, ${src2x} 2x`;
}

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value.slice(0, MAX_EMOTES_PER_LIST) : [];
}

// ---- 7TV ----

const SEVENTV_ZERO_WIDTH = 1;

function sevenTvEmote(raw: unknown, apiBase: string): CommunityEmote | null {
  if (!isObject(raw) || !isObject(raw.data) || !isObject(raw.data.host)) return null;
  const id = idText(raw.id);
  const name = emoteName(raw.name);
  const host = imageUrl(raw.data.host.url, apiBase);
  if (id === null || name === null || host === null) return null;
  const files = new Set(listOf(raw.data.host.files).map((file) => (isObject(file) ? file.name : null)));
  if (!files.has("1x.webp")) return null;
  // The file names are ours, appended to the host's path; the host's query and
  // fragment, if any, are dropped.
  const root = `${host.origin}${host.pathname.replace(/\/+$/, "")}`;
  const src = `${root}/1x.webp`;
  const flags = typeof raw.flags === "number" ? raw.flags : 0;
  return {
    service: "seventv",
    id,
    name,
    src,
    srcSet: densities(src, files.has("2x.webp") ? `${root}/2x.webp` : null),
    zeroWidth: (flags & SEVENTV_ZERO_WIDTH) !== 0,
  };
}

/** The emotes of a 7TV emote set (`GET /v3/emote-sets/global`). */
export function parseSevenTvSet(body: unknown, apiBase: string): CommunityEmote[] {
  if (!isObject(body)) return [];
  return listOf(body.emotes)
    .map((raw) => sevenTvEmote(raw, apiBase))
    .filter((emote): emote is CommunityEmote => emote !== null);
}

/** The emotes of a channel's 7TV user (`GET /v3/users/twitch/{id}`): its `emote_set`. */
export function parseSevenTvUser(body: unknown, apiBase: string): CommunityEmote[] {
  return isObject(body) ? parseSevenTvSet(body.emote_set, apiBase) : [];
}

// ---- BetterTTV ----

function bttvEmote(raw: unknown, cdnBase: string): CommunityEmote | null {
  if (!isObject(raw)) return null;
  const id = idText(raw.id);
  const name = emoteName(raw.code);
  if (id === null || name === null) return null;
  const image = (scale: string) => `${cdnBase}/emote/${encodeURIComponent(id)}/${scale}`;
  const src = image("1x");
  return { service: "bttv", id, name, src, srcSet: densities(src, image("2x")), zeroWidth: false };
}

/** BetterTTV's global emotes (`GET /3/cached/emotes/global`): a plain list. */
export function parseBttvGlobal(body: unknown, cdnBase: string = bttvCdnUrl): CommunityEmote[] {
  return listOf(body)
    .map((raw) => bttvEmote(raw, cdnBase))
    .filter((emote): emote is CommunityEmote => emote !== null);
}

/** A channel's BetterTTV emotes (`GET /3/cached/users/twitch/{id}`): its own, then those shared with it. */
export function parseBttvUser(body: unknown, cdnBase: string = bttvCdnUrl): CommunityEmote[] {
  if (!isObject(body)) return [];
  return [...listOf(body.channelEmotes), ...listOf(body.sharedEmotes)]
    .slice(0, MAX_EMOTES_PER_LIST)
    .map((raw) => bttvEmote(raw, cdnBase))
    .filter((emote): emote is CommunityEmote => emote !== null);
}

// ---- FrankerFaceZ ----

function ffzEmote(raw: unknown, apiBase: string): CommunityEmote | null {
  if (!isObject(raw)) return null;
  const id = idText(raw.id);
  const name = emoteName(raw.name);
  if (id === null || name === null) return null;
  // An animated emote lists its moving images apart from the still ones.
  const urls = isObject(raw.animated) ? raw.animated : isObject(raw.urls) ? raw.urls : null;
  if (urls === null) return null;
  const src = imageUrl(urls["1"], apiBase)?.href;
  if (!src) return null;
  const src2x = imageUrl(urls["2"], apiBase)?.href ?? null;
  return { service: "ffz", id, name, src, srcSet: densities(src, src2x), zeroWidth: false };
}

function ffzSets(sets: unknown, ids: unknown[] | null, apiBase: string): CommunityEmote[] {
  if (!isObject(sets)) return [];
  const chosen = ids === null ? Object.values(sets) : ids.map((id) => (idText(id) === null ? undefined : sets[String(id)]));
  const emotes: CommunityEmote[] = [];
  for (const set of chosen.slice(0, MAX_EMOTES_PER_LIST)) {
    if (!isObject(set)) continue;
    for (const raw of listOf(set.emoticons)) {
      if (emotes.length >= MAX_EMOTES_PER_LIST) return emotes;
      const emote = ffzEmote(raw, apiBase);
      if (emote) emotes.push(emote);
    }
  }
  return emotes;
}

/** FrankerFaceZ's global emotes (`GET /v1/set/global`): only the sets its `default_sets` names. */
export function parseFfzGlobal(body: unknown, apiBase: string): CommunityEmote[] {
  if (!isObject(body) || !Array.isArray(body.default_sets)) return [];
  return ffzSets(body.sets, body.default_sets, apiBase);
}

/** A channel's FrankerFaceZ emotes (`GET /v1/room/id/{id}`): every set of the room. */
export function parseFfzRoom(body: unknown, apiBase: string): CommunityEmote[] {
  return isObject(body) ? ffzSets(body.sets, null, apiBase) : [];
}
