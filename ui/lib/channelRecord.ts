// A channel record read back from outside the page's memory (a saved wall, a drag's
// data): only the shape the page writes, whole. Twitch logins are letters, digits and
// underscores; the login ends up in element ids and in the player's address.
import { isObject } from "./json";
import type { Channel } from "./types";

export const ACCOUNT_ID = /^[0-9]{1,32}$/;
const LOGIN = /^[A-Za-z0-9_]{1,64}$/;

/** The channel `value` holds, or why it holds none (`at` names it in the reason). */
export function readChannel(value: unknown, at: string): { value: Channel } | { error: string } {
  if (!isObject(value)) return { error: `${at} is not a channel` };
  const { id, broadcaster_login, display_name, thumbnail_url, is_live, game_name, title } = value;
  if (typeof id !== "string" || !ACCOUNT_ID.test(id)) return { error: `${at} has no valid id` };
  if (typeof broadcaster_login !== "string" || !LOGIN.test(broadcaster_login)) {
    return { error: `${at} has no valid login` };
  }
  if (
    typeof display_name !== "string" ||
    typeof thumbnail_url !== "string" ||
    typeof is_live !== "boolean" ||
    typeof game_name !== "string" ||
    typeof title !== "string"
  ) {
    return { error: `${at} is missing a field` };
  }
  // The picture is shown as an image: only web addresses (or none) are taken.
  if (thumbnail_url !== "" && !/^https?:\/\//i.test(thumbnail_url)) return { error: `${at} has a strange picture address` };
  return { value: { id, broadcaster_login, display_name, thumbnail_url, is_live, game_name, title } };
}
