import { describe, expect, it } from "vitest";
import { applyChannelEvent } from "../feed/channelEvents";
import { EMPTY_DECOR } from "../decorations/chatDecorations";
import { prepareLine, type ChatLine } from "../feed/chatLine";
import { sessionLines, sessionMarkOf } from "./sessionChat";
import { channelMarks, sharedLineKey } from "./sharedChat";
import { parseChannelEvent } from "../connection/eventSubFrames";
import { chatMessage } from "../testing/chatMessage";

// A and B are on the wall in one session with C, which is not: each feed holds its
// own messages and a copy of everything said in the others, except what Twitch keeps
// to its source (is_source_only).
type Said = [feed: string, id: string, from?: [channel: string, messageId: string]];

function feeds(...said: Said[]): Map<string, ChatLine[]> {
  const byFeed = new Map<string, ChatLine[]>();
  for (const [feed, id, from] of said) {
    const source = from
      ? { broadcasterId: from[0], login: "", name: from[0].toUpperCase(), messageId: from[1], badges: [] }
      : undefined;
    const line = prepareLine(chatMessage(id, { broadcasterId: feed, ...(source ? { source } : {}) }), EMPTY_DECOR, null);
    byFeed.set(feed, [...(byFeed.get(feed) ?? []), line]);
  }
  return byFeed;
}

const marks = channelMarks([
  { id: "a", name: "Alpha" },
  { id: "b", name: "Beta" },
]);

describe("a session's chat once in one tile", () => {
  it.each<[string, Said[], Array<[key: string, mark: string | null]>]>([
    [
      "originals of both tiles once each, their copies gone, every line marked with its channel",
      [
        ["a", "1"],
        ["b", "b-of-1", ["a", "1"]],
        ["b", "2"],
        ["a", "a-of-2", ["b", "2"]],
      ],
      [
        ["a:1", "Alpha"],
        ["b:2", "Beta"],
      ],
    ],
    [
      "a channel not on the wall: its message once, from the first copy, with no second mark beside its source chip",
      [
        ["b", "b-of-9", ["c", "9"]],
        ["a", "a-of-9", ["c", "9"]],
        ["a", "3"],
      ],
      [
        ["b:b-of-9", null],
        ["a:3", "Alpha"],
      ],
    ],
    [
      "a message kept to its own channel is not lost for being in the other tile's feed only",
      [
        ["a", "4"],
        ["b", "5"],
        ["b", "b-of-4", ["a", "4"]],
      ],
      [
        ["a:4", "Alpha"],
        ["b:5", "Beta"],
      ],
    ],
    [
      "the original arrives after its copy: the original stays, in its own place",
      [
        ["b", "b-of-6", ["a", "6"]],
        ["b", "7"],
        ["a", "6"],
      ],
      [
        ["b:7", "Beta"],
        ["a:6", "Alpha"],
      ],
    ],
  ])("%s", (_, said, expected) => {
    const byFeed = feeds(...said);
    const lines = sessionLines(["a", "b"].map((channelId) => ({ channelId, lines: byFeed.get(channelId) ?? [] })));
    const markOf = sessionMarkOf(marks);
    expect(lines.map((line) => [sharedLineKey(line), markOf(line)?.name ?? null])).toEqual(expected);
  });
});

describe("a Shared Chat notice once", () => {
  // A raid in A as A's subscription hears it, and the copy B's hears.
  const raid = {
    broadcaster_user_id: "a",
    chatter_user_id: "9",
    chatter_user_login: "raider",
    chatter_user_name: "Raider",
    message_id: "n1",
    notice_type: "raid",
    system_message: "7 raiders from Raider have joined!",
    message: { text: "", fragments: [] },
  };
  const copy = {
    ...raid,
    broadcaster_user_id: "b",
    message_id: "n1-in-b",
    notice_type: "shared_chat_raid",
    source_broadcaster_user_id: "a",
    source_broadcaster_user_login: "alpha",
    source_broadcaster_user_name: "Alpha",
    source_message_id: "n1",
    source_badges: [],
  };
  const at = "2027-01-05T06:00:00Z";
  const heard = (...events: Array<[feed: string, event: object]>) => {
    const byFeed = new Map<string, readonly ChatLine[]>([
      ["a", []],
      ["b", []],
    ]);
    for (const [feed, event] of events) {
      const parsed = parseChannelEvent("channel.chat.notification", event, at);
      if (parsed === null) throw new Error("not a notice");
      byFeed.set(feed, applyChannelEvent(byFeed.get(feed)!, parsed, EMPTY_DECOR, null));
    }
    return ["a", "b"].map((channelId) => ({ channelId, lines: byFeed.get(channelId)! }));
  };

  // The copy of a notice from C, which is not on the wall.
  const fromAway = {
    ...copy,
    message_id: "n2-in-b",
    source_broadcaster_user_id: "c",
    source_broadcaster_user_name: "Gamma",
    source_message_id: "n2",
  };
  it.each<[string, Array<[string, object]>, Array<[key: string, mark: string]>]>([
    [
      "the source's notice stays where both channels show",
      [
        ["a", raid],
        ["b", copy],
      ],
      [["a:n1", "Alpha"]],
    ],
    [
      "the copy arriving first gives way to the source's",
      [
        ["b", copy],
        ["a", raid],
      ],
      [["a:n1", "Alpha"]],
    ],
    ["with the source's lines not in, the copy wears the source's mark", [["b", copy]], [["b:n1-in-b", "Alpha"]]],
    [
      "a notice from a channel off the wall names it",
      [
        ["b", fromAway],
        ["a", { ...fromAway, broadcaster_user_id: "a", message_id: "n2-in-a" }],
      ],
      [["b:n2-in-b", "Gamma"]],
    ],
  ])("%s", (_, events, expected) => {
    const lines = sessionLines(heard(...events));
    const markOf = sessionMarkOf(marks);
    expect(lines.map((line) => [sharedLineKey(line), markOf(line)?.name])).toEqual(expected);
    expect(lines.every((line) => line.notice?.text === raid.system_message)).toBe(true);
  });
});
