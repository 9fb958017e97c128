// 7TV's EventAPI messages, parsed at the edge. The socket sends JSON objects of
// `{op, t, d}` (its README in the seventv/eventapi repository: opcodes, close codes,
// the ChangeMap of a dispatch); of the dispatches only `emote_set.update` is read, as
// Chatterino2 reads it (`pushed` emotes added, `pulled` removed, `updated` renamed).
// Everything here is outside input: sizes and counts are bounded, and an emote is
// taken only through the same reader as a set loaded over HTTP.
import { isObject } from "../../lib/json";
import { parseSevenTvActiveEmote, type CommunityEmote } from "./communityEmotes";

/** A message larger than this is dropped unread: a set change of 500 emotes is far smaller. */
export const MAX_MESSAGE_CHARS = 256 * 1024;
/** Changes applied from one dispatch; a dispatch with more has its set loaded again instead. */
export const MAX_CHANGES = 500;
/** The heartbeat interval taken from a hello, clamped: 7TV sends 25 s. */
export const MIN_HEARTBEAT_MS = 5_000;
export const MAX_HEARTBEAT_MS = 120_000;
/** 7TV's set ids are ULIDs; anything else is not a set this page asked for. */
const SET_ID = /^[0-9A-Za-z]{1,64}$/;

/** The opcodes this client reads and sends. */
export const OP = {
  dispatch: 0,
  hello: 1,
  heartbeat: 2,
  reconnect: 4,
  ack: 5,
  error: 6,
  endOfStream: 7,
  subscribe: 35,
  unsubscribe: 36,
} as const;

export type EmoteSetChange =
  { op: "add"; emote: CommunityEmote } | { op: "remove"; id: string } | { op: "rename"; id: string; emote: CommunityEmote };

export type EventApiMessage =
  | { kind: "hello"; heartbeatMs: number }
  | { kind: "heartbeat" }
  | { kind: "reconnect" }
  | { kind: "ack" }
  | { kind: "error"; message: string }
  | { kind: "end"; code: number | null }
  /** `tooMany`: the dispatch held more than MAX_CHANGES changes; none are given, the set is to be loaded again. */
  | { kind: "emote-set"; setId: string; changes: EmoteSetChange[]; tooMany: boolean }
  /** A well-formed message this client has no use for (another dispatch type, an opcode it does not know). */
  | { kind: "ignored"; what: string }
  | { kind: "malformed"; reason: string };

const malformed = (reason: string): EventApiMessage => ({ kind: "malformed", reason });

function text(value: unknown, limit = 200): string {
  return typeof value === "string" ? value.slice(0, limit) : "";
}

/** One socket message, as the text the socket delivered. */
export function parseEventApiMessage(data: unknown, apiBase: string): EventApiMessage {
  if (typeof data !== "string") return malformed("not text");
  if (data.length > MAX_MESSAGE_CHARS) return malformed("too large");
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    return malformed("not JSON");
  }
  if (!isObject(message) || typeof message.op !== "number") return malformed("no opcode");
  const d = isObject(message.d) ? message.d : {};
  switch (message.op) {
    case OP.hello: {
      const interval =
        typeof d.heartbeat_interval === "number" && Number.isFinite(d.heartbeat_interval) ? d.heartbeat_interval : 0;
      return { kind: "hello", heartbeatMs: Math.min(Math.max(interval, MIN_HEARTBEAT_MS), MAX_HEARTBEAT_MS) };
    }
    case OP.heartbeat:
      return { kind: "heartbeat" };
    case OP.reconnect:
      return { kind: "reconnect" };
    case OP.ack:
      return { kind: "ack" };
    case OP.error:
      return { kind: "error", message: text(d.message) };
    case OP.endOfStream:
      return { kind: "end", code: typeof d.code === "number" && Number.isInteger(d.code) ? d.code : null };
    case OP.dispatch:
      return parseDispatch(d, apiBase);
    default:
      return { kind: "ignored", what: `op ${message.op}` };
  }
}

function parseDispatch(d: Record<string, unknown>, apiBase: string): EventApiMessage {
  if (d.type !== "emote_set.update") return { kind: "ignored", what: text(d.type, 64) || "dispatch" };
  const body = d.body;
  if (!isObject(body) || typeof body.id !== "string" || !SET_ID.test(body.id)) return malformed("no emote set");
  const fields = (value: unknown) => (Array.isArray(value) ? value : []);
  const pushed = fields(body.pushed);
  const pulled = fields(body.pulled);
  const updated = fields(body.updated);
  if (pushed.length + pulled.length + updated.length > MAX_CHANGES) {
    return { kind: "emote-set", setId: body.id, changes: [], tooMany: true };
  }
  const changes: EmoteSetChange[] = [];
  // Removals first: a dispatch that pulls an emote and pushes it again keeps it.
  for (const field of pulled) {
    if (!isObject(field) || field.key !== "emotes" || !isObject(field.old_value)) continue;
    const id = field.old_value.id;
    if (typeof id === "string" && id.length > 0 && id.length <= 100) changes.push({ op: "remove", id });
  }
  for (const field of pushed) {
    if (!isObject(field) || field.key !== "emotes") continue;
    const emote = parseSevenTvActiveEmote(field.value, apiBase);
    if (emote) changes.push({ op: "add", emote });
  }
  for (const field of updated) {
    if (!isObject(field) || field.key !== "emotes") continue;
    const emote = parseSevenTvActiveEmote(field.value, apiBase);
    if (emote) changes.push({ op: "rename", id: emote.id, emote });
  }
  return { kind: "emote-set", setId: body.id, changes, tooMany: false };
}

/** The set after the changes, in order; the set's own bound on its length holds. */
export function applyEmoteSetChanges(
  emotes: readonly CommunityEmote[],
  changes: readonly EmoteSetChange[],
  maxEmotes: number,
): CommunityEmote[] {
  let next = [...emotes];
  for (const change of changes) {
    if (change.op === "remove") {
      next = next.filter((emote) => emote.id !== change.id);
    } else if (change.op === "add") {
      next = next.filter((emote) => emote.id !== change.emote.id);
      if (next.length < maxEmotes) next.push(change.emote);
    } else {
      // A renamed emote keeps its place; one this page never had is added.
      const at = next.findIndex((emote) => emote.id === change.id);
      if (at >= 0) next[at] = change.emote;
      else if (next.length < maxEmotes) next.push(change.emote);
    }
  }
  return next;
}

/** The frame that asks for (or stops) one set's changes. */
export function subscriptionFrame(op: "subscribe" | "unsubscribe", setId: string): string {
  return JSON.stringify({ op: OP[op], d: { type: "emote_set.update", condition: { object_id: setId } } });
}
