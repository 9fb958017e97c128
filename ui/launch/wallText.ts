// A wall as a short text to share: the channels in grid order, the arrangement and
// the audible channels (the active one first). No account data: anyone can open it. The same text works on
// the command line (the shell checks it with the same rules) and pasted into
// "Open wall…".
//
//   panelora:wall?channels=alpha,beta,gamma&arrangement=focus&audible=beta,alpha
import { isTwitchLogin } from "../lib/twitchLogin";
import type { Arrangement } from "../wall/streamSet";

export const WALL_TEXT_PREFIX = "panelora:wall?";
export const MAX_WALL_CHANNELS = 9;
/** Longer than any wall of nine 25-letter logins; a paste beyond it is not a wall. */
const MAX_WALL_TEXT = 512;

export interface SharedWall {
  channels: string[];
  arrangement: Arrangement;
  /** The audible channels, each on the wall; the first one is the active one. */
  audible: string[];
}

export function wallText(wall: SharedWall): string {
  const parts = [`channels=${wall.channels.join(",")}`, `arrangement=${wall.arrangement}`];
  if (wall.audible.length > 0) parts.push(`audible=${wall.audible.join(",")}`);
  return WALL_TEXT_PREFIX + parts.join("&");
}

export type ParsedWallText = { ok: true; wall: SharedWall } | { ok: false; error: string };

const fail = (error: string): ParsedWallText => ({ ok: false, error });

/** Reads a shared wall; whitespace around it (as pasted) is ignored, anything else wrong is said. */
export function parseWallText(text: string): ParsedWallText {
  const trimmed = text.trim();
  if (trimmed.length > MAX_WALL_TEXT || !trimmed.startsWith(WALL_TEXT_PREFIX)) {
    return fail("This is not a Panelora wall. A wall starts with “panelora:wall?”.");
  }
  const fields = new Map<string, string>();
  for (const pair of trimmed.slice(WALL_TEXT_PREFIX.length).split("&")) {
    const equals = pair.indexOf("=");
    const key = equals < 0 ? pair : pair.slice(0, equals);
    if (fields.has(key)) return fail(`The wall names “${key}” twice.`);
    fields.set(key, equals < 0 ? "" : pair.slice(equals + 1));
  }
  const list = (value: string | undefined) => (value ? value.split(",").map((v) => v.toLowerCase()) : []);
  const channels = list(fields.get("channels"));
  if (channels.length === 0) return fail("The wall has no channels.");
  if (channels.length > MAX_WALL_CHANNELS) return fail(`A wall holds at most ${MAX_WALL_CHANNELS} channels.`);
  const bad = channels.find((c) => !isTwitchLogin(c));
  if (bad !== undefined) return fail(`“${bad.slice(0, 40)}” is not a Twitch channel name.`);
  if (new Set(channels).size !== channels.length) return fail("The wall names a channel twice.");
  const arrangement = fields.get("arrangement") ?? "grid";
  if (arrangement !== "grid" && arrangement !== "focus") return fail(`“${arrangement.slice(0, 40)}” is not an arrangement.`);
  // An audible channel that is not on the wall is left out rather than refusing the wall.
  const audible = [...new Set(list(fields.get("audible")))].filter((c) => channels.includes(c));
  return { ok: true, wall: { channels, arrangement, audible } };
}
