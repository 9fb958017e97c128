// The Helix API host: request checks shared by every endpoint (token, client
// id, scope, rate limit) and the read endpoints the page calls.

import type { IncomingMessage, ServerResponse } from "node:http";
import { helixErrorBody, sendEmpty, sendHelixError, sendJson } from "./http";
import type { BadgeSet } from "./communityWorld";
import type { AccessToken, LogEntry, SimState } from "./state";
import { liveAccessToken } from "./tokens";
import { liveFollowed, type SimAccount, type SimEmote } from "./world";

export type HelixContext = { state: SimState; baseUrl: string };

export type HelixCall = {
  ctx: HelixContext;
  req: IncomingMessage;
  res: ServerResponse;
  url: URL;
  query: URLSearchParams;
  token: AccessToken;
  user: SimAccount;
  logEntry: LogEntry | null;
  /** Answers with the rate-limit headers of this call. */
  json(status: number, body: unknown): void;
  error(status: number, message: string): void;
  empty(status: number): void;
};

export type HelixRoute = { method: string; path: string; scope?: string; handle(call: HelixCall): void | Promise<void> };

/** Endpoints about "my" data take a user_id that has to be the token's own user. */
function requireOwnUserId(call: HelixCall): string {
  const userId = requireParam(call.query, "user_id");
  if (userId !== call.token.userId) {
    throw new HelixError(401, "The ID in user_id must match the user ID found in the request's OAuth token.");
  }
  return userId;
}

/** A bad request whose message goes back to the client as a Helix error. */
export class HelixError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

// ---- Paging ----

/** Cursors are opaque base64 texts, as the service's are; ours hold an offset. */
export function encodeCursor(offset: number): string {
  return Buffer.from(JSON.stringify({ b: null, a: { Offset: offset } })).toString("base64url");
}

export function decodeCursor(cursor: string | null): number {
  if (cursor === null || cursor === "") return 0;
  try {
    const value = JSON.parse(Buffer.from(cursor, "base64url").toString("utf8")) as { a?: { Offset?: unknown } };
    const offset = value.a?.Offset;
    if (typeof offset === "number" && Number.isInteger(offset) && offset >= 0) return offset;
  } catch {
    // Falls through to the error below.
  }
  throw new HelixError(400, "The cursor in the 'after' query parameter is not valid");
}

export function parseFirst(query: URLSearchParams, fallback: number, max = 100): number {
  const raw = query.get("first");
  if (raw === null || raw === "") return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 1 || n > max) {
    throw new HelixError(
      400,
      `The parameter "first" was malformed: the value must be greater than or equal to 1 and less than or equal to ${max}`,
    );
  }
  return n;
}

export function page<T>(
  items: T[],
  query: URLSearchParams,
  fallbackFirst: number,
  max = 100,
): { data: T[]; pagination: { cursor?: string } } {
  const first = parseFirst(query, fallbackFirst, max);
  const offset = decodeCursor(query.get("after"));
  const data = items.slice(offset, offset + first);
  const next = offset + first;
  return { data, pagination: next < items.length ? { cursor: encodeCursor(next) } : {} };
}

export function requireParam(query: URLSearchParams, name: string): string {
  const value = query.get(name);
  if (value === null || value === "") throw new HelixError(400, `Missing required parameter "${name}"`);
  return value;
}

// ---- Shapes ----

export function profileImageUrl(baseUrl: string, a: SimAccount): string {
  if (a.default_picture)
    return `${baseUrl}/user-default-pictures-uv/ebe4cd89-b4f4-4cd9-adac-2f30151b4209-profile_image-300x300.png`;
  return `${baseUrl}/jtv_user_pictures/${a.login}-profile_image-300x300.png`;
}

export function userShape(baseUrl: string, a: SimAccount): Record<string, unknown> {
  return {
    id: a.id,
    login: a.login,
    display_name: a.display_name,
    type: "",
    broadcaster_type: a.broadcaster_type,
    description: a.description,
    profile_image_url: profileImageUrl(baseUrl, a),
    offline_image_url: a.kind === "chatter" ? "" : `${baseUrl}/jtv_user_pictures/${a.login}-channel_offline_image-1920x1080.png`,
    view_count: a.view_count,
    created_at: a.created_at,
  };
}

export function streamShape(baseUrl: string, a: SimAccount): Record<string, unknown> {
  return {
    id: a.stream_id,
    user_id: a.id,
    user_login: a.login,
    user_name: a.display_name,
    game_id: a.game_id,
    game_name: a.game_name,
    type: "live",
    title: a.title,
    tags: a.tags,
    viewer_count: a.viewer_count,
    started_at: a.started_at,
    language: a.language,
    thumbnail_url: `${baseUrl}/previews-ttv/live_user_${a.login}-{width}x{height}.jpg`,
    tag_ids: [],
    is_mature: a.is_mature,
  };
}

function searchShape(baseUrl: string, a: SimAccount): Record<string, unknown> {
  return {
    broadcaster_language: a.language,
    broadcaster_login: a.login,
    display_name: a.display_name,
    game_id: a.game_id,
    game_name: a.game_name,
    id: a.id,
    is_live: a.is_live,
    tag_ids: [],
    tags: a.tags,
    thumbnail_url: profileImageUrl(baseUrl, a),
    title: a.title,
    started_at: a.is_live ? a.started_at : "",
  };
}

export const EMOTE_SCALES = ["1.0", "2.0", "3.0"];
export const EMOTE_THEMES = ["light", "dark"];

export function emoteTemplate(baseUrl: string): string {
  return `${baseUrl}/emoticons/v2/{{id}}/{{format}}/{{theme_mode}}/{{scale}}`;
}

function emoteImages(baseUrl: string, e: SimEmote): Record<string, string> {
  const at = (scale: string) => `${baseUrl}/emoticons/v2/${e.id}/static/light/${scale}`;
  return { url_1x: at("1.0"), url_2x: at("2.0"), url_4x: at("3.0") };
}

// ---- Routes ----

const users: HelixRoute = {
  method: "GET",
  path: "/helix/users",
  handle(call) {
    const ids = call.query.getAll("id");
    const logins = call.query.getAll("login");
    if (ids.length + logins.length > 100)
      throw new HelixError(400, "The combined number of 'id' and 'login' parameters must not exceed 100");
    const { world } = call.ctx.state;
    let found: SimAccount[];
    if (ids.length === 0 && logins.length === 0) {
      found = [call.user];
    } else {
      // The service answers each distinct account once, leaving out unknown ones.
      const seen = new Set<string>();
      found = [];
      const add = (a: SimAccount | undefined) => {
        if (a && !seen.has(a.id)) {
          seen.add(a.id);
          found.push(a);
        }
      };
      for (const id of ids) add(world.byId.get(id));
      for (const login of logins) add(world.byLogin.get(login.toLowerCase()));
    }
    call.json(200, { data: found.map((a) => userShape(call.ctx.baseUrl, a)) });
  },
};

const searchChannels: HelixRoute = {
  method: "GET",
  path: "/helix/search/channels",
  handle(call) {
    const raw = requireParam(call.query, "query");
    const liveOnly = call.query.get("live_only") === "true";
    const needle = raw.trim().toLowerCase();
    const { world } = call.ctx.state;
    const rank = (a: SimAccount): number => {
      const login = a.login;
      const display = a.display_name.toLowerCase();
      if (login === needle || display === needle) return 0;
      if (login.startsWith(needle) || display.startsWith(needle)) return 1;
      if (login.includes(needle) || display.includes(needle)) return 2;
      return -1;
    };
    const matches =
      needle === "" ? [] : [...world.users, ...world.channels].filter((a) => rank(a) >= 0 && (!liveOnly || a.is_live));
    matches.sort(
      (a, b) =>
        rank(a) - rank(b) ||
        Number(b.is_live) - Number(a.is_live) ||
        b.viewer_count - a.viewer_count ||
        b.follower_total - a.follower_total,
    );
    const result = page(matches, call.query, 20);
    call.json(200, { data: result.data.map((a) => searchShape(call.ctx.baseUrl, a)), pagination: result.pagination });
  },
};

const streams: HelixRoute = {
  method: "GET",
  path: "/helix/streams",
  handle(call) {
    const { world } = call.ctx.state;
    const ids = call.query.getAll("user_id");
    const logins = call.query.getAll("user_login").map((l) => l.toLowerCase());
    const games = call.query.getAll("game_id");
    const languages = call.query.getAll("language");
    if (ids.length > 100 || logins.length > 100)
      throw new HelixError(400, "The number of 'user_id' or 'user_login' parameters must not exceed 100");
    const type = call.query.get("type") ?? "all";
    if (type !== "all" && type !== "live")
      throw new HelixError(400, `The parameter "type" was malformed: the value must be "all" or "live"`);
    let list = [...world.users, ...world.channels].filter((a) => a.is_live);
    if (ids.length > 0 || logins.length > 0) list = list.filter((a) => ids.includes(a.id) || logins.includes(a.login));
    if (games.length > 0) list = list.filter((a) => games.includes(a.game_id));
    if (languages.length > 0) list = list.filter((a) => languages.includes(a.language));
    list.sort((a, b) => b.viewer_count - a.viewer_count);
    const result = page(list, call.query, 20);
    call.json(200, { data: result.data.map((a) => streamShape(call.ctx.baseUrl, a)), pagination: result.pagination });
  },
};

const followedStreams: HelixRoute = {
  method: "GET",
  path: "/helix/streams/followed",
  scope: "user:read:follows",
  handle(call) {
    const userId = requireOwnUserId(call);
    const result = page(liveFollowed(call.ctx.state.world, userId), call.query, 100);
    call.json(200, { data: result.data.map((a) => streamShape(call.ctx.baseUrl, a)), pagination: result.pagination });
  },
};

const channelFollowers: HelixRoute = {
  method: "GET",
  path: "/helix/channels/followers",
  handle(call) {
    const broadcasterId = requireParam(call.query, "broadcaster_id");
    const { world } = call.ctx.state;
    const broadcaster = world.byId.get(broadcasterId);
    if (!broadcaster) return call.json(200, { total: 0, data: [], pagination: {} });
    const followersOf = [...world.follows.entries()]
      .flatMap(([uid, list]) => list.filter((f) => f.broadcaster_id === broadcasterId).map((f) => ({ uid, f })))
      .map(({ uid, f }) => {
        const u = world.byId.get(uid)!;
        return { user_id: u.id, user_login: u.login, user_name: u.display_name, followed_at: f.followed_at };
      });
    // The world's follower total already counts the simulated users who follow.
    const total = Math.max(broadcaster.follower_total, followersOf.length);
    const askedUser = call.query.get("user_id");
    // Without moderator:read:followers on the broadcaster's own token only the
    // total is public, except that a user may ask whether they follow.
    const mayList = call.token.userId === broadcasterId && call.token.scopes.includes("moderator:read:followers");
    if (askedUser !== null && askedUser !== "") {
      if (!mayList && askedUser !== call.token.userId) return call.json(200, { total, data: [], pagination: {} });
      return call.json(200, { total, data: followersOf.filter((f) => f.user_id === askedUser), pagination: {} });
    }
    if (!mayList) return call.json(200, { total, data: [], pagination: {} });
    const result = page(followersOf, call.query, 20);
    call.json(200, { total, data: result.data, pagination: result.pagination });
  },
};

const globalEmotes: HelixRoute = {
  method: "GET",
  path: "/helix/chat/emotes/global",
  handle(call) {
    const base = call.ctx.baseUrl;
    call.json(200, {
      data: call.ctx.state.world.globalEmotes.map((e) => ({
        id: e.id,
        name: e.name,
        images: emoteImages(base, e),
        format: e.format,
        scale: EMOTE_SCALES,
        theme_mode: EMOTE_THEMES,
      })),
      template: emoteTemplate(base),
    });
  },
};

const channelEmotes: HelixRoute = {
  method: "GET",
  path: "/helix/chat/emotes",
  handle(call) {
    const broadcasterId = requireParam(call.query, "broadcaster_id");
    const base = call.ctx.baseUrl;
    const owner = call.ctx.state.world.byId.get(broadcasterId);
    call.json(200, {
      data: (owner?.emotes ?? []).map((e) => ({
        id: e.id,
        name: e.name,
        images: emoteImages(base, e),
        tier: e.tier,
        emote_type: e.emote_type,
        emote_set_id: e.emote_set_id,
        format: e.format,
        scale: EMOTE_SCALES,
        theme_mode: EMOTE_THEMES,
      })),
      template: emoteTemplate(base),
    });
  },
};

/** The service pages a user's emotes in fixed pages; the caller cannot choose the size. */
const USER_EMOTES_PAGE = 100;

const userEmotes: HelixRoute = {
  method: "GET",
  path: "/helix/chat/emotes/user",
  scope: "user:read:emotes",
  handle(call) {
    const userId = requireOwnUserId(call);
    const { world } = call.ctx.state;
    const list = [...(world.userEmotes.get(userId) ?? [])];
    // With broadcaster_id the follower emotes of that channel are included, as
    // a follower-only chat would let the user post them.
    const broadcasterId = call.query.get("broadcaster_id");
    const extra = broadcasterId ? world.byId.get(broadcasterId) : undefined;
    for (const e of extra?.emotes ?? []) if (e.emote_type === "follower" && !list.includes(e)) list.push(e);
    const offset = decodeCursor(call.query.get("after"));
    const slice = list.slice(offset, offset + USER_EMOTES_PAGE);
    const next = offset + USER_EMOTES_PAGE;
    call.json(200, {
      data: slice.map((e) => ({
        id: e.id,
        name: e.name,
        emote_type: e.emote_type,
        emote_set_id: e.emote_set_id,
        owner_id: e.owner_id,
        format: e.format,
        scale: EMOTE_SCALES,
        theme_mode: EMOTE_THEMES,
      })),
      template: emoteTemplate(call.ctx.baseUrl),
      pagination: next < list.length ? { cursor: encodeCursor(next) } : {},
    });
  },
};

function badgeShape(baseUrl: string, set: BadgeSet): Record<string, unknown> {
  return {
    set_id: set.set_id,
    versions: set.versions.map((v) => ({
      id: v.id,
      image_url_1x: `${baseUrl}/badges/v1/${v.uuid}/1`,
      image_url_2x: `${baseUrl}/badges/v1/${v.uuid}/2`,
      image_url_4x: `${baseUrl}/badges/v1/${v.uuid}/3`,
      title: v.title,
      description: v.title,
      click_action: null,
      click_url: null,
    })),
  };
}

const globalBadges: HelixRoute = {
  method: "GET",
  path: "/helix/chat/badges/global",
  handle(call) {
    call.json(200, { data: call.ctx.state.world.community.badges.global.map((set) => badgeShape(call.ctx.baseUrl, set)) });
  },
};

const channelBadges: HelixRoute = {
  method: "GET",
  path: "/helix/chat/badges",
  handle(call) {
    const broadcasterId = requireParam(call.query, "broadcaster_id");
    // A channel without badges of its own (or an unknown id) answers an empty list.
    const sets = call.ctx.state.world.community.badges.channels.get(broadcasterId) ?? [];
    call.json(200, { data: sets.map((set) => badgeShape(call.ctx.baseUrl, set)) });
  },
};

export const READ_ROUTES: HelixRoute[] = [
  users,
  searchChannels,
  streams,
  followedStreams,
  channelFollowers,
  globalEmotes,
  channelEmotes,
  userEmotes,
  globalBadges,
  channelBadges,
];

// ---- Checks shared by every endpoint ----

type RateResult = { headers: Record<string, string>; allowed: boolean };

function takeRatePoint(state: SimState, key: string): RateResult {
  const limit = state.settings.rateLimitPerMinute;
  const refillPerMs = limit / 60_000;
  const now = Date.now();
  const bucket = state.rateBuckets.get(key) ?? { points: limit, updatedAt: now };
  bucket.points = Math.min(limit, bucket.points + (now - bucket.updatedAt) * refillPerMs);
  bucket.updatedAt = now;
  const allowed = bucket.points >= 1;
  if (allowed) bucket.points -= 1;
  state.rateBuckets.set(key, bucket);
  const remaining = Math.floor(bucket.points);
  // Reset: the Unix time (seconds) at which the bucket is full again.
  const msToFull = refillPerMs > 0 ? (limit - bucket.points) / refillPerMs : 0;
  return {
    allowed,
    headers: {
      "Ratelimit-Limit": String(limit),
      "Ratelimit-Remaining": String(remaining),
      "Ratelimit-Reset": String(Math.ceil((now + msToFull) / 1000)),
    },
  };
}

export async function handleHelix(
  ctx: HelixContext,
  routes: HelixRoute[],
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  logEntry: LogEntry | null,
): Promise<void> {
  const state = ctx.state;
  const auth = req.headers.authorization;
  const bearer = auth ? /^Bearer (\S+)$/i.exec(auth)?.[1] : undefined;
  if (!bearer) return sendHelixError(res, 401, "OAuth token is missing");
  const clientHeader = req.headers["client-id"];
  const clientId = Array.isArray(clientHeader) ? clientHeader[0] : clientHeader;
  const token = liveAccessToken(state, bearer);
  if (!token) return sendHelixError(res, 401, "Invalid OAuth token");
  if (!clientId) return sendHelixError(res, 401, "Client-Id header required");
  if (clientId !== token.clientId) return sendHelixError(res, 401, "Client ID and OAuth token do not match");
  const user = state.world.byId.get(token.userId);
  if (!user) return sendHelixError(res, 401, "Invalid OAuth token");

  const rate = takeRatePoint(state, `${token.clientId}:${token.userId}`);
  if (!state.settings.rateLimitHeaders) rate.headers = {};
  if (!rate.allowed) return sendJson(res, 429, helixErrorBody(429, "Too Many Requests"), rate.headers);

  const route = routes.find((r) => r.path === url.pathname && r.method === req.method);
  if (!route) {
    const pathKnown = routes.some((r) => r.path === url.pathname);
    return sendJson(
      res,
      pathKnown ? 405 : 404,
      helixErrorBody(pathKnown ? 405 : 404, pathKnown ? "Method Not Allowed" : "Not Found"),
      rate.headers,
    );
  }
  if (route.scope && !token.scopes.includes(route.scope)) {
    return sendJson(res, 401, helixErrorBody(401, `Missing scope: ${route.scope}`), rate.headers);
  }
  const call: HelixCall = {
    ctx,
    req,
    res,
    url,
    query: url.searchParams,
    token,
    user,
    logEntry,
    json: (status, body) => sendJson(res, status, body, rate.headers),
    error: (status, message) => sendJson(res, status, helixErrorBody(status, message), rate.headers),
    empty: (status) => sendEmpty(res, status, rate.headers),
  };
  try {
    await route.handle(call);
  } catch (err) {
    if (err instanceof HelixError) return call.error(err.status, err.message);
    throw err;
  }
}
