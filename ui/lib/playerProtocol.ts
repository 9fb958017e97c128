// The messages between the app page and a player host: a document of its own origin
// that loads Twitch's embed script and runs one player, so that no code we do not
// control ever runs in the app's document. They travel by postMessage, and both sides
// read what they receive through this module only.
//
// The host runs Twitch's script, so to the app every message from a host is outside
// input: it is typed and bounded here, and all it can do is tell a tile that its
// player is ready, answer a question about the player, or report an event.
//
// To grow the protocol, add one entry: a command to COMMANDS (with a reader per
// argument), a question to QUERIES (with the reader of its answer), an event to
// PLAYER_EVENTS. The host's tables (ui/playerHost/hostRelay.ts) are typed from these,
// so the compiler asks for the host's side of each entry.

import { isTwitchLogin } from "./twitchLogin";

/** Marks our messages among whatever else a window may receive. */
const TAG = "panelora-player";
/** Raised when a message changes meaning, so an old host and a new page ignore each other. */
const VERSION = 2;

/** Reads one value from outside; undefined when it is not of the expected kind. */
export type Reader<T> = (value: unknown) => T | undefined;
type ReaderValue<R> = R extends Reader<infer T> ? T : never;

export const readBoolean: Reader<boolean> = (value) => (typeof value === "boolean" ? value : undefined);

/** A volume: a finite number held to 0..1, as the embed's own setVolume does. */
export const readUnit: Reader<number> = (value) =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : undefined;

/** A quality group as Twitch's player names them ("720p60", "chunked", "auto"). */
export const QUALITY_GROUP = /^[a-z0-9_]{1,32}$/;

export const readGroup: Reader<string> = (value) => (typeof value === "string" && QUALITY_GROUP.test(value) ? value : undefined);

/** Seconds, a count, a rate: a finite number not below 0. */
const readAmount: Reader<number> = (value) =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : undefined;

/** One entry of the player's quality list, as far as the page uses it. */
export interface QualityEntry {
  name: string;
  group: string;
  width: number;
  height: number;
  framerate: number;
}

/** The most entries read from a quality list; Twitch offers about seven. */
export const MAX_QUALITIES = 32;
const MAX_QUALITY_NAME = 64;

/** `getQualities()`: entries without a name or a readable group are left out, the rest bounded. */
export const readQualities: Reader<QualityEntry[]> = (value) => {
  if (!Array.isArray(value)) return undefined;
  const out: QualityEntry[] = [];
  for (const item of value.slice(0, MAX_QUALITIES)) {
    if (typeof item !== "object" || item === null) continue;
    const raw = item as Record<string, unknown>;
    const group = readGroup(raw.group);
    if (typeof raw.name !== "string" || group === undefined) continue;
    out.push({
      name: raw.name.slice(0, MAX_QUALITY_NAME),
      group,
      width: readAmount(raw.width) ?? 0,
      height: readAmount(raw.height) ?? 0,
      framerate: readAmount(raw.framerate) ?? 0,
    });
  }
  return out;
};

/** What the "Stats" overlay shows; null where the player did not say. */
export interface PlaybackStats {
  /** "1280x720", or null. */
  resolution: string | null;
  fps: number | null;
  bitrateKbps: number | null;
  bufferSeconds: number | null;
  latencySeconds: number | null;
  droppedFrames: number | null;
}

const RESOLUTION = /^\d{1,5}x\d{1,5}$/;

/**
 * `getPlaybackStats()`, under the names the embed uses: `videoResolution`, `fps`,
 * `playbackRate` (kbit/s), `bufferSize` and `hlsLatencyBroadcaster` (seconds),
 * `skippedFrames`. Anything else in the answer is not read.
 */
export const readPlaybackStats: Reader<PlaybackStats> = (value) => {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const raw = value as Record<string, unknown>;
  const amount = (field: unknown) => readAmount(field) ?? null;
  return {
    resolution: typeof raw.videoResolution === "string" && RESOLUTION.test(raw.videoResolution) ? raw.videoResolution : null,
    fps: amount(raw.fps),
    bitrateKbps: amount(raw.playbackRate),
    bufferSeconds: amount(raw.bufferSize),
    latencySeconds: amount(raw.hlsLatencyBroadcaster),
    droppedFrames: amount(raw.skippedFrames),
  };
};

/**
 * Commands the page sends to its player, each with a reader for every argument. The
 * player loses what it is told before READY; the page holds commands until then
 * (ui/wall/playerReadiness.ts), so the host relays each one as it comes.
 */
const COMMANDS = {
  setMuted: { muted: readBoolean },
  setVolume: { volume: readUnit },
  play: {},
  pause: {},
  setQuality: { group: readGroup },
} satisfies Record<string, Record<string, Reader<unknown>>>;

/**
 * Questions the page asks, each with the reader of its answer. The host asks the
 * player at the moment the question arrives, so an answer is as fresh as the embed's
 * own getter would be in the page.
 */
const QUERIES = {
  getMuted: readBoolean,
  getVolume: readUnit,
  isPaused: readBoolean,
  getQuality: readGroup,
  getQualities: readQualities,
  getPlaybackStats: readPlaybackStats,
  /** Seconds played; the stall watch reads progress from it. */
  getCurrentTime: readAmount,
} satisfies Record<string, Reader<unknown>>;

/**
 * What a host reports. "ready" is the embed's READY (the player takes commands from
 * then on); "playing", "playbackBlocked" (it will not start without a click),
 * "online" and "offline" are the embed's events of those names; "unavailable" is the
 * host's own: the embed script could not be loaded.
 */
export const PLAYER_EVENTS = ["ready", "playing", "playbackBlocked", "online", "offline", "unavailable"] as const;

type CommandTable = typeof COMMANDS;
export type PlayerCommandName = keyof CommandTable;
export type PlayerCommand = {
  [N in PlayerCommandName]: { name: N } & { [A in keyof CommandTable[N]]: ReaderValue<CommandTable[N][A]> };
}[PlayerCommandName];
export type PlayerQuery = keyof typeof QUERIES;
export type QueryAnswer<Q extends PlayerQuery> = ReaderValue<(typeof QUERIES)[Q]>;
export type PlayerEvent = (typeof PLAYER_EVENTS)[number];

/**
 * The handshake, before any of the above. The page asks every document its frame
 * loads to "prove" itself; our host answers with the proof the shell's server put in
 * its page for this frame's ticket (the shell's src/server/player_host_tickets.hpp),
 * which no other program on the host's port can know. Only then does the page show
 * the frame and tell it what to "play": the channel never travels in the address.
 */
export const PROOF = /^[0-9a-f]{32}$/;

/** From the page to a host. */
export type PageMessage =
  | { type: "command"; command: PlayerCommand }
  | { type: "query"; id: number; query: PlayerQuery }
  | { type: "prove" }
  | { type: "play"; channel: string };
/** From a host to the page. An answer's value is read with `readAnswer` by the side that knows the question. */
export type HostMessage =
  { type: "event"; event: PlayerEvent } | { type: "answer"; id: number; value: unknown } | { type: "proof"; proof: string };

/** Question ids are small positive integers; anything else is not ours. */
export const MAX_QUERY_ID = 2 ** 31 - 1;

type Envelope = { tag: typeof TAG; v: typeof VERSION } & Record<string, unknown>;

function envelope(fields: Record<string, unknown>): Envelope {
  return { tag: TAG, v: VERSION, ...fields };
}

function ownKey<T extends object>(table: T, key: unknown): key is keyof T {
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(table, key);
}

/** A plain object carrying our tag and version; anything else (other scripts' messages included) is null. */
function openEnvelope(data: unknown): Record<string, unknown> | null {
  if (typeof data !== "object" || data === null || Array.isArray(data)) return null;
  const record = data as Record<string, unknown>;
  return record.tag === TAG && record.v === VERSION ? record : null;
}

function readQueryId(value: unknown): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= MAX_QUERY_ID ? value : null;
}

function readCommand(value: unknown): PlayerCommand | null {
  if (typeof value !== "object" || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (!ownKey(COMMANDS, raw.name)) return null;
  const readers: Record<string, Reader<unknown>> = COMMANDS[raw.name];
  const command: Record<string, unknown> = { name: raw.name };
  for (const [argument, read] of Object.entries(readers)) {
    const parsed = read(raw[argument]);
    if (parsed === undefined) return null;
    command[argument] = parsed;
  }
  return command as PlayerCommand;
}

export function commandMessage(command: PlayerCommand): Envelope {
  return envelope({ type: "command", command });
}

export function queryMessage(id: number, query: PlayerQuery): Envelope {
  return envelope({ type: "query", id, query });
}

export function eventMessage(event: PlayerEvent): Envelope {
  return envelope({ type: "event", event });
}

export function proveMessage(): Envelope {
  return envelope({ type: "prove" });
}

/** `channel` is read by the host with the one login rule (ui/lib/twitchLogin.ts). */
export function playMessage(channel: string): Envelope {
  return envelope({ type: "play", channel });
}

export function proofMessage(proof: string): Envelope {
  return envelope({ type: "proof", proof });
}

/** `value` is what the player answered; it is sent as it is and read by the page. */
export function answerMessage(id: number, value: unknown): Envelope {
  return envelope({ type: "answer", id, value });
}

/** What a host reads from the page; null for anything that is not a well-formed message of ours. */
export function parsePageMessage(data: unknown): PageMessage | null {
  const message = openEnvelope(data);
  if (!message) return null;
  if (message.type === "command") {
    const command = readCommand(message.command);
    return command ? { type: "command", command } : null;
  }
  if (message.type === "query") {
    const id = readQueryId(message.id);
    return id !== null && ownKey(QUERIES, message.query) ? { type: "query", id, query: message.query } : null;
  }
  if (message.type === "prove") return { type: "prove" };
  if (message.type === "play") {
    return typeof message.channel === "string" && isTwitchLogin(message.channel)
      ? { type: "play", channel: message.channel }
      : null;
  }
  return null;
}

/** What the page reads from a host; null for anything that is not a well-formed message of ours. */
export function parseHostMessage(data: unknown): HostMessage | null {
  const message = openEnvelope(data);
  if (!message) return null;
  if (message.type === "event") {
    const event = PLAYER_EVENTS.find((name) => name === message.event);
    return event ? { type: "event", event } : null;
  }
  if (message.type === "answer") {
    const id = readQueryId(message.id);
    return id !== null ? { type: "answer", id, value: message.value } : null;
  }
  if (message.type === "proof") {
    return typeof message.proof === "string" && PROOF.test(message.proof) ? { type: "proof", proof: message.proof } : null;
  }
  return null;
}

/** The answer to `query`, or null when the host sent something else (or nothing it could tell). */
export function readAnswer<Q extends PlayerQuery>(query: Q, value: unknown): QueryAnswer<Q> | null {
  const read = QUERIES[query] as Reader<QueryAnswer<Q>>;
  return read(value) ?? null;
}
