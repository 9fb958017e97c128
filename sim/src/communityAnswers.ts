// The community emote services' answers, each in its service's own shape (see
// docs/sim.md for the public sources of each field).

import type { CommunityEmote, CommunityOwner, SevenTvSet } from "./communityWorld";

// ---- 7TV ----

const SEVENTV_SIZES = [1, 2, 3, 4];
/** A set entry's flag: the emote is drawn zero-width in this set. */
const SEVENTV_ACTIVE_ZERO_WIDTH = 1 << 0;
/** The emote's own flags: zero-width is recommended for it, and it is not allowed on Twitch. */
const SEVENTV_EMOTE_ZERO_WIDTH = 1 << 8;
const SEVENTV_EMOTE_TWITCH_DISALLOWED = 1 << 24;

function seventvOwner(owner: CommunityOwner) {
  return { id: `7tv-${owner.id}`, username: owner.login, display_name: owner.display_name, avatar_url: "", style: {}, roles: [] };
}

/** One entry of a set, as the set answer lists it and the EventAPI sends it (sevenTvEvents.ts). */
export function seventvEmote(hostBase: string, e: CommunityEmote, owner: CommunityOwner | null) {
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
  const inSet = e.zeroWidthFlag === "set" || e.zeroWidthFlag === "both";
  const recommended = e.zeroWidthFlag === "emote" || e.zeroWidthFlag === "both";
  return {
    id: e.id,
    name: e.name,
    flags: inSet ? SEVENTV_ACTIVE_ZERO_WIDTH : 0,
    timestamp: 1_700_000_000_000,
    actor_id: null,
    data: {
      id: e.id,
      name: e.name,
      flags: (recommended ? SEVENTV_EMOTE_ZERO_WIDTH : 0) | (e.twitchDisallowed ? SEVENTV_EMOTE_TWITCH_DISALLOWED : 0),
      lifecycle: 3,
      state: e.unlisted ? [] : ["LISTED"],
      listed: !e.unlisted,
      animated: e.animated,
      owner: owner ? seventvOwner(owner) : null,
      host: { url: `${hostBase}/7tv/emote/${e.id}`, files },
    },
  };
}

/** `GET /v3/emote-sets/{id}`. `hostBase` is the image host without a scheme, as 7TV names it. */
export function seventvSetAnswer(hostBase: string, set: SevenTvSet) {
  return {
    id: set.id,
    name: set.name,
    flags: 0,
    tags: [],
    immutable: set.owner === null,
    privileged: set.owner === null,
    emotes: set.emotes.map((e) => seventvEmote(hostBase, e, set.owner)),
    emote_count: set.emotes.length,
    capacity: 1000,
    ...(set.owner
      ? { owner: { id: `7tv-${set.owner.id}`, username: set.owner.login, display_name: set.owner.display_name } }
      : {}),
  };
}

/**
 * `GET /v3/users/twitch/{id}`: the channel's connection. The service no longer embeds
 * the active set: `emote_set` is null and only `emote_set_id` names it.
 */
export function seventvUserAnswer(owner: CommunityOwner, set: SevenTvSet) {
  return {
    id: owner.id,
    platform: "TWITCH",
    username: owner.login,
    display_name: owner.display_name,
    linked_at: 1_700_000_000_000,
    emote_capacity: 1000,
    emote_set_id: set.id,
    emote_set: null,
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
  };
}

// ---- BetterTTV ----

export function bttvEmote(e: CommunityEmote) {
  return { id: e.id, code: e.name, imageType: e.animated ? "gif" : "png", animated: e.animated };
}

/** `GET /3/cached/emotes/global`: a plain list; the overlay emotes carry nothing that marks them. */
export function bttvGlobalAnswer(emotes: CommunityEmote[]) {
  return emotes.map((e) => ({ ...bttvEmote(e), userId: "5561169bd6b9d206222a8c19", modifier: false }));
}

/** `GET /3/cached/users/twitch/{id}`. */
export function bttvUserAnswer(owner: CommunityOwner, own: CommunityEmote[], shared: CommunityEmote[], sharer: CommunityOwner) {
  return {
    id: `bttv-${owner.id}`,
    bots: [],
    avatar: "",
    channelEmotes: own.map((e) => ({ ...bttvEmote(e), userId: `bttv-${owner.id}` })),
    sharedEmotes: shared.map((e) => ({
      ...bttvEmote(e),
      user: { id: `bttv-${sharer.id}`, name: sharer.login, displayName: sharer.display_name, providerId: sharer.id },
    })),
  };
}

// ---- FrankerFaceZ ----

/** `modifier_flags` bit 0: the modifier is not drawn itself; its effect is on the emote before it. */
const FFZ_MODIFIER_HIDDEN = 1 << 0;
/** Bit 1: that effect is a horizontal flip. */
const FFZ_MODIFIER_FLIP_X = 1 << 1;

function ffzEmote(base: string, e: CommunityEmote, owner: CommunityOwner | null) {
  const urls = (animated: boolean) =>
    Object.fromEntries(["1", "2", "4"].map((s) => [s, `${base}/ffz/emote/${e.id}/${animated ? "animated/" : ""}${s}`]));
  return {
    id: Number(e.id),
    name: e.name,
    height: 28,
    width: 28,
    public: true,
    hidden: false,
    modifier: e.modifier !== null,
    modifier_flags: e.modifier === "hidden" ? FFZ_MODIFIER_HIDDEN | FFZ_MODIFIER_FLIP_X : 0,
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

export function ffzSet(base: string, id: number, title: string, emotes: CommunityEmote[], owner: CommunityOwner | null) {
  return { id, _type: 1, icon: null, title, css: null, emoticons: emotes.map((e) => ffzEmote(base, e, owner)) };
}

/** `GET /v1/room/id/{id}`. */
export function ffzRoomAnswer(base: string, owner: CommunityOwner, emotes: CommunityEmote[]) {
  const setId = 500_000 + (Number(owner.id) % 100_000);
  return {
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
    sets: { [setId]: ffzSet(base, setId, `${owner.display_name}'s Emotes`, emotes, owner) },
  };
}

// Each service's own answer for something it does not know.
export const SEVENTV_USER_NOT_FOUND = { status_code: 404, status: "Not Found", error: "user not found", error_code: 70442 };
export const SEVENTV_SET_NOT_FOUND = { status_code: 404, status: "Not Found", error: "emote set not found", error_code: 70442 };
export const BTTV_NOT_FOUND = { message: "user not found" };
export const FFZ_NOT_FOUND = { error: "Not Found", status: 404, message: "No such room" };
