// The recent-messages service Chatterino uses for a channel's history: the last
// messages of a channel as Twitch IRC lines, `GET /api/v2/recent-messages/{login}`.
// The simulator keeps each channel's chat as it is sent (docs/sim.md has the source).

import type { ServerResponse } from "node:http";
import type { ChatEvent } from "./chat";
import { sendJson } from "./http";
import type { HistoryEntry, SimState } from "./state";

/** The service keeps this many messages per channel. */
export const HISTORY_KEPT = 500;
const LOGIN = /^[a-z0-9_]{1,25}$/;

export type { HistoryEntry } from "./state";

/** IRCv3 tag value escaping. */
function escapeTag(value: string): string {
  return value.replace(/\\/g, "\\\\").replace(/;/g, "\\:").replace(/ /g, "\\s").replace(/\r/g, "\\r").replace(/\n/g, "\\n");
}

/** The emotes tag: each emote's code-point ranges, as IRC writes them. */
function emotesTag(event: ChatEvent): string {
  const ranges = new Map<string, string[]>();
  let at = 0;
  for (const fragment of event.message.fragments) {
    const length = [...fragment.text].length;
    if (fragment.type === "emote" && fragment.emote) {
      const list = ranges.get(fragment.emote.id) ?? [];
      list.push(`${at}-${at + length - 1}`);
      ranges.set(fragment.emote.id, list);
    }
    at += length;
  }
  return [...ranges].map(([id, list]) => `${id}:${list.join(",")}`).join("/");
}

/** One message as the service answers it: Twitch's PRIVMSG with the service's own tags in front. */
export function ircLine(entry: HistoryEntry, channelLogin: string): string {
  const { event } = entry;
  const tags: [string, string][] = [];
  if (entry.deleted) tags.push(["rm-deleted", "1"]);
  tags.push(
    ["rm-received-ts", String(entry.receivedAt)],
    ["historical", "1"],
    ["badge-info", ""],
    ["badges", event.badges.map((b) => `${b.set_id}/${b.id}`).join(",")],
    ["color", event.color],
    ["display-name", event.chatter_user_name],
    ["emotes", emotesTag(event)],
    ["id", event.message_id],
    ["room-id", event.broadcaster_user_id],
    ["tmi-sent-ts", String(entry.receivedAt)],
    ["user-id", event.chatter_user_id],
  );
  if (event.cheer) tags.push(["bits", String(event.cheer.bits)]);
  const reply = event.reply;
  if (reply) {
    tags.push(
      ["reply-parent-display-name", reply.parent_user_name ?? ""],
      ["reply-parent-msg-body", reply.parent_message_body ?? ""],
      ["reply-parent-msg-id", reply.parent_message_id ?? ""],
      ["reply-parent-user-id", reply.parent_user_id ?? ""],
      ["reply-parent-user-login", reply.parent_user_login ?? ""],
      ["reply-thread-parent-msg-id", reply.thread_message_id ?? ""],
    );
  }
  const login = event.chatter_user_login;
  const text = event.message.text.replace(/[\r\n]/g, " ");
  return `@${tags.map(([k, v]) => `${k}=${escapeTag(v)}`).join(";")} :${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #${channelLogin} :${text}`;
}

/** Keeps a message for the channel's history. */
export function rememberHistory(state: SimState, event: ChatEvent): void {
  let entries = state.chatHistory.get(event.broadcaster_user_id);
  if (!entries) {
    entries = [];
    state.chatHistory.set(event.broadcaster_user_id, entries);
  }
  entries.push({ event, receivedAt: Date.now(), deleted: false });
  if (entries.length > HISTORY_KEPT) entries.splice(0, entries.length - HISTORY_KEPT);
}

/** A moderator's action reaches the history as the service's `rm-deleted` mark. */
export function markDeleted(state: SimState, broadcasterId: string, gone: (event: ChatEvent) => boolean): void {
  for (const entry of state.chatHistory.get(broadcasterId) ?? []) if (gone(entry.event)) entry.deleted = true;
}

export function isRecentMessagesPath(path: string): boolean {
  return path.startsWith("/api/v2/recent-messages/");
}

export function handleRecentMessages(state: SimState, res: ServerResponse, url: URL): void {
  const login = decodeURIComponent(url.pathname.slice("/api/v2/recent-messages/".length)).toLowerCase();
  if (!LOGIN.test(login))
    return sendJson(res, 400, { status: 400, statusMessage: "Bad Request", error: "Invalid channel name format" });
  const channel = state.world.byLogin.get(login);
  const limitText = url.searchParams.get("limit");
  const limit = limitText !== null && /^\d+$/.test(limitText) ? Math.min(Number(limitText), HISTORY_KEPT) : HISTORY_KEPT;
  const hideModerated = url.searchParams.get("hideModeratedMessages") === "true";
  const entries = (channel ? (state.chatHistory.get(channel.id) ?? []) : []).filter((e) => !(hideModerated && e.deleted));
  const messages = limit === 0 ? [] : entries.slice(-limit).map((e) => ircLine(e, login));
  sendJson(res, 200, { messages, error: null, error_code: null });
}
