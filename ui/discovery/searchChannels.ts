// Helix channel search: builds the request and turns the answer into channels.
import type { Channel } from "../lib/types";
import { helixFetch } from "../lib/helix";
import { helixData, isObject, readJson, stringOr, type JsonObject } from "../lib/json";
import { isTwitchLogin } from "../lib/twitchLogin";

/** Helix caps search pages; the dropdown shows at most this many live channels. */
export const SEARCH_RESULT_LIMIT = 10;

export const SEARCH_FAILED = "Search failed";

/** One search result as the page keeps it; missing fields read as empty text. */
export function toChannel(record: JsonObject): Channel {
  return {
    id: stringOr(record.id),
    broadcaster_login: stringOr(record.broadcaster_login),
    display_name: stringOr(record.display_name),
    thumbnail_url: stringOr(record.thumbnail_url),
    is_live: record.is_live === true,
    game_name: stringOr(record.game_name),
    title: stringOr(record.title),
  };
}

/** Resolves with the live channels matching the text; rejects on a refused or unreadable answer. */
export async function searchChannels(query: string, accessToken: string): Promise<Channel[]> {
  // The query travels exactly as typed: leading and trailing spaces included.
  const response = await helixFetch("/helix/search/channels", {
    query: [
      ["query", query],
      ["first", String(SEARCH_RESULT_LIMIT)],
      ["live_only", "true"],
    ],
    token: accessToken,
  });
  if (!response.ok) throw new Error(SEARCH_FAILED);
  const results = helixData(await readJson(response));
  // A list holding anything but channel records is not an answer to this request.
  if (results === null || !results.every(isObject)) throw new Error(SEARCH_FAILED);
  return results.map(toChannel);
}

/** The login the text names exactly, as the user typed it (any case, spaces around), or null. */
export function typedLogin(query: string): string | null {
  const login = query.trim().toLowerCase();
  return isTwitchLogin(login) ? login : null;
}

/**
 * The results in the order the dropdown shows them: a channel whose login is exactly
 * the text comes first, the rest in Helix's order. This is a deliberate difference
 * from Helix, which ranks by its own relevance and put the exact name as low as ninth
 * of ten: someone who typed a whole login wants that channel.
 */
export function rankResults(query: string, channels: readonly Channel[]): Channel[] {
  const login = typedLogin(query);
  const exact = login === null ? -1 : channels.findIndex((c) => c.broadcaster_login.toLowerCase() === login);
  if (exact <= 0) return [...channels];
  return [channels[exact], ...channels.slice(0, exact), ...channels.slice(exact + 1)];
}

/** Viewers of each live channel among `ids`, by channel id; a channel Helix does not list is left out. */
export async function fetchViewerCounts(ids: readonly string[], accessToken: string): Promise<Map<string, number>> {
  const counts = new Map<string, number>();
  if (ids.length === 0) return counts;
  const response = await helixFetch("/helix/streams", {
    query: [
      ...ids.slice(0, SEARCH_RESULT_LIMIT).map((id): [string, string] => ["user_id", id]),
      ["first", String(SEARCH_RESULT_LIMIT)],
    ],
    token: accessToken,
  });
  if (!response.ok) return counts;
  for (const stream of helixData(await readJson(response)) ?? []) {
    if (!isObject(stream)) continue;
    const id = stringOr(stream.user_id);
    const viewers = stream.viewer_count;
    if (id !== "" && typeof viewers === "number" && Number.isSafeInteger(viewers) && viewers >= 0 && ids.includes(id)) {
      counts.set(id, viewers);
    }
  }
  return counts;
}
