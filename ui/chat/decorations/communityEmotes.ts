// The three community emote services' answers turned into typed emotes, at the
// edge. Everything in these answers is outside input: a name is only ever drawn as
// text and matched whole against words, and an image address is kept only when it
// is http(s): on the configured hosts (BetterTTV) or on the host the answer names
// (7TV, FrankerFaceZ). Lists and names are bounded, so a hostile answer costs little.
//
// The answers as the services send them now (docs/sim.md names the public sources):
// 7TV's user answer names its channel's set by `emote_set_id` and sends `emote_set:
// null`, so that set is a second load; 7TV marks zero-width in the set entry's flags
// or the emote's own, and flags emotes that are unlisted or not allowed on Twitch;
// BetterTTV's global overlay emotes are known by name only; FrankerFaceZ's modifier
// emotes go over the emote before them, and those flagged hidden are not drawn there.
import { isObject } from "../../lib/json";
import { bttvCdnUrl } from "../../lib/settings";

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
  /** An animated emote's still image, from the service's own still variant. */
  still?: { src: string; srcSet?: string };
  /**
   * Drawn over the emote before it rather than after it: 7TV's zero-width emotes,
   * BetterTTV's global overlays, FrankerFaceZ's modifiers. Without an emote before
   * it, it is drawn as an emote of its own.
   */
  zeroWidth: boolean;
  /** 7TV: not listed in the service's directory; shown only when the user asks for them. */
  unlisted?: true;
  /** FrankerFaceZ: a modifier whose effect is on the emote before it; not drawn there itself. */
  hiddenModifier?: true;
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

/** A set entry's flags: the emote is zero-width in this set. */
const SEVENTV_ACTIVE_ZERO_WIDTH = 1 << 0;
/** The emote's own flags: zero-width is recommended for it. */
const SEVENTV_EMOTE_ZERO_WIDTH = 1 << 8;
/** The emote's own flags: not allowed on Twitch. Such an emote is never shown. */
export const SEVENTV_TWITCH_DISALLOWED = 1 << 24;

const flagsOf = (value: unknown) => (typeof value === "number" && Number.isInteger(value) ? value : 0);

function sevenTvEmote(raw: unknown, apiBase: string): CommunityEmote | null {
  if (!isObject(raw) || !isObject(raw.data) || !isObject(raw.data.host)) return null;
  const data = raw.data;
  const emoteFlags = flagsOf(data.flags);
  if ((emoteFlags & SEVENTV_TWITCH_DISALLOWED) !== 0) return null;
  const id = idText(raw.id);
  const name = emoteName(raw.name);
  const host = imageUrl(raw.data.host.url, apiBase);
  if (id === null || name === null || host === null) return null;
  const fileList = listOf(raw.data.host.files).filter(isObject);
  const files = new Set(fileList.map((file) => file.name));
  if (!files.has("1x.webp")) return null;
  // A file's still variant is named by the answer; only a plain file name is taken.
  const stillOf = (name: string) => {
    const still = fileList.find((file) => file.name === name)?.static_name;
    return typeof still === "string" && /^[\w.-]+$/.test(still) && still !== name ? still : null;
  };
  // The file names are ours, appended to the host's path; the host's query and
  // fragment, if any, are dropped.
  const root = `${host.origin}${host.pathname.replace(/\/+$/, "")}`;
  const src = `${root}/1x.webp`;
  const emote: CommunityEmote = {
    service: "seventv",
    id,
    name,
    src,
    srcSet: densities(src, files.has("2x.webp") ? `${root}/2x.webp` : null),
    zeroWidth: (flagsOf(raw.flags) & SEVENTV_ACTIVE_ZERO_WIDTH) !== 0 || (emoteFlags & SEVENTV_EMOTE_ZERO_WIDTH) !== 0,
  };
  const still1x = data.animated === true ? stillOf("1x.webp") : null;
  if (still1x) {
    const still2x = stillOf("2x.webp");
    const src1 = `${root}/${still1x}`;
    emote.still = { src: src1, srcSet: densities(src1, still2x ? `${root}/${still2x}` : null) };
  }
  // Only an explicit false hides an emote: an answer without the field lists it.
  if (data.listed === false) emote.unlisted = true;
  return emote;
}

/** One entry of a 7TV set, as a set answer lists it and the EventAPI sends it (sevenTvEvents.ts). */
export const parseSevenTvActiveEmote: (raw: unknown, apiBase: string) => CommunityEmote | null = sevenTvEmote;

/** The emotes of a 7TV emote set (`GET /v3/emote-sets/{id}`, `global` among them). */
export function parseSevenTvSet(body: unknown, apiBase: string): CommunityEmote[] {
  if (!isObject(body)) return [];
  return listOf(body.emotes)
    .map((raw) => sevenTvEmote(raw, apiBase))
    .filter((emote): emote is CommunityEmote => emote !== null);
}

/** What a channel's 7TV user answer gives: the set's emotes where it embeds them, else the set's id to load. */
export type SevenTvUser = { kind: "emotes"; emotes: CommunityEmote[] } | { kind: "set"; setId: string } | { kind: "none" };

/** 7TV's set ids are ULIDs; anything much longer, or with other characters, is not one. */
const SET_ID = /^[0-9A-Za-z]{1,64}$/;

/** A channel's 7TV user (`GET /v3/users/twitch/{id}`): its active emote set, embedded or by id. */
export function parseSevenTvUser(body: unknown, apiBase: string): SevenTvUser {
  if (!isObject(body)) return { kind: "none" };
  if (isObject(body.emote_set) && Array.isArray(body.emote_set.emotes)) {
    return { kind: "emotes", emotes: parseSevenTvSet(body.emote_set, apiBase) };
  }
  const setId = body.emote_set_id;
  if (typeof setId === "string" && SET_ID.test(setId)) return { kind: "set", setId };
  return { kind: "none" };
}

// ---- BetterTTV ----

/**
 * BetterTTV's global emotes that its own client draws over the emote before them. The
 * answer marks nothing (their `modifier` is false); the names are fixed in the
 * service's clients, and hold only for the global list.
 */
export const BTTV_GLOBAL_OVERLAYS: ReadonlySet<string> = new Set([
  "SoSnowy",
  "IceCold",
  "SantaHat",
  "TopHat",
  "ReinDeer",
  "CandyCane",
  "cvMask",
  "cvHazmat",
]);

function bttvEmote(raw: unknown, cdnBase: string, overlays: ReadonlySet<string> | null): CommunityEmote | null {
  if (!isObject(raw)) return null;
  const id = idText(raw.id);
  const name = emoteName(raw.code);
  if (id === null || name === null) return null;
  const image = (scale: string) => `${cdnBase}/emote/${encodeURIComponent(id)}/${scale}`;
  const src = image("1x");
  const emote: CommunityEmote = {
    service: "bttv",
    id,
    name,
    src,
    srcSet: densities(src, image("2x")),
    zeroWidth: overlays?.has(name) ?? false,
  };
  if (raw.animated === true) {
    const still = image("static/1x.webp");
    emote.still = { src: still, srcSet: densities(still, image("static/2x.webp")) };
  }
  return emote;
}

/** BetterTTV's global emotes (`GET /3/cached/emotes/global`): a plain list. */
export function parseBttvGlobal(body: unknown, cdnBase: string = bttvCdnUrl): CommunityEmote[] {
  return listOf(body)
    .map((raw) => bttvEmote(raw, cdnBase, BTTV_GLOBAL_OVERLAYS))
    .filter((emote): emote is CommunityEmote => emote !== null);
}

/** A channel's BetterTTV emotes (`GET /3/cached/users/twitch/{id}`): its own, then those shared with it. */
export function parseBttvUser(body: unknown, cdnBase: string = bttvCdnUrl): CommunityEmote[] {
  if (!isObject(body)) return [];
  return [...listOf(body.channelEmotes), ...listOf(body.sharedEmotes)]
    .slice(0, MAX_EMOTES_PER_LIST)
    .map((raw) => bttvEmote(raw, cdnBase, null))
    .filter((emote): emote is CommunityEmote => emote !== null);
}

// ---- FrankerFaceZ ----

/** `modifier_flags` bit 0: the modifier's effect is on its target; it is not drawn itself. */
const FFZ_MODIFIER_HIDDEN = 1 << 0;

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
  const modifier = raw.modifier === true;
  const emote: CommunityEmote = { service: "ffz", id, name, src, srcSet: densities(src, src2x), zeroWidth: modifier };
  const stillSrc = urls !== raw.urls && isObject(raw.urls) ? imageUrl(raw.urls["1"], apiBase)?.href : undefined;
  if (stillSrc && isObject(raw.urls)) {
    emote.still = { src: stillSrc, srcSet: densities(stillSrc, imageUrl(raw.urls["2"], apiBase)?.href ?? null) };
  }
  if (modifier && (flagsOf(raw.modifier_flags) & FFZ_MODIFIER_HIDDEN) !== 0) emote.hiddenModifier = true;
  return emote;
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

// ---- Where each service keeps its sets ----

export interface EmoteHosts {
  sevenTv: string;
  bttv: string;
  bttvCdn: string;
  ffz: string;
}

/**
 * What a channel's answer gives: its emotes, or (7TV) the address of the set that
 * holds them, one more load away, with that answer's parser.
 */
export type ChannelEmoteAnswer =
  | { kind: "emotes"; emotes: CommunityEmote[] }
  /** `setId`: 7TV's id of the set, whose live changes can be followed. */
  | { kind: "next"; url: string; parse: (body: unknown) => CommunityEmote[]; setId?: string };

export interface EmoteSource {
  globalUrl(hosts: EmoteHosts): string;
  parseGlobal(body: unknown, hosts: EmoteHosts): CommunityEmote[];
  channelUrl(hosts: EmoteHosts, channelId: string): string;
  parseChannel(body: unknown, hosts: EmoteHosts): ChannelEmoteAnswer;
}

const emotesOf = (emotes: CommunityEmote[]): ChannelEmoteAnswer => ({ kind: "emotes", emotes });

/** Each service's global and channel addresses with the parsers of their answers. */
export const EMOTE_SOURCES: Readonly<Record<EmoteService, EmoteSource>> = {
  seventv: {
    globalUrl: (hosts) => `${hosts.sevenTv}/v3/emote-sets/global`,
    parseGlobal: (body, hosts) => parseSevenTvSet(body, hosts.sevenTv),
    channelUrl: (hosts, channelId) => `${hosts.sevenTv}/v3/users/twitch/${encodeURIComponent(channelId)}`,
    parseChannel: (body, hosts) => {
      const user = parseSevenTvUser(body, hosts.sevenTv);
      if (user.kind === "emotes") return emotesOf(user.emotes);
      if (user.kind === "none") return emotesOf([]);
      return {
        kind: "next",
        url: `${hosts.sevenTv}/v3/emote-sets/${encodeURIComponent(user.setId)}`,
        parse: (set) => parseSevenTvSet(set, hosts.sevenTv),
        setId: user.setId,
      };
    },
  },
  bttv: {
    globalUrl: (hosts) => `${hosts.bttv}/3/cached/emotes/global`,
    parseGlobal: (body, hosts) => parseBttvGlobal(body, hosts.bttvCdn),
    channelUrl: (hosts, channelId) => `${hosts.bttv}/3/cached/users/twitch/${encodeURIComponent(channelId)}`,
    parseChannel: (body, hosts) => emotesOf(parseBttvUser(body, hosts.bttvCdn)),
  },
  ffz: {
    globalUrl: (hosts) => `${hosts.ffz}/v1/set/global`,
    parseGlobal: (body, hosts) => parseFfzGlobal(body, hosts.ffz),
    channelUrl: (hosts, channelId) => `${hosts.ffz}/v1/room/id/${encodeURIComponent(channelId)}`,
    parseChannel: (body, hosts) => emotesOf(parseFfzRoom(body, hosts.ffz)),
  },
};
