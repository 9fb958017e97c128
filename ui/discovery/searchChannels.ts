// Helix channel search: builds the request and turns the answer into channels.
import type { Channel } from "../lib/types";
import { helixFetch } from "../lib/helix";
import { helixData, isObject, readJson, stringOr, type JsonObject } from "../lib/json";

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
