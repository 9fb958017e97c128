// A channel record read back from outside the page's memory (a saved wall, a drag's
// data): only the shape the page writes, whole. The login is held to the one login
// rule (twitchLogin.ts): it ends up in element ids and is what the player host plays.
import { isObject } from "./json";
import { readTwitchLogin } from "./twitchLogin";
import type { Channel } from "./types";

export const ACCOUNT_ID = /^[0-9]{1,32}$/;

/** The channel `value` holds, or why it holds none (`at` names it in the reason). */
export function readChannel(value: unknown, at: string): { value: Channel } | { error: string } {
  if (!isObject(value)) return { error: `${at} is not a channel` };
  const { id, broadcaster_login, display_name, thumbnail_url, is_live, game_name, title } = value;
  if (typeof id !== "string" || !ACCOUNT_ID.test(id)) return { error: `${at} has no valid id` };
  const login = readTwitchLogin(broadcaster_login);
  if (login === null) return { error: `${at} has no valid login` };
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
  return { value: { id, broadcaster_login: login, display_name, thumbnail_url, is_live, game_name, title } };
}
