// Channels named from outside the page (the program's command line, or a later
// start's): taken from the shell, looked up on Helix, added to the wall as far as it
// has room, and whatever could not be added is said.
import { helixFetch } from "../lib/helix";
import { helixData, isObject, readJson, stringOr, type JsonObject } from "../lib/json";
import { isTwitchLogin } from "../lib/twitchLogin";
import type { Channel } from "../lib/types";
import { invokeCommand } from "../shell/bridge";
import { WALL_TEXT_PREFIX, parseWallText } from "./wallText";

/** The shell says there are channels to take. */
export const LAUNCH_EVENT = "panelora:launch";

/** Helix answers at most this many logins per request. */
const LOGINS_PER_REQUEST = 100;

/** What waits in the shell, in order: channel logins and shared walls' texts; nothing where there is no shell. */
export async function takeLaunchChannels(invoke: typeof invokeCommand = invokeCommand): Promise<string[]> {
  let answer: unknown;
  try {
    answer = await invoke("plugin:launch|take");
  } catch {
    return []; // no shell (a browser), or a shell without the command
  }
  if (!isObject(answer) || !Array.isArray(answer.channels)) return [];
  const items = answer.channels.filter(
    (c): c is string => typeof c === "string" && (isTwitchLogin(c) || (c.startsWith(WALL_TEXT_PREFIX) && parseWallText(c).ok)),
  );
  return [...new Set(items)];
}

export interface Resolved {
  /** In the order asked for. */
  channels: Channel[];
  /** Logins Helix does not know. */
  unknown: string[];
}

/** Looks the logins up: who they are, and whether and what they stream now. Rejects when Helix does not answer. */
export async function resolveChannels(logins: readonly string[], fetchHelix = helixFetch): Promise<Resolved> {
  const users = new Map<string, JsonObject>();
  const streams = new Map<string, JsonObject>();
  for (let start = 0; start < logins.length; start += LOGINS_PER_REQUEST) {
    const part = logins.slice(start, start + LOGINS_PER_REQUEST);
    const [userAnswer, streamAnswer] = await Promise.all([
      fetchHelix("/helix/users", { query: part.map((login): [string, string] => ["login", login]) }),
      fetchHelix("/helix/streams", {
        query: [...part.map((login): [string, string] => ["user_login", login]), ["first", "100"]],
      }),
    ]);
    if (!userAnswer.ok || !streamAnswer.ok) throw new Error("Could not look up the channels");
    for (const user of helixData(await readJson(userAnswer)) ?? []) {
      if (isObject(user)) users.set(stringOr(user.login).toLowerCase(), user);
    }
    for (const stream of helixData(await readJson(streamAnswer)) ?? []) {
      if (isObject(stream) && stream.type === "live") streams.set(stringOr(stream.user_id), stream);
    }
  }
  const channels: Channel[] = [];
  const unknown: string[] = [];
  for (const login of logins) {
    const user = users.get(login);
    const id = user ? stringOr(user.id) : "";
    if (!user || id === "") {
      unknown.push(login);
      continue;
    }
    const stream = streams.get(id);
    channels.push({
      id,
      broadcaster_login: login,
      display_name: stringOr(user.display_name, login),
      thumbnail_url: stringOr(user.profile_image_url),
      is_live: stream !== undefined,
      game_name: stringOr(stream?.game_name),
      title: stringOr(stream?.title),
    });
  }
  return { channels, unknown };
}

export interface LaunchPlan {
  add: Channel[];
  /** Display names of channels that did not fit. */
  full: string[];
}

/** What goes on a wall that holds `onWall` and has `free` tiles left: channels already there are not added twice. */
export function planLaunch(channels: readonly Channel[], onWall: ReadonlySet<string>, free: number): LaunchPlan {
  const fresh = channels.filter((c) => !onWall.has(c.id));
  const room = Math.max(0, free);
  return { add: fresh.slice(0, room), full: fresh.slice(room).map((c) => c.display_name) };
}

/** What the user is told, or null when every channel went on the wall. */
export function launchNotice(plan: LaunchPlan, unknown: readonly string[]): string | null {
  const parts: string[] = [];
  if (plan.full.length > 0) parts.push(`The wall is full; not added: ${plan.full.join(", ")}.`);
  if (unknown.length > 0) parts.push(`No Twitch channel named ${unknown.join(", ")}.`);
  return parts.length > 0 ? parts.join(" ") : null;
}
