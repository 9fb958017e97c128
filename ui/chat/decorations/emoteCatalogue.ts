// The emotes the signed-in user can use, loaded from three Helix endpoints and kept
// in one cache per page so that later pickers, in any panel, need no requests.
import { createHelixClient } from "../../lib/helix";
import { helixData, isObject, nonEmptyString, readJson, type JsonObject } from "../../lib/json";
import { cdnUrl } from "../../lib/settings";

export interface Emote {
  id: string;
  name: string;
  /** Absolute address of the emote's image. */
  url: string;
}

export interface EmoteCategory {
  name: string;
  /** In the order the service listed them; never empty. */
  emotes: Emote[];
}

interface EmoteCache {
  categories: EmoteCategory[] | null;
  userId: string | null;
  /** The channel the catalogue was loaded for: its follower emotes are among the user's. */
  broadcasterId: string | null;
}

const emoteCache: EmoteCache = { categories: null, userId: null, broadcasterId: null };

/** Forgets the cached catalogue; the frame has the session store call it whenever a session ends. */
export function resetEmoteCache(): void {
  emoteCache.categories = null;
  emoteCache.userId = null;
  emoteCache.broadcasterId = null;
}

/**
 * The user's emotes come a page at a time; a user with thousands of emotes fills
 * a few dozen pages. More pages than this, or a cursor that comes round again, is
 * not an answer to follow further: what was read so far is kept.
 */
export const MAX_USER_EMOTE_PAGES = 50;
const MAX_CURSOR_LENGTH = 1024;

/** The cached catalogue and its owner, for tests and diagnostics. */
export function peekEmoteCache(): Readonly<EmoteCache> {
  return { ...emoteCache };
}

/**
 * Image address of an emote when Helix gave none. The arguments are percent-encoded
 * so that an odd id can never turn into another path or a query; Twitch's own ids
 * and format names are unchanged by that.
 */
export function emoteFallbackUrl(id: string, format = "static", theme = "dark", scale = "1.0"): string {
  const segments = [id, format, theme, scale].map(encodeURIComponent).join("/");
  return `${cdnUrl}/emoticons/v2/${segments}`;
}

/** Category of each `emote_type` of the user's emotes; everything else is "Other". */
const USER_EMOTE_CATEGORIES: Record<string, string> = {
  subscriptions: "Subscriptions",
  bitstier: "Bits",
  follower: "Follower",
  hypetrain: "Hype Train",
  twitch: "Twitch",
};

/** The order in which the user's categories follow "Global" and "My Channel". */
const USER_CATEGORY_ORDER = ["Subscriptions", "Follower", "Hype Train", "Bits", "Twitch", "Other"];

function url1x(entry: JsonObject): string | null {
  return isObject(entry.images) ? nonEmptyString(entry.images.url_1x) : null;
}

export interface EmoteLoaderDeps {
  fetch?: typeof fetch;
  helixUrl?: string;
  clientId?: string;
}

/**
 * Fetches the catalogue for one user: global, own channel and user emotes, one
 * request after another. A non-empty result is stored in the page's cache. Never
 * fails: any failure yields an empty catalogue and nothing cached.
 */
export async function loadEmoteCatalogue(
  accessToken: string,
  userId: string,
  deps: EmoteLoaderDeps = {},
  /** The channel the picker serves: Helix adds its follower emotes to the user's. */
  broadcasterId: string | null = null,
): Promise<EmoteCategory[]> {
  const helix = createHelixClient(deps);
  const get = (path: string, query?: Record<string, string>) => helix(path, { query, token: accessToken });

  let categories: EmoteCategory[] = [];
  try {
    const result: EmoteCategory[] = [];

    console.log("useTwitchEmotes - fetching global emotes...");
    const globalResponse = await get("/helix/chat/emotes/global");
    console.log("useTwitchEmotes - global emotes response status:", globalResponse.status);
    if (globalResponse.ok) {
      const data = helixData(await readJson(globalResponse));
      console.log("Global emotes response:", data?.length ?? 0, "emotes");
      if (data === null) throw new Error("Global emotes response without data");
      const emotes: Emote[] = [];
      for (const entry of data) {
        if (!isObject(entry)) continue;
        const id = nonEmptyString(entry.id);
        const name = nonEmptyString(entry.name);
        const url = url1x(entry);
        if (id && name && url) emotes.push({ id, name, url });
      }
      if (emotes.length > 0) result.push({ name: "Global", emotes });
    } else {
      console.error("Failed to fetch global emotes:", globalResponse.status, await globalResponse.text());
    }

    console.log("useTwitchEmotes - fetching channel emotes for broadcaster_id:", userId);
    const channelResponse = await get("/helix/chat/emotes", { broadcaster_id: userId });
    console.log("useTwitchEmotes - channel emotes response status:", channelResponse.status);
    if (channelResponse.ok) {
      const data = helixData(await readJson(channelResponse));
      console.log("Channel emotes response:", data?.length ?? 0, "emotes");
      const emotes: Emote[] = [];
      for (const entry of data ?? []) {
        if (!isObject(entry)) continue;
        const id = nonEmptyString(entry.id);
        const name = nonEmptyString(entry.name);
        if (id && name) emotes.push({ id, name, url: url1x(entry) ?? emoteFallbackUrl(id) });
      }
      if (emotes.length > 0) result.push({ name: "My Channel", emotes });
    } else {
      console.log("No channel emotes (not a broadcaster or no emotes):", channelResponse.status);
    }

    console.log("useTwitchEmotes - fetching user emotes for user_id:", userId);
    const groups = new Map<string, Emote[]>(USER_CATEGORY_ORDER.map((name) => [name, []]));
    const ids = new Set<string>();
    const cursors = new Set<string>();
    let after: string | null = null;
    let userResponse: Response | null = null;
    for (let page = 0; page < MAX_USER_EMOTE_PAGES; page += 1) {
      const query: Record<string, string> = { user_id: userId };
      if (broadcasterId) query.broadcaster_id = broadcasterId;
      if (after !== null) query.after = after;
      const response = await get("/helix/chat/emotes/user", query);
      console.log("useTwitchEmotes - user emotes response status:", response.status);
      if (!response.ok) {
        console.error("Failed to fetch user emotes:", response.status, await response.text());
        break;
      }
      userResponse = response;
      const body = await readJson(response);
      const data = helixData(body);
      console.log("User emotes response:", data?.length ?? 0, "emotes");
      // A first page without data is no answer; a later one ends the list where it is.
      if (data === null) {
        if (page === 0) throw new Error("User emotes response without data");
        break;
      }
      for (const raw of data) {
        const entry = isObject(raw) ? raw : {};
        const id = nonEmptyString(entry.id);
        const name = nonEmptyString(entry.name);
        if (!id || !name) {
          console.log("Skipping emote with missing data:", name ?? id);
          continue;
        }
        // Pages that overlap (the list changed between two requests) list an emote once.
        if (ids.has(id)) continue;
        ids.add(id);
        const type = typeof entry.emote_type === "string" ? entry.emote_type : "";
        const category = Object.hasOwn(USER_EMOTE_CATEGORIES, type) ? USER_EMOTE_CATEGORIES[type] : "Other";
        const formats = Array.isArray(entry.format) ? entry.format : [];
        const format = nonEmptyString(formats[0]) ?? "static";
        groups.get(category)!.push({ id, name, url: url1x(entry) ?? emoteFallbackUrl(id, format) });
      }
      const cursor = isObject(body) && isObject(body.pagination) ? nonEmptyString(body.pagination.cursor) : null;
      if (cursor === null || cursor.length > MAX_CURSOR_LENGTH || cursors.has(cursor)) break;
      cursors.add(cursor);
      after = cursor;
    }
    if (userResponse !== null) {
      for (const name of USER_CATEGORY_ORDER) {
        const emotes = groups.get(name)!;
        if (emotes.length > 0) result.push({ name, emotes });
      }
    }

    console.log("Total emote categories:", result.length);
    if (result.length > 0) {
      emoteCache.categories = result;
      emoteCache.userId = userId;
      emoteCache.broadcasterId = broadcasterId;
      console.log("useTwitchEmotes - cached", result.length, "categories for user", userId);
    } else {
      console.log("useTwitchEmotes - no categories to cache");
    }
    categories = result;
  } catch (failure) {
    console.error("Failed to fetch emotes:", failure);
    categories = [];
  }
  console.log("useTwitchEmotes - fetch complete");
  return categories;
}
