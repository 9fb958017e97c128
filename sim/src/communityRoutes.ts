// The community emote services' paths and the badge images: each request is looked
// up in the world's community data and answered in its service's shape.

import type { IncomingMessage, ServerResponse } from "node:http";
import {
  BTTV_NOT_FOUND,
  FFZ_NOT_FOUND,
  SEVENTV_SET_NOT_FOUND,
  SEVENTV_USER_NOT_FOUND,
  bttvGlobalAnswer,
  bttvUserAnswer,
  ffzRoomAnswer,
  ffzSet,
  seventvSetAnswer,
  seventvUserAnswer,
} from "./communityAnswers";
import { badgePng, emotePng } from "./communityImages";
import { send, sendJson } from "./http";
import type { SimState } from "./state";

const FFZ_DEFAULT_SET = 3;
const FFZ_EXTRA_SET = 4330;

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

  if ((m = /^\/v3\/emote-sets\/([^/]+)$/.exec(path))) {
    const set = m[1] === "global" ? community.seventv.global : community.seventv.sets.get(m[1]!);
    if (!set) return notFound(SEVENTV_SET_NOT_FOUND);
    return sendJson(res, 200, seventvSetAnswer(hostBase, set));
  }
  if ((m = /^\/v3\/users\/twitch\/([^/]+)$/.exec(path))) {
    const owner = world.byId.get(m[1]!);
    const set = owner ? community.seventv.channels.get(owner.id) : undefined;
    if (!owner || !set) return notFound(SEVENTV_USER_NOT_FOUND);
    return sendJson(res, 200, seventvUserAnswer(owner, set));
  }
  if (path === "/3/cached/emotes/global") return sendJson(res, 200, bttvGlobalAnswer(community.bttv.global));
  if ((m = /^\/3\/cached\/users\/twitch\/([^/]+)$/.exec(path))) {
    const owner = world.byId.get(m[1]!);
    const sets = owner ? community.bttv.channels.get(owner.id) : undefined;
    if (!owner || !sets) return notFound(BTTV_NOT_FOUND);
    return sendJson(res, 200, bttvUserAnswer(owner, sets.channel, sets.shared, world.channels[0]!));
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
    return sendJson(res, 200, ffzRoomAnswer(baseUrl, owner, emotes));
  }

  if ((m = /^\/7tv\/emote\/([^/]+)\/([1-4])x(_static)?\.(webp|avif)$/.exec(path))) {
    const e = community.images.get(`seventv:${m[1]}`);
    if (!e) return notFound();
    return png(res, emotePng("seventv", e, 32 * Number(m[2]), e.animated && !m[3]));
  }
  // An animated emote's still image sits under static/ (only for animated ones).
  if ((m = /^\/emote\/([^/]+)\/(static\/)?([1-3])x(?:\.webp)?$/.exec(path))) {
    const e = community.images.get(`bttv:${m[1]}`);
    if (!e || (m[2] && !e.animated)) return notFound();
    return png(res, emotePng("bttv", e, 28 * Number(m[3]), e.animated && !m[2]));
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
