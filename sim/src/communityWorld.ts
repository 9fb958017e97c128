// What chat looks like beyond Twitch's own emotes, as data: Twitch's chat badges and
// the emote sets of the three community emote services (7TV, BetterTTV,
// FrankerFaceZ), seeded per world. The answers' shapes live in communityAnswers.ts,
// the images in communityImages.ts, the routes in communityRoutes.ts. This module
// knows nothing of the world's own types, so the world can build it without a circle.
//
// One named channel, and every generated one, has no community emotes at all: all
// three services answer 404 for it, as they do for a channel that never signed up.

import { createRng, hashText, type Rng } from "./rng";

export type CommunityService = "seventv" | "bttv" | "ffz";

/** What the community side needs to know of a channel. */
export type CommunityOwner = { id: string; login: string; display_name: string };

export type CommunityEmote = {
  id: string;
  name: string;
  animated: boolean;
  /** Twice as wide as high, as many 7TV emotes are. */
  wide: boolean;
  /**
   * Drawn over the emote before it. 7TV says so in two places, the set entry's
   * flags (bit 0) and the emote's own (bit 8, "recommended"); `zeroWidthFlag` says
   * which this emote carries. BetterTTV's global overlays are known by name only.
   * FrankerFaceZ's are modifier emotes.
   */
  zeroWidth: boolean;
  zeroWidthFlag: "set" | "emote" | "both" | null;
  /** 7TV: not listed in the service's public directory (`data.listed` false). */
  unlisted: boolean;
  /** 7TV: flagged as not allowed on Twitch (`data.flags` bit 24). */
  twitchDisallowed: boolean;
  /** FrankerFaceZ: a modifier emote; "hidden" ones carry `modifier_flags` bit 0. */
  modifier: "overlay" | "hidden" | null;
};

export type BadgeVersion = { id: string; title: string; uuid: string };
export type BadgeSet = { set_id: string; versions: BadgeVersion[] };

export type SevenTvSet = { id: string; name: string; owner: CommunityOwner | null; emotes: CommunityEmote[] };

export type Community = {
  seventv: {
    global: SevenTvSet;
    /** A channel's set by the channel's Twitch id. */
    channels: Map<string, SevenTvSet>;
    /** Every set by its id, as `GET /v3/emote-sets/{id}` finds them. */
    sets: Map<string, SevenTvSet>;
  };
  bttv: { global: CommunityEmote[]; channels: Map<string, { channel: CommunityEmote[]; shared: CommunityEmote[] }> };
  ffz: {
    /** The sets named by `default_sets`. */
    global: CommunityEmote[];
    /** A set the global answer lists without naming it a default one. */
    extraGlobal: CommunityEmote[];
    channels: Map<string, CommunityEmote[]>;
  };
  badges: { global: BadgeSet[]; channels: Map<string, BadgeSet[]> };
  /** Every community emote by service and id, for the image routes. */
  images: Map<string, CommunityEmote>;
};

/** The named channel whose community emotes all three services know nothing of. */
export const NO_COMMUNITY_LOGIN = "tidecaller";

/** The emote names BetterTTV's own client draws over the emote before them (its global overlays). */
export const BTTV_OVERLAY_NAMES = new Set([
  "SoSnowy",
  "IceCold",
  "SantaHat",
  "TopHat",
  "ReinDeer",
  "CandyCane",
  "cvMask",
  "cvHazmat",
]);

type Spec = {
  name: string;
  animated?: boolean;
  wide?: boolean;
  zeroWidthFlag?: "set" | "emote" | "both";
  unlisted?: boolean;
  twitchDisallowed?: boolean;
  modifier?: "overlay" | "hidden";
};

// The global sets. Some names collide on purpose: with each other ("SharedName"
// in all three, "DuoName" in BetterTTV and FrankerFaceZ) and with Twitch's own
// global emote "GlowUp". 7TV's two zero-width emotes carry one flag each, so a client
// that reads only one of them misses the other.
const SEVENTV_GLOBAL: Spec[] = [
  { name: "ChillFrog" },
  { name: "HeadBop", animated: true },
  { name: "GigaNod" },
  { name: "WideWave", animated: true, wide: true },
  { name: "SharedName" },
  { name: "SnowFall", animated: true, zeroWidthFlag: "set" },
  { name: "PartyHat", zeroWidthFlag: "emote" },
  { name: "QuietGem", unlisted: true },
  { name: "NotForTwitch", twitchDisallowed: true },
];
const BTTV_GLOBAL: Spec[] = [
  { name: "ShrugBro" },
  { name: "SpinCat", animated: true },
  { name: "CoolShades" },
  { name: "SharedName" },
  { name: "DuoName" },
  { name: "GlowUp" },
  { name: "SoSnowy", animated: true },
  { name: "cvHazmat" },
];
const FFZ_GLOBAL: Spec[] = [
  { name: "LurkBear" },
  { name: "WaveFox" },
  { name: "BounceBall", animated: true },
  { name: "SharedName" },
  { name: "DuoName" },
  { name: "ffzCap", modifier: "overlay" },
  { name: "ffzFlip", modifier: "hidden" },
];
const FFZ_EXTRA_GLOBAL: Spec[] = [{ name: "NotDefault" }];

const SEVENTV_GLOBAL_SET_ID = "01HKQT8EWR000A4E8BCSX02TIT";

function emotePrefix(login: string): string {
  return login.replace(/[^a-z]/g, "").slice(0, 5) || "chan";
}

/** 7TV's ids are ULIDs: 26 characters of Crockford's base 32. */
function ulid(rng: Rng): string {
  const alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  let id = "01H";
  while (id.length < 26) id += alphabet[rng.int(0, alphabet.length - 1)];
  return id;
}

function emote(rng: Rng, service: CommunityService, spec: Spec): CommunityEmote {
  // 7TV's ids are ULIDs, BetterTTV's 24 hex digits, FrankerFaceZ's numbers.
  const id = service === "ffz" ? String(rng.int(100_000, 999_999)) : service === "seventv" ? ulid(rng) : rng.hex(24);
  const bttvOverlay = service === "bttv" && BTTV_OVERLAY_NAMES.has(spec.name);
  return {
    id,
    name: spec.name,
    animated: spec.animated ?? false,
    wide: spec.wide ?? false,
    zeroWidth: spec.zeroWidthFlag !== undefined || bttvOverlay || spec.modifier === "overlay",
    zeroWidthFlag: spec.zeroWidthFlag ?? null,
    unlisted: spec.unlisted ?? false,
    twitchDisallowed: spec.twitchDisallowed ?? false,
    modifier: spec.modifier ?? null,
  };
}

function badgeUuid(key: string): string {
  const rng = createRng(hashText(`badge:${key}`));
  return [rng.hex(8), rng.hex(4), `4${rng.hex(3)}`, `a${rng.hex(3)}`, rng.hex(12)].join("-");
}

const SUB_MONTHS = [0, 3, 6, 9, 12, 24, 36, 48];
const BITS = [1, 100, 1000, 5000, 10000];

function globalBadges(): BadgeSet[] {
  const one = (set_id: string, title: string): BadgeSet => ({
    set_id,
    versions: [{ id: "1", title, uuid: badgeUuid(`global:${set_id}:1`) }],
  });
  return [
    one("broadcaster", "Broadcaster"),
    one("moderator", "Moderator"),
    one("vip", "VIP"),
    one("premium", "Prime Gaming"),
    one("partner", "Verified"),
    one("staff", "Staff"),
    {
      set_id: "subscriber",
      versions: SUB_MONTHS.map((m) => ({ id: String(m), title: "Subscriber", uuid: badgeUuid(`global:subscriber:${m}`) })),
    },
    {
      set_id: "bits",
      versions: BITS.map((b) => ({ id: String(b), title: `cheer ${b}`, uuid: badgeUuid(`global:bits:${b}`) })),
    },
  ];
}

function channelBadges(channel: CommunityOwner): BadgeSet[] {
  const months = (m: number) => (m === 0 ? "Subscriber" : m < 12 ? `${m}-Month Subscriber` : `${m / 12}-Year Subscriber`);
  return [
    {
      set_id: "subscriber",
      versions: SUB_MONTHS.map((m) => ({ id: String(m), title: months(m), uuid: badgeUuid(`${channel.id}:subscriber:${m}`) })),
    },
    {
      set_id: "bits",
      versions: [1000, 5000].map((b) => ({ id: String(b), title: `cheer ${b}`, uuid: badgeUuid(`${channel.id}:bits:${b}`) })),
    },
  ];
}

/** Builds the community side of a world from its seed; draws nothing from the world's own generator. */
export function buildCommunity(seed: number, named: readonly CommunityOwner[]): Community {
  const rng = createRng(hashText(`${seed}:community`));
  const images = new Map<string, CommunityEmote>();
  const make = (service: CommunityService, spec: Spec) => {
    const e = emote(rng, service, spec);
    images.set(`${service}:${e.id}`, e);
    return e;
  };
  const seventvGlobal: SevenTvSet = {
    id: SEVENTV_GLOBAL_SET_ID,
    name: "Global Emotes",
    owner: null,
    emotes: SEVENTV_GLOBAL.map((s) => make("seventv", s)),
  };
  const community: Community = {
    seventv: { global: seventvGlobal, channels: new Map(), sets: new Map([[seventvGlobal.id, seventvGlobal]]) },
    bttv: { global: BTTV_GLOBAL.map((s) => make("bttv", s)), channels: new Map() },
    ffz: {
      global: FFZ_GLOBAL.map((s) => make("ffz", s)),
      extraGlobal: FFZ_EXTRA_GLOBAL.map((s) => make("ffz", s)),
      channels: new Map(),
    },
    badges: { global: globalBadges(), channels: new Map() },
    images,
  };
  for (const channel of named) {
    community.badges.channels.set(channel.id, channelBadges(channel));
    if (channel.login === NO_COMMUNITY_LOGIN) continue;
    const p = emotePrefix(channel.login);
    // "ChillFrog" here shadows the 7TV global of that name; "GigaNod" as a
    // BetterTTV channel emote shadows the 7TV global one (channel sets come first).
    const set: SevenTvSet = {
      id: ulid(rng),
      name: `${channel.display_name}'s Emotes`,
      owner: channel,
      emotes: [
        make("seventv", { name: `${p}Vibe`, animated: true }),
        make("seventv", { name: `${p}Stare` }),
        make("seventv", { name: `${p}Wide`, wide: true }),
        make("seventv", { name: "ChillFrog" }),
        make("seventv", { name: `${p}Sparkle`, animated: true, zeroWidthFlag: "both" }),
        make("seventv", { name: `${p}Secret`, unlisted: true }),
      ],
    };
    community.seventv.channels.set(channel.id, set);
    community.seventv.sets.set(set.id, set);
    community.bttv.channels.set(channel.id, {
      channel: [make("bttv", { name: `${p}Pat` }), make("bttv", { name: `${p}Spin`, animated: true })],
      shared: [make("bttv", { name: "GigaNod" }), make("bttv", { name: "SaltyDance", animated: true })],
    });
    community.ffz.channels.set(channel.id, [
      make("ffz", { name: `${p}Cozy` }),
      make("ffz", { name: `${p}Wiggle`, animated: true }),
    ]);
  }
  return community;
}

/** Drawn as an emote by every client: listed, allowed on Twitch, not a hidden modifier. */
function plainlyShown(e: CommunityEmote): boolean {
  return !e.unlisted && !e.twitchDisallowed && e.modifier !== "hidden";
}

const namesByChannel = new WeakMap<Community, Map<string, { names: string[]; zeroWidth: string[] }>>();

/** Every community emote name a chatter may use in a channel, for the chat generator. */
export function communityNamesIn(community: Community, channelId: string): { names: string[]; zeroWidth: string[] } {
  let cache = namesByChannel.get(community);
  if (!cache) {
    cache = new Map();
    namesByChannel.set(community, cache);
  }
  const known = cache.get(channelId);
  if (known) return known;
  const all = [
    ...(community.seventv.channels.get(channelId)?.emotes ?? []),
    ...community.seventv.global.emotes,
    ...(community.bttv.channels.get(channelId)?.channel ?? []),
    ...(community.bttv.channels.get(channelId)?.shared ?? []),
    ...community.bttv.global,
    ...(community.ffz.channels.get(channelId) ?? []),
    ...community.ffz.global,
  ].filter(plainlyShown);
  const result = {
    names: [...new Set(all.filter((e) => !e.zeroWidth).map((e) => e.name))],
    zeroWidth: [...new Set(all.filter((e) => e.zeroWidth).map((e) => e.name))],
  };
  cache.set(channelId, result);
  return result;
}

/**
 * A 7TV emote put in a channel's set after the world was built (the control API's
 * live changes); its image is drawn as any other, and the chat generator may use it.
 */
export function addSevenTvEmote(community: Community, set: SevenTvSet, name: string): CommunityEmote {
  const rng = createRng(hashText(`${set.id}:${name}:${set.emotes.length}:${Date.now()}`));
  const e = emote(rng, "seventv", { name });
  community.images.set(`seventv:${e.id}`, e);
  set.emotes.push(e);
  namesByChannel.delete(community);
  return e;
}

/** After a set changed in place: the chat generator reads the names again. */
export function forgetCommunityNames(community: Community): void {
  namesByChannel.delete(community);
}
