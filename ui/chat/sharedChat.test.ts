import { describe, expect, it } from "vitest";
import { EMPTY_DECOR } from "./chatDecorations";
import { prepareLine, type ChatLine } from "./chatLine";
import { applyChannelEvent } from "./channelEvents";
import { MARK_COLORS, channelMarks, mergeByArrival, sendTarget, sharedLineKey } from "./sharedChat";
import { chatMessage } from "./testing/chatMessage";

// Lines prepared in the order the test names them, as the feeds would on arrival.
function arrive(...order: Array<[channel: string, id: string]>): Map<string, ChatLine[]> {
  const byChannel = new Map<string, ChatLine[]>();
  for (const [channel, id] of order) {
    const line = prepareLine(chatMessage(id, { broadcasterId: channel }), EMPTY_DECOR, null);
    byChannel.set(channel, [...(byChannel.get(channel) ?? []), line]);
  }
  return byChannel;
}

const ids = (lines: readonly ChatLine[]) => lines.map(sharedLineKey);
const parts = (byChannel: Map<string, ChatLine[]>, order: string[]) =>
  order.map((channelId) => ({ channelId, lines: byChannel.get(channelId) ?? [] }));

describe("the shared column's merge", () => {
  it.each([
    [
      "one channel",
      [
        ["a", "1"],
        ["a", "2"],
      ],
      ["a"],
      ["a:1", "a:2"],
    ],
    [
      "interleaved channels, listed in another order than they spoke",
      [
        ["a", "1"],
        ["b", "1"],
        ["a", "2"],
        ["c", "1"],
        ["b", "2"],
      ],
      ["c", "b", "a"],
      ["a:1", "b:1", "a:2", "c:1", "b:2"],
    ],
    ["a channel with nothing yet", [["b", "1"]], ["a", "b"], ["b:1"]],
    [
      "a hidden channel is left out",
      [
        ["a", "1"],
        ["b", "1"],
        ["a", "2"],
      ],
      ["a"],
      ["a:1", "a:2"],
    ],
    [
      "the same id in two channels stays two rows",
      [
        ["a", "x"],
        ["b", "x"],
      ],
      ["a", "b"],
      ["a:x", "b:x"],
    ],
  ] as Array<[string, Array<[string, string]>, string[], string[]]>)("%s", (_, order, shown, expected) => {
    expect(ids(mergeByArrival(parts(arrive(...order), shown)))).toEqual(expected);
  });

  it("keeps the newest when the channels together hold more than the column does", () => {
    const byChannel = arrive(["a", "1"], ["b", "1"], ["a", "2"], ["b", "2"], ["a", "3"]);
    expect(ids(mergeByArrival(parts(byChannel, ["a", "b"]), 3))).toEqual(["a:2", "b:2", "a:3"]);
  });

  it("keeps a line's place when it is prepared again or deleted, and puts a moderation line where it happened", () => {
    const byChannel = arrive(["a", "1"], ["b", "1"], ["a", "2"]);
    // New badges arrive for channel a: its lines are prepared again from the held ones.
    const a = byChannel.get("a")!.map((line) => prepareLine(line, EMPTY_DECOR, null));
    const deleted = applyChannelEvent(a, { kind: "messageDeleted", broadcasterId: "a", messageId: "1" }, EMPTY_DECOR, null);
    const b = applyChannelEvent(
      byChannel.get("b")!,
      { kind: "userCleared", broadcasterId: "b", userId: "9", userName: "troll" },
      EMPTY_DECOR,
      null,
    );
    const merged = mergeByArrival([
      { channelId: "a", lines: deleted },
      { channelId: "b", lines: b },
    ]);
    expect(merged.map((line) => [line.broadcasterId, line.deleted ?? false, line.notice?.kind ?? null])).toEqual([
      ["a", true, null],
      ["b", false, null],
      ["a", false, null],
      ["b", false, "moderation"],
    ]);
  });
});

describe("channel marks", () => {
  it("gives the nine tiles nine colours by their place, and a channel keeps its colour while the tiles before it stay", () => {
    const nine = Array.from({ length: 9 }, (_, i) => ({ id: `c${i}`, name: `Channel ${i}` }));
    const marks = channelMarks(nine);
    expect(new Set([...marks.values()].map((mark) => mark.color)).size).toBe(9);
    expect(marks.get("c4")).toEqual({ channelId: "c4", name: "Channel 4", color: MARK_COLORS[4] });
    const lastRemoved = channelMarks(nine.slice(0, 8));
    for (const { id } of nine.slice(0, 8)) expect(lastRemoved.get(id)).toEqual(marks.get(id));
  });
});

describe("the channel the column sends to", () => {
  it.each([
    ["nothing picked: the heard tile", ["a", "b", "c"], null, "b", "b"],
    ["nothing picked, the heard tile's chat hidden: the first", ["a", "c"], null, "b", "a"],
    ["nothing heard: the first", ["a", "b"], null, null, "a"],
    ["the user's pick under the same sound", ["a", "b", "c"], { channelId: "c", audibleWhenChosen: "b" }, "b", "c"],
    ["the sound moved since the pick: the heard tile", ["a", "b", "c"], { channelId: "c", audibleWhenChosen: "b" }, "a", "a"],
    [
      "the sound moved to a tile whose chat is hidden: the pick stays",
      ["a", "c"],
      { channelId: "c", audibleWhenChosen: "a" },
      "b",
      "c",
    ],
    ["the picked channel left the wall: the heard tile", ["a", "b"], { channelId: "x", audibleWhenChosen: "b" }, "b", "b"],
    ["an empty column: nowhere", [], { channelId: "x", audibleWhenChosen: null }, null, null],
  ] as Array<[string, string[], { channelId: string; audibleWhenChosen: string | null } | null, string | null, string | null]>)(
    "%s",
    (_, shown, chosen, audible, expected) => {
      expect(sendTarget(shown, chosen, audible)).toBe(expected);
    },
  );
});
