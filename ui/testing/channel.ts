// The channel record the page tests build their walls, searches and sidebars from.
import type { Channel } from "../lib/types";

/** A live channel named after `id` ("login7", "Name7"); a test sets what it looks at. */
export function channel(id: string, extra: Partial<Channel> = {}): Channel {
  return {
    id,
    broadcaster_login: `login${id}`,
    display_name: `Name${id}`,
    thumbnail_url: `https://cdn.test/${id}.png`,
    is_live: true,
    game_name: "",
    title: "",
    ...extra,
  };
}
