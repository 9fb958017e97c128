// Helix channel search: builds the request and turns the answer into channels.
import type { Channel } from "../lib/types";
import { helixFetch } from "../lib/helix";

/** Helix caps search pages; the dropdown shows at most this many live channels. */
export const SEARCH_RESULT_LIMIT = 10;

export const SEARCH_FAILED = "Search failed";

interface SearchChannelRecord {
  id?: unknown;
  broadcaster_login?: unknown;
  display_name?: unknown;
  thumbnail_url?: unknown;
  is_live?: unknown;
  game_name?: unknown;
  title?: unknown;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function toChannel(record: SearchChannelRecord): Channel {
  return {
    id: text(record.id),
    broadcaster_login: text(record.broadcaster_login),
    display_name: text(record.display_name),
    thumbnail_url: text(record.thumbnail_url),
    is_live: record.is_live === true,
    game_name: text(record.game_name),
    title: text(record.title),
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
  const body = (await response.json()) as { data?: unknown };
  if (!Array.isArray(body?.data)) throw new Error(SEARCH_FAILED);
  return (body.data as SearchChannelRecord[]).map(toChannel);
}
