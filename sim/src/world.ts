// The simulated world: accounts, channels, follows, emotes and chatters, all
// derived from one seed so that tests and demos see the same data every run.

import { buildCommunity, type Community } from "./communityWorld";
import { createRng, type Rng } from "./rng";

export type EmoteType =
  "globals" | "smilies" | "subscriptions" | "bitstier" | "follower" | "hypetrain" | "channelpoints" | "limitedtime" | "prime";

export type SimEmote = {
  id: string;
  name: string;
  /** "static" always; "animated" too for animated emotes. */
  format: string[];
  emote_type: EmoteType;
  emote_set_id: string;
  /** "0" for emotes that belong to no channel. */
  owner_id: string;
  /** Subscription tier ("1000", "2000", "3000") or "" for other kinds. */
  tier: string;
};

export type AccountKind = "user" | "channel" | "chatter";

export type SimAccount = {
  kind: AccountKind;
  id: string;
  login: string;
  display_name: string;
  broadcaster_type: "" | "affiliate" | "partner";
  description: string;
  created_at: string;
  view_count: number;
  /** Chat name colour; "" for accounts that never picked one. */
  color: string;
  /** True for accounts that kept the default profile picture. */
  default_picture: boolean;
  // Channel side (every account is a channel on the service).
  game_id: string;
  game_name: string;
  title: string;
  tags: string[];
  language: string;
  is_live: boolean;
  is_mature: boolean;
  viewer_count: number;
  started_at: string;
  stream_id: string;
  follower_total: number;
  /** Seconds between two messages of one chatter; 0 means slow mode is off. */
  slow_mode: number;
  /** The channel's other chat modes, as Helix's chat settings name them. */
  emote_mode: boolean;
  /** Minutes a follower must have followed to talk; null: followers-only mode is off. */
  follower_mode_duration: number | null;
  subscriber_mode: boolean;
  emotes: SimEmote[];
};

export type Follow = { broadcaster_id: string; followed_at: string };

export type World = {
  seed: number;
  /** Primary signed-in user first, the second user next. */
  users: SimAccount[];
  /** The named channels first, then the generated ones. */
  channels: SimAccount[];
  chatters: SimAccount[];
  byId: Map<string, SimAccount>;
  byLogin: Map<string, SimAccount>;
  follows: Map<string, Follow[]>;
  globalEmotes: SimEmote[];
  /** Emotes each user may use, keyed by user id. */
  userEmotes: Map<string, SimEmote[]>;
  /** Chat badges and the community emote services' sets. */
  community: Community;
};

// Number of channels that exist beyond the named ones. The primary user follows
// 150 live channels (so followed streams page as 100 + 50), which needs more
// live channels than the hand-named set offers.
const GENERATED_CHANNELS = 160;
const GENERATED_OFFLINE = 20;
const CHATTER_COUNT = 60;
/** How many live channels the primary user follows. */
export const PRIMARY_LIVE_FOLLOWS = 150;

const NAMED: Array<[login: string, display: string]> = [
  ["emberfalls", "EmberFalls"],
  ["pixelharbor", "PixelHarbor"],
  ["quietstorm_tv", "QuietStorm_TV"],
  ["lunarbyte", "LunarByte"],
  ["copperkettle", "CopperKettle"],
  ["nightowlplays", "NightOwlPlays"],
  ["velvetracer", "VelvetRacer"],
  ["driftwoodgames", "DriftwoodGames"],
  ["saltandsignal", "SaltAndSignal"],
  ["tidecaller", "Tidecaller"],
  ["mapleforge", "MapleForge"],
  ["orbitcafe", "OrbitCafe"],
  ["glasswing", "Glasswing"],
  ["frostlineftw", "FrostlineFTW"],
  ["hollowoak", "HollowOak"],
  ["sunnysidecode", "SunnySideCode"],
  ["rustybanjo", "RustyBanjo"],
  ["cobaltcrow", "CobaltCrow"],
  ["paperlantern", "PaperLantern"],
  ["midnightmarmot", "MidnightMarmot"],
  ["brightmeadow", "BrightMeadow"],
  ["stonefruitlive", "StonefruitLive"],
  ["kestrelkid", "KestrelKid"],
  ["echoplains", "EchoPlains"],
  ["foxgloveart", "FoxgloveArt"],
  ["zephyrzone", "ZephyrZone"],
  ["inkwellstudio", "InkwellStudio"],
  ["thunderpaws", "ThunderPaws"],
  ["marblearcade", "MarbleArcade"],
  ["willowwisp", "WillowWisp"],
  ["cinderblock_rae", "CinderBlock_Rae"],
  ["wavetopia", "Wavetopia"],
  ["granitegamer", "GraniteGamer"],
  ["lilypadlive", "LilypadLive"],
  ["starboard_sam", "Starboard_Sam"],
  ["moonrakerx", "MoonrakerX"],
  ["bramblebyte", "BrambleByte"],
  ["quartzquill", "QuartzQuill"],
  // A display name in another script than its login, as the service allows.
  ["hanabi_kaze", "花火風"],
  ["citrusvolt", "CitrusVolt"],
];
/** Named channels 30..39 are offline at start. */
const NAMED_LIVE = 30;

const GAMES: Array<[id: string, name: string]> = [
  ["509658", "Just Chatting"],
  ["1469308723", "Software and Game Development"],
  ["509660", "Art"],
  ["26936", "Music"],
  ["770001", "Speedrun Valley"],
  ["770002", "Starfield Drifters"],
  ["770003", "Block Builders"],
  ["770004", "Cozy Farm Life"],
  ["743", "Chess"],
  ["770005", "Retro Racing 64"],
  ["770006", "Dungeon Depths"],
  ["770007", "Ocean Sailor"],
];

// Word lists, packed by hand for the formatter to leave alone.
// prettier-ignore
const TITLE_OPENERS = ["Chill", "Late night", "Sunday", "First try at", "Road to 100%:", "Learning", "Cozy", "Ranked", "Marathon:", "Viewer games and"];
// prettier-ignore
const TITLE_TOPICS = ["speedruns", "building a base", "drawing requests", "new patch day", "any% attempts", "coding a game engine", "music and chat", "the hardest level", "farming", "blind playthrough"];
const TITLE_TAILS = ["", " !discord", " | come hang out", " (day 12)", " - no commentary", " !socials"];
// prettier-ignore
const TAGS = ["English", "Chill", "Cozy", "Speedrun", "Competitive", "Creative", "NoBackseating", "Funny", "Educational", "Relaxing"];
const LANGUAGES = ["en", "en", "en", "en", "de", "ja", "es", "fr"];
// prettier-ignore
const COLORS = ["#FF0000", "#0000FF", "#008000", "#B22222", "#FF7F50", "#9ACD32", "#FF4500", "#2E8B57", "#DAA520", "#D2691E", "#5F9EA0", "#1E90FF", "#FF69B4", "#8A2BE2", "#00FF7F"];
// prettier-ignore
const CHATTER_WORDS = ["amber", "basil", "cedar", "delta", "ember", "fable", "gully", "harbor", "iris", "juniper", "kite", "lumen", "mango", "nimbus", "onyx", "pebble", "quill", "raven", "sable", "thistle", "umber", "violet", "wren", "yarrow", "zinnia"];

const GLOBAL_EMOTE_NAMES: Array<[name: string, animated: boolean]> = [
  ["GlowUp", false],
  ["HypeLlama", true],
  ["SaltyFish", false],
  ["CozyTea", false],
  ["BigBrainMove", false],
  ["PixelHeart", true],
  ["WaveHello", false],
  ["FacepalmFred", false],
  ["ClapClapClap", true],
  ["SleepyCat", false],
  ["RocketGo", false],
  ["PopcornTime", false],
  ["GGWP", false],
  ["NotLikeThis2", false],
];
const SMILIES = [":)", ":(", "<3", ":D"];

function isoSeconds(ms: number): string {
  // The service writes these times without fractional seconds.
  return new Date(Math.floor(ms / 1000) * 1000).toISOString().replace(".000Z", "Z");
}

function emotePrefix(login: string): string {
  return login.replace(/[^a-z]/g, "").slice(0, 5) || "chan";
}

function makeAccount(rng: Rng, kind: AccountKind, id: string, login: string, display: string, now: number): SimAccount {
  const [game_id, game_name] = rng.pick(GAMES);
  const tail = rng.pick(TITLE_TAILS);
  return {
    kind,
    id,
    login,
    display_name: display,
    broadcaster_type: kind === "chatter" ? "" : rng.pick(["", "affiliate", "affiliate", "partner"] as const),
    description: kind === "chatter" ? "" : `Welcome to ${display}'s channel.`,
    created_at: isoSeconds(now - rng.int(200, 4000) * 86_400_000),
    view_count: 0,
    color: rng.chance(0.15) ? "" : rng.pick(COLORS),
    default_picture: rng.chance(0.1),
    game_id,
    game_name,
    title: `${rng.pick(TITLE_OPENERS)} ${rng.pick(TITLE_TOPICS)}${tail}`,
    tags: [rng.pick(TAGS), rng.pick(TAGS)].filter((t, i, all) => all.indexOf(t) === i),
    language: rng.pick(LANGUAGES),
    is_live: false,
    is_mature: rng.chance(0.1),
    viewer_count: 0,
    started_at: "",
    stream_id: "",
    follower_total: kind === "chatter" ? rng.int(0, 40) : Math.floor(Math.exp(rng.next() * Math.log(2_500_000))),
    slow_mode: 0,
    emote_mode: false,
    follower_mode_duration: null,
    subscriber_mode: false,
    emotes: [],
  };
}

/** Puts a channel on air with a seeded viewer count and start time. */
export function goLive(account: SimAccount, rng: Rng, now: number): void {
  account.is_live = true;
  if (account.viewer_count <= 0) account.viewer_count = Math.max(1, Math.floor(Math.exp(rng.next() * Math.log(90_000))));
  account.started_at = isoSeconds(now - rng.int(5 * 60, 10 * 3600) * 1000);
  account.stream_id = String(rng.int(40_000_000_000, 49_999_999_999));
}

export function goOffline(account: SimAccount): void {
  account.is_live = false;
  account.viewer_count = 0;
  account.started_at = "";
  account.stream_id = "";
}

function channelEmotes(rng: Rng, owner: SimAccount): SimEmote[] {
  const prefix = emotePrefix(owner.login);
  const set = (n: number) => String(300_000_000 + (Number(owner.id) % 1_000_000) * 10 + n);
  const make = (suffix: string, emote_type: EmoteType, tier: string, setNo: number): SimEmote => ({
    id: `emotesv2_${rng.hex(32)}`,
    name: `${prefix}${suffix}`,
    format: rng.chance(0.2) ? ["static", "animated"] : ["static"],
    emote_type,
    emote_set_id: set(setNo),
    owner_id: owner.id,
    tier,
  });
  return [
    make("Hype", "subscriptions", "1000", 1),
    make("Love", "subscriptions", "1000", 1),
    make("Gg", "subscriptions", "2000", 2),
    make("Crown", "subscriptions", "3000", 3),
    make("Wave", "follower", "", 4),
    make("Bits", "bitstier", "", 5),
  ];
}

export function buildWorld(seed: number, now = Date.now()): World {
  const rng = createRng(seed);
  let idCounter = 0;
  // Ids are numeric texts, spaced so that the random part never collides.
  const nextId = () => String(41_000_000 + idCounter++ * 7919 + rng.int(0, 7000));

  const users = [
    makeAccount(rng, "user", nextId(), "quietlantern", "QuietLantern", now),
    makeAccount(rng, "user", nextId(), "mossyharbor", "MossyHarbor", now),
  ];
  users[0]!.default_picture = false;
  users[1]!.default_picture = false;
  users[0]!.broadcaster_type = "affiliate";

  const named = NAMED.map(([login, display]) => makeAccount(rng, "channel", nextId(), login, display, now));
  named.forEach((c, i) => {
    c.default_picture = false;
    if (i < NAMED_LIVE) goLive(c, rng, now);
  });
  // One live named channel plays no category, which the page shows as "Just Chatting".
  named[7]!.game_id = "";
  named[7]!.game_name = "";

  const generated: SimAccount[] = [];
  for (let i = 0; i < GENERATED_CHANNELS; i++) {
    const login = `${rng.pick(CHATTER_WORDS)}${rng.pick(CHATTER_WORDS)}_${String(i + 1).padStart(3, "0")}`;
    const display = login.charAt(0).toUpperCase() + login.slice(1);
    const c = makeAccount(rng, "channel", nextId(), login, display, now);
    if (i < GENERATED_CHANNELS - GENERATED_OFFLINE) goLive(c, rng, now);
    generated.push(c);
  }
  // Two followed streams share a viewer count, so that ordering ties can be tested.
  generated[10]!.viewer_count = generated[11]!.viewer_count;

  const chatters: SimAccount[] = [];
  const chatterLogins = new Set<string>();
  while (chatters.length < CHATTER_COUNT) {
    const login = `${rng.pick(CHATTER_WORDS)}_${rng.pick(CHATTER_WORDS)}${rng.int(1, 99)}`;
    if (chatterLogins.has(login)) continue;
    chatterLogins.add(login);
    const display = rng.chance(0.5) ? login : login.charAt(0).toUpperCase() + login.slice(1);
    chatters.push(makeAccount(rng, "chatter", nextId(), login, display, now));
  }

  const channels = [...named, ...generated];
  for (const c of [...users, ...named]) c.emotes = channelEmotes(rng, c);

  const follows = new Map<string, Follow[]>();
  const followedAt = () => isoSeconds(now - rng.int(1, 1500) * 86_400_000);
  const liveNamed = named.filter((c) => c.is_live);
  const liveGenerated = generated.filter((c) => c.is_live);
  const primaryLive = [...liveNamed.slice(0, 20), ...liveGenerated.slice(0, PRIMARY_LIVE_FOLLOWS - 20)];
  const primaryOffline = [...named.filter((c) => !c.is_live).slice(0, 4), ...generated.filter((c) => !c.is_live).slice(0, 10)];
  follows.set(
    users[0]!.id,
    [...primaryLive, ...primaryOffline].map((c) => ({ broadcaster_id: c.id, followed_at: followedAt() })),
  );
  follows.set(
    users[1]!.id,
    [...liveNamed.slice(20, 25), ...named.filter((c) => !c.is_live).slice(4, 6)].map((c) => ({
      broadcaster_id: c.id,
      followed_at: followedAt(),
    })),
  );

  const globalEmotes: SimEmote[] = [
    ...SMILIES.map((name, i) => ({
      id: String(1 + i),
      name,
      format: ["static"],
      emote_type: "smilies" as const,
      emote_set_id: "0",
      owner_id: "0",
      tier: "",
    })),
    ...GLOBAL_EMOTE_NAMES.map(([name, animated], i) => ({
      id: String(300_100 + i * 37),
      name,
      format: animated ? ["static", "animated"] : ["static"],
      emote_type: "globals" as const,
      emote_set_id: "0",
      owner_id: "0",
      tier: "",
    })),
  ];

  const special = (name: string, emote_type: EmoteType, setId: string): SimEmote => ({
    id: `emotesv2_${rng.hex(32)}`,
    name,
    format: ["static"],
    emote_type,
    emote_set_id: setId,
    owner_id: "0",
    tier: "",
  });
  const hypeTrain = [special("TrainRide", "hypetrain", "1234001"), special("TrainToot", "hypetrain", "1234001")];
  const extras = [special("PrimeSpark", "prime", "457"), special("LimitedLeaf", "limitedtime", "1234002")];

  const userEmotes = new Map<string, SimEmote[]>();
  const primary = users[0]!;
  const subscribedTo = named.slice(0, 4);
  const followerOf = named.slice(0, 8);
  userEmotes.set(primary.id, [
    ...globalEmotes,
    ...primary.emotes.filter((e) => e.emote_type === "subscriptions"),
    ...subscribedTo.flatMap((c) => c.emotes.filter((e) => e.emote_type === "subscriptions")),
    ...followerOf.flatMap((c) => c.emotes.filter((e) => e.emote_type === "follower")),
    ...named.slice(0, 2).flatMap((c) => c.emotes.filter((e) => e.emote_type === "bitstier")),
    ...hypeTrain,
    ...extras,
  ]);
  userEmotes.set(users[1]!.id, [...globalEmotes, ...named[5]!.emotes.filter((e) => e.emote_type === "subscriptions")]);

  const byId = new Map<string, SimAccount>();
  const byLogin = new Map<string, SimAccount>();
  for (const a of [...users, ...channels, ...chatters]) {
    byId.set(a.id, a);
    byLogin.set(a.login, a);
  }
  const community = buildCommunity(seed, named);
  return { seed, users, channels, chatters, byId, byLogin, follows, globalEmotes, userEmotes, community };
}

/** Live streams followed by a user, most watched first, as the service orders them. */
export function liveFollowed(world: World, userId: string): SimAccount[] {
  const list = (world.follows.get(userId) ?? [])
    .map((f) => world.byId.get(f.broadcaster_id))
    .filter((c): c is SimAccount => c !== undefined && c.is_live);
  // Array.prototype.sort is stable, so equal counts keep the follow order.
  return list.sort((a, b) => b.viewer_count - a.viewer_count);
}

/** Every emote a chatter may show in a channel: the globals and that channel's own. */
export function emotesUsableIn(world: World, channel: SimAccount): SimEmote[] {
  return [...world.globalEmotes, ...channel.emotes];
}

const emoteIndexes = new WeakMap<World, Map<string, SimEmote>>();

/**
 * Gives a user `count` more subscriber emotes (the control API's, for users with
 * thousands of emotes): their images are drawn like any other emote's.
 */
export function addUserEmotes(world: World, userId: string, count: number): number {
  const list = world.userEmotes.get(userId) ?? [];
  world.userEmotes.set(userId, list);
  const start = list.length;
  for (let i = 0; i < count; i++) {
    const n = start + i;
    list.push({
      id: `emotesv2_bulk${userId}x${n}`,
      name: `bulk${n}`,
      format: ["static"],
      emote_type: "subscriptions",
      emote_set_id: `bulk${Math.floor(n / 50)}`,
      owner_id: "0",
      tier: "1000",
    });
  }
  emoteIndexes.delete(world);
  return list.length;
}

export function findEmote(world: World, id: string): SimEmote | undefined {
  let index = emoteIndexes.get(world);
  if (!index) {
    index = new Map();
    for (const e of world.globalEmotes) index.set(e.id, e);
    for (const list of world.userEmotes.values()) for (const e of list) index.set(e.id, e);
    for (const a of [...world.users, ...world.channels]) for (const e of a.emotes) index.set(e.id, e);
    emoteIndexes.set(world, index);
  }
  return index.get(id);
}
