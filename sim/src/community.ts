// What chat looks like beyond Twitch's own emotes: Twitch's chat badges and the
// emote sets of the three community emote services (7TV, BetterTTV, FrankerFaceZ).
// Seeded per world, answered at each service's own paths and in its own shapes, with
// the images drawn on demand. One named channel, and every generated one, has no
// community emotes at all: all three services answer 404 for it, as they do for a
// channel that never signed up.

import type { IncomingMessage, ServerResponse } from "node:http";
import { send, sendJson } from "./http";
import { cachedImage } from "./imageCache";
import { Canvas, hueColor, type Rgba } from "./png";
import { createRng, hashText, type Rng } from "./rng";
import type { SimState } from "./state";
import type { SimAccount } from "./world";

export type CommunityService = "seventv" | "bttv" | "ffz";

export type CommunityEmote = {
  id: string;
  name: string;
  animated: boolean;
  /** 7TV only: drawn over the emote before it. */
  zeroWidth: boolean;
  /** Twice as wide as high, as many 7TV emotes are. */
  wide: boolean;
};

export type BadgeVersion = { id: string; title: string; uuid: string };
export type BadgeSet = { set_id: string; versions: BadgeVersion[] };

export type Community = {
  seventv: { global: CommunityEmote[]; channels: Map<string, CommunityEmote[]> };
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

// The global sets. Some names collide on purpose: with each other ("SharedName"
// in all three, "DuoName" in BetterTTV and FrankerFaceZ) and with Twitch's own
// global emote "GlowUp".
type Spec = [name: string, animated: boolean, zeroWidth?: boolean, wide?: boolean];
const SEVENTV_GLOBAL: Spec[] = [
  ["ChillFrog", false],
  ["HeadBop", true],
  ["GigaNod", false],
  ["WideWave", true, false, true],
  ["SharedName", false],
  ["SnowFall", true, true],
  ["PartyHat", false, true],
];
const BTTV_GLOBAL: Spec[] = [
  ["ShrugBro", false],
  ["SpinCat", true],
  ["CoolShades", false],
  ["SharedName", false],
  ["DuoName", false],
  ["GlowUp", false],
];
const FFZ_GLOBAL: Spec[] = [
  ["LurkBear", false],
  ["WaveFox", false],
  ["BounceBall", true],
  ["SharedName", false],
  ["DuoName", false],
];
const FFZ_EXTRA_GLOBAL: Spec[] = [["NotDefault", false]];

const SEVENTV_GLOBAL_SET_ID = "01HKQT8EWR000A4E8BCSX02TIT";
const FFZ_DEFAULT_SET = 3;
const FFZ_EXTRA_SET = 4330;

function emotePrefix(login: string): string {
  return login.replace(/[^a-z]/g, "").slice(0, 5) || "chan";
}

function emote(rng: Rng, service: CommunityService, [name, animated, zeroWidth = false, wide = false]: Spec): CommunityEmote {
  // 7TV and BetterTTV ids are 24 hex digits; FrankerFaceZ's are numbers.
  const id = service === "ffz" ? String(rng.int(100_000, 999_999)) : rng.hex(24);
  return { id, name, animated, zeroWidth, wide };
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

function channelBadges(channel: SimAccount): BadgeSet[] {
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
export function buildCommunity(seed: number, named: SimAccount[]): Community {
  const rng = createRng(hashText(`${seed}:community`));
  const images = new Map<string, CommunityEmote>();
  const make = (service: CommunityService, spec: Spec) => {
    const e = emote(rng, service, spec);
    images.set(`${service}:${e.id}`, e);
    return e;
  };
  const community: Community = {
    seventv: { global: SEVENTV_GLOBAL.map((s) => make("seventv", s)), channels: new Map() },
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
    community.seventv.channels.set(channel.id, [
      make("seventv", [`${p}Vibe`, true]),
      make("seventv", [`${p}Stare`, false]),
      make("seventv", [`${p}Wide`, false, false, true]),
      make("seventv", ["ChillFrog", false]),
      make("seventv", [`${p}Sparkle`, true, true]),
    ]);
    community.bttv.channels.set(channel.id, {
      channel: [make("bttv", [`${p}Pat`, false]), make("bttv", [`${p}Spin`, true])],
      shared: [make("bttv", ["GigaNod", false]), make("bttv", ["SaltyDance", true])],
    });
    community.ffz.channels.set(channel.id, [make("ffz", [`${p}Cozy`, false]), make("ffz", [`${p}Wiggle`, true])]);
  }
  return community;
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
    ...(community.seventv.channels.get(channelId) ?? []),
    ...community.seventv.global,
    ...(community.bttv.channels.get(channelId)?.channel ?? []),
    ...(community.bttv.channels.get(channelId)?.shared ?? []),
    ...community.bttv.global,
    ...(community.ffz.channels.get(channelId) ?? []),
    ...community.ffz.global,
  ];
  const result = {
    names: [...new Set(all.filter((e) => !e.zeroWidth).map((e) => e.name))],
    zeroWidth: [...new Set(all.filter((e) => e.zeroWidth).map((e) => e.name))],
  };
  cache.set(channelId, result);
  return result;
}

// ---- Answers, in each service's shape ----

const SEVENTV_SIZES = [1, 2, 3, 4];

function seventvEmote(hostBase: string, e: CommunityEmote, owner: SimAccount | null) {
  const height = 32;
  const width = e.wide ? 64 : 32;
  const files = SEVENTV_SIZES.flatMap((n) =>
    ["AVIF", "WEBP"].map((format) => {
      const ext = format.toLowerCase();
      return {
        name: `${n}x.${ext}`,
        static_name: `${n}x_static.${ext}`,
        width: width * n,
        height: height * n,
        frame_count: e.animated ? 4 : 1,
        size: 1000 * n,
        format,
      };
    }),
  );
  return {
    id: e.id,
    name: e.name,
    // ZeroWidth is bit 0 of the flags of an emote in a set.
    flags: e.zeroWidth ? 1 : 0,
    timestamp: 1_700_000_000_000,
    actor_id: null,
    data: {
      id: e.id,
      name: e.name,
      // The emote's own "zero-width recommended" flag is bit 8.
      flags: e.zeroWidth ? 256 : 0,
      lifecycle: 3,
      state: ["LISTED"],
      listed: true,
      animated: e.animated,
      owner: owner
        ? { id: `7tv-${owner.id}`, username: owner.login, display_name: owner.display_name, avatar_url: "", style: {}, roles: [] }
        : null,
      host: { url: `${hostBase}/7tv/emote/${e.id}`, files },
    },
  };
}

function seventvSet(hostBase: string, id: string, name: string, emotes: CommunityEmote[], owner: SimAccount | null) {
  return {
    id,
    name,
    flags: 0,
    tags: [],
    immutable: owner === null,
    privileged: owner === null,
    emotes: emotes.map((e) => seventvEmote(hostBase, e, owner)),
    emote_count: emotes.length,
    capacity: 1000,
    ...(owner ? { owner: { id: `7tv-${owner.id}`, username: owner.login, display_name: owner.display_name } } : {}),
  };
}

function bttvEmote(e: CommunityEmote) {
  return { id: e.id, code: e.name, imageType: e.animated ? "gif" : "png", animated: e.animated };
}

function ffzEmote(base: string, e: CommunityEmote, owner: SimAccount | null) {
  const urls = (animated: boolean) =>
    Object.fromEntries(["1", "2", "4"].map((s) => [s, `${base}/ffz/emote/${e.id}/${animated ? "animated/" : ""}${s}`]));
  return {
    id: Number(e.id),
    name: e.name,
    height: 28,
    width: 28,
    public: true,
    hidden: false,
    modifier: false,
    modifier_flags: 0,
    offset: null,
    margins: null,
    css: null,
    owner: owner
      ? { _id: Number(owner.id), name: owner.login, display_name: owner.display_name }
      : { _id: 1, name: "ffz", display_name: "FFZ" },
    artist: null,
    urls: urls(false),
    ...(e.animated ? { animated: urls(true) } : {}),
    status: 1,
    usage_count: 1,
    created_at: "2024-01-01T00:00:00.000Z",
    last_updated: "2024-01-01T00:00:00.000Z",
  };
}

function ffzSet(base: string, id: number, title: string, emotes: CommunityEmote[], owner: SimAccount | null) {
  return { id, _type: 1, icon: null, title, css: null, emoticons: emotes.map((e) => ffzEmote(base, e, owner)) };
}

// Each service's own answer for a channel it does not know.
const SEVENTV_NOT_FOUND = { status_code: 404, status: "Not Found", error: "user not found", error_code: 70442 };
const BTTV_NOT_FOUND = { message: "user not found" };
const FFZ_NOT_FOUND = { error: "Not Found", status: 404, message: "No such room" };

// ---- Drawing ----

const DARK: Rgba = [24, 24, 27, 255];
const WHITE: Rgba = [255, 255, 255, 255];

/** One frame of a community emote; each service has its own outline so a screenshot tells them apart. */
function drawFrame(service: CommunityService, e: CommunityEmote, height: number, frame: number): Canvas {
  const width = e.wide ? height * 2 : height;
  const c = new Canvas(width, height);
  const hue = hashText(`${service}:${e.id}`) + frame * 40;
  const r = height / 2;
  if (e.zeroWidth) {
    // Mostly transparent: a hat and a few sparkles drawn over the emote below.
    c.rect(Math.round(r * 0.55), Math.round(r * 0.1), Math.round(r * 0.9), Math.round(r * 0.45), hueColor(hue, 0.6));
    c.rect(
      Math.round(r * 0.35),
      Math.round(r * 0.5),
      Math.round(r * 1.3),
      Math.max(1, Math.round(r * 0.12)),
      hueColor(hue, 0.45),
    );
    for (let i = 0; i < 4; i++)
      c.ring(
        ((i * 7 + frame * 3) % 10) * (width / 10) + 1,
        ((i * 3 + frame * 5) % 10) * (height / 10) + 1,
        0,
        Math.max(1, r * 0.08),
        WHITE,
      );
    return c;
  }
  const fill = hueColor(hue, 0.6);
  if (service === "seventv") c.rect(1, 1, width - 2, height - 2, fill);
  else if (service === "bttv") c.ring(width / 2, r, 0, r - 1, fill);
  else {
    c.ring(width / 2, r, 0, r - 1, DARK);
    c.ring(width / 2, r, 0, r * 0.85, fill);
  }
  // The eyes look around in animated emotes.
  const look = [0, 0.08, 0, -0.08][frame % 4]! * r;
  const cx = width / 2;
  c.ring(cx - r * 0.32 + look, r * 0.75, 0, r * 0.13, DARK);
  c.ring(cx + r * 0.32 + look, r * 0.75, 0, r * 0.13, DARK);
  c.ring(cx, r * 1.05, r * 0.42, r * 0.56, DARK, (_x, y) => y > r * 1.1);
  return c;
}

function emotePng(service: CommunityService, e: CommunityEmote, height: number, animated: boolean): Buffer {
  return cachedImage(`${service}:${e.id}:${height}:${animated}`, () =>
    animated
      ? Canvas.toApng(
          [0, 1, 2, 3].map((f) => drawFrame(service, e, height, f)),
          150,
        )
      : drawFrame(service, e, height, 0).toPng(),
  );
}

function badgePng(uuid: string, size: number): Buffer {
  return cachedImage(`badge:${uuid}:${size}`, () => {
    const c = new Canvas(size, size);
    c.rect(0, 0, size, size, hueColor(hashText(uuid), 0.45));
    c.rect(Math.round(size * 0.25), Math.round(size * 0.4), Math.round(size * 0.5), Math.max(1, Math.round(size * 0.2)), WHITE);
    return c.toPng();
  });
}

// ---- Routes ----

const ROUTE = /^\/(v3\/|3\/cached\/|v1\/|7tv\/emote\/|emote\/|ffz\/emote\/|badges\/v1\/)/;

export function isCommunityPath(path: string): boolean {
  return ROUTE.test(path);
}

const png = (res: ServerResponse, body: Buffer) =>
  send(res, 200, body, "image/png", { "Cache-Control": "public, max-age=86400" });

export function handleCommunity(state: SimState, baseUrl: string, req: IncomingMessage, res: ServerResponse, url: URL): void {
  const path = url.pathname;
  const { world } = state;
  const community = world.community;
  const notFound = (body: unknown = { message: "Not Found" }) => sendJson(res, 404, body);
  if (req.method !== "GET" && req.method !== "HEAD") return sendJson(res, 405, { message: "Method Not Allowed" });
  // 7TV names its image host without a scheme ("//cdn.../emote/ID"); the page
  // resolves it against the API's own address.
  const hostBase = baseUrl.replace(/^https?:/, "");
  let m: RegExpExecArray | null;

  if (path === "/v3/emote-sets/global") {
    return sendJson(res, 200, seventvSet(hostBase, SEVENTV_GLOBAL_SET_ID, "Global Emotes", community.seventv.global, null));
  }
  if ((m = /^\/v3\/users\/twitch\/([^/]+)$/.exec(path))) {
    const owner = world.byId.get(m[1]!);
    const emotes = owner ? community.seventv.channels.get(owner.id) : undefined;
    if (!owner || !emotes) return notFound(SEVENTV_NOT_FOUND);
    const setId = `set-${owner.id}`;
    return sendJson(res, 200, {
      id: owner.id,
      platform: "TWITCH",
      username: owner.login,
      display_name: owner.display_name,
      linked_at: 1_700_000_000_000,
      emote_capacity: 1000,
      emote_set_id: setId,
      emote_set: seventvSet(hostBase, setId, `${owner.display_name}'s Emotes`, emotes, owner),
      user: {
        id: `7tv-${owner.id}`,
        username: owner.login,
        display_name: owner.display_name,
        created_at: 1_690_000_000_000,
        avatar_url: "",
        style: {},
        roles: [],
        connections: [],
      },
    });
  }
  if (path === "/3/cached/emotes/global") {
    return sendJson(
      res,
      200,
      community.bttv.global.map((e) => ({ ...bttvEmote(e), userId: "5561169bd6b9d206222a8c19", modifier: false })),
    );
  }
  if ((m = /^\/3\/cached\/users\/twitch\/([^/]+)$/.exec(path))) {
    const owner = world.byId.get(m[1]!);
    const sets = owner ? community.bttv.channels.get(owner.id) : undefined;
    if (!owner || !sets) return notFound(BTTV_NOT_FOUND);
    const sharer = world.channels[0]!;
    return sendJson(res, 200, {
      id: `bttv-${owner.id}`,
      bots: [],
      avatar: "",
      channelEmotes: sets.channel.map((e) => ({ ...bttvEmote(e), userId: `bttv-${owner.id}` })),
      sharedEmotes: sets.shared.map((e) => ({
        ...bttvEmote(e),
        user: { id: `bttv-${sharer.id}`, name: sharer.login, displayName: sharer.display_name, providerId: sharer.id },
      })),
    });
  }
  if (path === "/v1/set/global") {
    return sendJson(res, 200, {
      default_sets: [FFZ_DEFAULT_SET],
      sets: {
        [FFZ_DEFAULT_SET]: ffzSet(baseUrl, FFZ_DEFAULT_SET, "Global Emotes", community.ffz.global, null),
        [FFZ_EXTRA_SET]: ffzSet(baseUrl, FFZ_EXTRA_SET, "Event Emotes", community.ffz.extraGlobal, null),
      },
      users: { [FFZ_DEFAULT_SET]: [], [FFZ_EXTRA_SET]: [] },
    });
  }
  if ((m = /^\/v1\/room\/id\/([^/]+)$/.exec(path))) {
    const owner = world.byId.get(m[1]!);
    const emotes = owner ? community.ffz.channels.get(owner.id) : undefined;
    if (!owner || !emotes) return notFound(FFZ_NOT_FOUND);
    const setId = 500_000 + (Number(owner.id) % 100_000);
    return sendJson(res, 200, {
      room: {
        _id: setId,
        twitch_id: Number(owner.id),
        youtube_id: null,
        id: owner.login,
        is_group: false,
        display_name: owner.display_name,
        set: setId,
        moderator_badge: null,
        vip_badge: null,
        mod_urls: null,
        user_badges: {},
        user_badge_ids: {},
        css: null,
      },
      sets: { [setId]: ffzSet(baseUrl, setId, `${owner.display_name}'s Emotes`, emotes, owner) },
    });
  }

  if ((m = /^\/7tv\/emote\/([^/]+)\/([1-4])x(_static)?\.(webp|avif)$/.exec(path))) {
    const e = community.images.get(`seventv:${m[1]}`);
    if (!e) return notFound();
    return png(res, emotePng("seventv", e, 32 * Number(m[2]), e.animated && !m[3]));
  }
  if ((m = /^\/emote\/([^/]+)\/([1-3])x(?:\.webp)?$/.exec(path))) {
    const e = community.images.get(`bttv:${m[1]}`);
    if (!e) return notFound();
    return png(res, emotePng("bttv", e, 28 * Number(m[2]), e.animated));
  }
  if ((m = /^\/ffz\/emote\/([^/]+)\/(animated\/)?([124])$/.exec(path))) {
    const e = community.images.get(`ffz:${m[1]}`);
    if (!e || (m[2] && !e.animated)) return notFound();
    return png(res, emotePng("ffz", e, 28 * Number(m[3]), Boolean(m[2])));
  }
  if ((m = /^\/badges\/v1\/([0-9a-f-]{36})\/([123])$/.exec(path))) {
    return png(res, badgePng(m[1]!, 18 * Number(m[2])));
  }
  return notFound();
}
