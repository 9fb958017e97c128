// Loads the live channels the signed-in user follows, across every Helix page.
import { cdnUrl } from "../lib/settings";
import type { Channel } from "../lib/types";
import { helixFetch } from "../lib/helix";
import { finiteNumber, helixData, isObject, nonEmptyString, readJson, stringOr } from "../lib/json";

/** Helix's largest page; one users lookup then covers a whole page. */
export const FOLLOWED_PAGE_SIZE = 100;

export const DEFAULT_PROFILE_IMAGE_PATH =
  "/user-default-pictures-uv/ebe4cd89-b4f4-4cd9-adac-2f30151b4209-profile_image-70x70.png";

export const defaultProfileImage = (): string => `${cdnUrl}${DEFAULT_PROFILE_IMAGE_PATH}`;

export const FETCH_FOLLOWED_FAILED = "Failed to fetch live followed streams";

/**
 * Pages read at most: 1,000 live channels, more than anyone follows live at once.
 * Helix decides whether another page follows; an answer that always names one (or
 * names the same cursor again) must not keep the sidebar loading for ever.
 */
export const MAX_FOLLOWED_PAGES = 10;
export const LOG_PAGES_CUT = "Followed channels: stopped paging after";

export interface FollowedChannel extends Channel {
  viewer_count: number;
  /** Helix's id of the stream: a new one each time the channel goes live. */
  stream_id: string;
}

function count(value: unknown): number {
  return Math.trunc(finiteNumber(value) ?? 0);
}

/** Profile images by user id; a refused lookup leaves every row on the default image. */
async function lookUpProfileImages(ids: string[], accessToken: string): Promise<Map<string, string>> {
  const images = new Map<string, string>();
  const response = await helixFetch("/helix/users", {
    query: ids.map((id): [string, string] => ["id", id]),
    token: accessToken,
  });
  if (!response.ok) return images;
  for (const user of helixData(await readJson(response)) ?? []) {
    if (!isObject(user)) continue;
    const image = stringOr(user.profile_image_url);
    if (image) images.set(stringOr(user.id), image);
  }
  return images;
}

/**
 * Every followed live stream, most watched first. Pages are fetched until Helix
 * stops returning a new cursor, or MAX_FOLLOWED_PAGES have been read. Rejects when
 * a page is refused or any answer is unreadable.
 */
export async function loadFollowedChannels(userId: string, accessToken: string): Promise<FollowedChannel[]> {
  const channels: FollowedChannel[] = [];
  const seen = new Set<string>();
  let cursor: string | null = null;
  let pages = 0;
  do {
    if (pages === MAX_FOLLOWED_PAGES) {
      console.warn(LOG_PAGES_CUT, pages, "pages");
      break;
    }
    pages++;
    if (cursor) seen.add(cursor);
    const query: [string, string][] = [
      ["user_id", userId],
      ["first", String(FOLLOWED_PAGE_SIZE)],
    ];
    if (cursor) query.push(["after", cursor]);
    const response = await helixFetch("/helix/streams/followed", { query, token: accessToken });
    if (!response.ok) throw new Error(FETCH_FOLLOWED_FAILED);
    const page = await readJson(response);
    const streams = helixData(page) ?? [];
    // A page whose list holds something other than streams is not an answer to this request.
    if (!streams.every(isObject)) throw new Error(FETCH_FOLLOWED_FAILED);

    if (streams.length > 0) {
      const images = await lookUpProfileImages(
        streams.map((stream) => stringOr(stream.user_id)),
        accessToken,
      );
      for (const stream of streams) {
        const id = stringOr(stream.user_id);
        channels.push({
          id,
          broadcaster_login: stringOr(stream.user_login),
          display_name: stringOr(stream.user_name),
          thumbnail_url: images.get(id) ?? defaultProfileImage(),
          is_live: true,
          game_name: stringOr(stream.game_name),
          title: stringOr(stream.title),
          viewer_count: count(stream.viewer_count),
          stream_id: stringOr(stream.id),
        });
      }
    }

    const pagination = isObject(page) ? page.pagination : null;
    cursor = isObject(pagination) ? nonEmptyString(pagination.cursor) : null;
  } while (cursor && !seen.has(cursor));

  // Array sort is stable, so equal counts keep Helix's order across pages.
  return channels.sort((a, b) => b.viewer_count - a.viewer_count);
}

/** The channel handed to the stream set: the row without its viewer count. */
export function toChannel(row: FollowedChannel): Channel {
  return {
    id: row.id,
    broadcaster_login: row.broadcaster_login,
    display_name: row.display_name,
    thumbnail_url: row.thumbnail_url,
    is_live: true,
    game_name: row.game_name,
    title: row.title,
  };
}
