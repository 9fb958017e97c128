// A channel's last messages when its chat opens. Twitch keeps no chat history a
// client can ask for, so, as Chatterino does, the page asks a recent-messages service
// (its host a build setting), which answers the channel's last IRC lines:
// `{"messages": ["@tags :nick!nick@nick.tmi.twitch.tv PRIVMSG #chan :text", ...],
// "error": null}`. The lines are read here, at the edge, into the same ChatMessage a
// live notification gives (an IRC message's `id` is its EventSub `message_id`, which
// keeps history and live apart), bounded, and only PRIVMSG of this very channel.
import { isObject } from "../../lib/json";
import { recentMessagesUrl } from "../../lib/settings";
import { isTwitchLogin } from "../../lib/twitchLogin";
import { nextArrival, noticeLine, type ChatLine } from "./chatLine";
import { DEFAULT_USER_COLOR, type ChatBadge, type ChatMessage, type MessageFragment } from "../connection/eventSubFrames";
import { MAX_MESSAGES } from "./messageWindow";
import { fetchServiceJson } from "../decorations/serviceFetch";

/** A chat opens with at most this many earlier messages, as Chatterino's does. */
export const HISTORY_LIMIT = 100;
/** Twitch's own lines are a few KiB at most; a longer one is not read. */
const MAX_LINE_LENGTH = 16 * 1024;
const MAX_TAGS = 64;
/** Twitch takes 500 characters; a line holding more than twice that is no chat line. */
const MAX_TEXT_LENGTH = 1000;
const MAX_EMOTE_RANGES = 200;
const MAX_BADGES = 32;
const MAX_ID_LENGTH = 64;
const MAX_NAME_LENGTH = 100;
const MAX_ERROR_LENGTH = 200;
/** The history answer is small: a hundred lines. */
const MAX_ANSWER_BYTES = 2 * 1024 * 1024;
const HISTORY_TIMEOUT_MS = 15_000;

/** IRCv3 tag values escape these (`\s` a blank, `\:` a semicolon...). */
const TAG_ESCAPES: Record<string, string> = { s: " ", ":": ";", "\\": "\\", r: "\r", n: "\n" };

function unescapeTag(value: string): string {
  return value.replace(/\\(.?)/g, (_, char: string) => (char === "" ? "" : (TAG_ESCAPES[char] ?? char)));
}

interface IrcLine {
  tags: Map<string, string>;
  nick: string | null;
  command: string;
  channel: string;
  text: string;
}

/** One IRC line as `@tags :prefix COMMAND #channel :text`; null when it is not that shape. */
export function parseIrcLine(line: string): IrcLine | null {
  if (line.length > MAX_LINE_LENGTH) return null;
  let rest = line;
  const tags = new Map<string, string>();
  if (rest.startsWith("@")) {
    const end = rest.indexOf(" ");
    if (end < 0) return null;
    const pairs = rest.slice(1, end).split(";");
    if (pairs.length > MAX_TAGS) return null;
    for (const pair of pairs) {
      const equals = pair.indexOf("=");
      const key = equals < 0 ? pair : pair.slice(0, equals);
      if (key !== "") tags.set(key, equals < 0 ? "" : unescapeTag(pair.slice(equals + 1)));
    }
    rest = rest.slice(end + 1).trimStart();
  }
  let nick: string | null = null;
  if (rest.startsWith(":")) {
    const end = rest.indexOf(" ");
    if (end < 0) return null;
    const prefix = rest.slice(1, end);
    nick = prefix.split("!")[0]!.toLowerCase();
    rest = rest.slice(end + 1).trimStart();
  }
  const match = /^([A-Z]+) (#\S+)(?: :([\s\S]*))?$/.exec(rest);
  if (!match) return null;
  return { tags, nick, command: match[1]!, channel: match[2]!.slice(1).toLowerCase(), text: match[3] ?? "" };
}

function boundedId(value: string | undefined): string | null {
  return value !== undefined && value.length > 0 && value.length <= MAX_ID_LENGTH ? value : null;
}

function badgesOf(value: string | undefined): ChatBadge[] {
  if (!value) return [];
  return value
    .split(",")
    .slice(0, MAX_BADGES)
    .flatMap((badge) => {
      const [setId, id] = badge.split("/");
      return setId && id ? [{ setId, id }] : [];
    });
}

/**
 * The text split at its emotes. IRC's `emotes` tag names code-point ranges
 * (`25:0-4,12-16/1902:6-10`); ranges that overlap, run past the text or are no
 * ranges are left out, so the words stay words.
 */
export function fragmentsOf(text: string, emotesTag: string | undefined): MessageFragment[] {
  const points = [...text];
  const ranges: { id: string; start: number; end: number }[] = [];
  for (const entry of (emotesTag ?? "").split("/")) {
    const [id, positions] = entry.split(":");
    if (!id || !positions || id.length > MAX_ID_LENGTH) continue;
    for (const position of positions.split(",")) {
      const match = /^(\d+)-(\d+)$/.exec(position);
      if (!match) continue;
      const start = Number(match[1]);
      const end = Number(match[2]);
      if (start > end || end >= points.length) continue;
      ranges.push({ id, start, end });
      if (ranges.length >= MAX_EMOTE_RANGES) break;
    }
  }
  ranges.sort((a, b) => a.start - b.start);
  const fragments: MessageFragment[] = [];
  let at = 0;
  for (const range of ranges) {
    if (range.start < at) continue;
    if (range.start > at) fragments.push({ type: "text", text: points.slice(at, range.start).join("") });
    fragments.push({ type: "emote", text: points.slice(range.start, range.end + 1).join(""), emoteId: range.id });
    at = range.end + 1;
  }
  if (at < points.length) fragments.push({ type: "text", text: points.slice(at).join("") });
  return fragments;
}

function timeOf(tags: Map<string, string>): Date | null {
  for (const key of ["tmi-sent-ts", "rm-received-ts"]) {
    const value = tags.get(key);
    if (value !== undefined && /^\d{1,15}$/.test(value)) return new Date(Number(value));
  }
  return null;
}

/**
 * One line of the history as the channel's message, or null: not a chat message,
 * another channel's, deleted by a moderator (`rm-deleted`), or lacking what a message
 * needs (its id, its sender, its time).
 */
export function historyMessage(line: string, broadcasterId: string): ChatMessage | null {
  const irc = parseIrcLine(line);
  if (irc === null || irc.command !== "PRIVMSG" || irc.tags.get("rm-deleted") === "1") return null;
  const { tags } = irc;
  if (tags.get("room-id") !== broadcasterId) return null;
  const id = boundedId(tags.get("id"));
  const userId = boundedId(tags.get("user-id"));
  const login = irc.nick ?? "";
  const timestamp = timeOf(tags);
  if (id === null || userId === null || !isTwitchLogin(login) || timestamp === null) return null;
  let text = irc.text;
  // "/me" arrives wrapped as a CTCP ACTION.
  const ACTION_START = "\u0001ACTION ";
  if (text.startsWith(ACTION_START) && text.endsWith("\u0001") && text.length > ACTION_START.length) {
    text = text.slice(ACTION_START.length, -1);
  }
  if ([...text].length > MAX_TEXT_LENGTH) return null;
  const color = tags.get("color") ?? "";
  const name = (tags.get("display-name") ?? "").slice(0, MAX_NAME_LENGTH);
  const message: ChatMessage = {
    id,
    userId,
    userName: login,
    userDisplayName: name.trim() !== "" ? name : login,
    userColor: /^#[0-9a-f]{6}$/i.test(color) ? color : DEFAULT_USER_COLOR,
    fragments: fragmentsOf(text, tags.get("emotes")),
    timestamp,
    badges: badgesOf(tags.get("badges")),
    broadcasterId,
    reply: null,
    history: true,
  };
  const parentId = boundedId(tags.get("reply-parent-msg-id"));
  if (parentId !== null) {
    const parentLogin = (tags.get("reply-parent-user-login") ?? "").toLowerCase();
    message.reply = {
      parentMessageId: parentId,
      parentUserName: (tags.get("reply-parent-display-name") ?? parentLogin).slice(0, MAX_NAME_LENGTH),
      parentMessageBody: (tags.get("reply-parent-msg-body") ?? "").slice(0, MAX_TEXT_LENGTH),
      ...(isTwitchLogin(parentLogin) ? { parentUserLogin: parentLogin } : {}),
    };
    const thread = boundedId(tags.get("reply-thread-parent-msg-id"));
    if (thread !== null) message.reply.threadMessageId = thread;
  }
  const bits = tags.get("bits");
  if (bits !== undefined && /^\d{1,8}$/.test(bits) && Number(bits) > 0) message.cheerBits = Number(bits);
  return message;
}

export interface History {
  messages: ChatMessage[];
  /** What the service says went wrong while it still answered (a channel it could not join); null when nothing did. */
  error: string | null;
}

/** The service's answer: the channel's last HISTORY_LIMIT messages, oldest first; null when it is no answer. */
export function parseRecentMessages(body: unknown, broadcasterId: string): History | null {
  if (!isObject(body) || !Array.isArray(body.messages)) return null;
  const messages: ChatMessage[] = [];
  const seen = new Set<string>();
  for (const line of body.messages.slice(-HISTORY_LIMIT * 5)) {
    if (typeof line !== "string") continue;
    const message = historyMessage(line, broadcasterId);
    if (message === null || seen.has(message.id)) continue;
    seen.add(message.id);
    messages.push(message);
  }
  const error = typeof body.error === "string" && body.error.trim() !== "" ? body.error.slice(0, MAX_ERROR_LENGTH) : null;
  return { messages: messages.slice(-HISTORY_LIMIT), error };
}

/**
 * The channel's history; null when the service could not be asked or gave no answer
 * (the chat then opens as it always did, empty). Moderated messages are left out by
 * the service and, should one still come, by `historyMessage`.
 */
export async function fetchRecentMessages(login: string, broadcasterId: string, fetchFn?: typeof fetch): Promise<History | null> {
  if (!isTwitchLogin(login)) return null;
  const url =
    `${recentMessagesUrl}/api/v2/recent-messages/${encodeURIComponent(login)}` +
    `?limit=${HISTORY_LIMIT}&hideModerationMessages=true&hideModeratedMessages=true`;
  const answer = await fetchServiceJson(url, { fetch: fetchFn, timeoutMs: HISTORY_TIMEOUT_MS, maxBytes: MAX_ANSWER_BYTES });
  if (!answer.ok || answer.status < 200 || answer.status > 299) {
    console.warn("Recent messages unavailable:", answer.ok ? `status ${answer.status}` : answer.reason);
    return null;
  }
  return parseRecentMessages(answer.body, broadcasterId);
}

/** The line above the history saying where it comes from. */
export function historyNote(broadcasterId: string, source: string): ChatLine {
  return noticeLine(`history-${broadcasterId}`, broadcasterId, { kind: "history", text: `Earlier messages, from ${source}` });
}

/**
 * The feed's list with the history in front: its note, then every earlier message
 * the live list does not already hold (a message can come both ways while the
 * history is on its way), then the live lines. History lines take places in the
 * page's order of arrival just before the first live line, so that the shared
 * column keeps them before this channel's live lines too. The same list when the
 * history brings nothing new.
 */
export function withHistory(
  history: readonly ChatLine[],
  live: readonly ChatLine[],
  note: ChatLine,
  max: number = MAX_MESSAGES,
): readonly ChatLine[] {
  if (live.some((line) => line.notice?.kind === "history")) return live;
  const held = new Set(live.map((line) => line.id));
  const earlier = history.filter((line) => !held.has(line.id));
  if (earlier.length === 0) return live;
  const first = live[0]?.arrival;
  const placed = [note, ...earlier].map((line, i, all) => ({
    ...line,
    arrival: first === undefined ? nextArrival() : first - 1 + (i + 1) / (all.length + 1),
  }));
  const merged = [...placed, ...live];
  return merged.length > max ? merged.slice(merged.length - max) : merged;
}
