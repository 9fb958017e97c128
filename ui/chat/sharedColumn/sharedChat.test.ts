import { describe, expect, it } from "vitest";
import { EMPTY_DECOR } from "../decorations/chatDecorations";
import { prepareLine, type ChatLine } from "../feed/chatLine";
import { applyChannelEvent } from "../feed/channelEvents";
import { applySourceModeration } from "../feed/sharedModeration";
import { MARK_COLORS, channelMarks, mergeByArrival, onceEach, sendTarget, sharedLineKey } from "./sharedChat";
import { chatMessage } from "../testing/chatMessage";
import { MIN_CONTRAST, contrastOf } from "../../lib/readableColor";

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

describe("Shared Chat in the column", () => {
  const source = (broadcasterId: string, messageId: string) => ({
    broadcasterId,
    login: "",
    name: broadcasterId,
    messageId,
    badges: [],
  });
  const line = (channel: string, id: string, from?: [string, string]) =>
    prepareLine(chatMessage(id, { broadcasterId: channel, ...(from ? { source: source(...from) } : {}) }), EMPTY_DECOR, null);

  it.each<[string, ChatLine[], string[]]>([
    ["the copy goes where the original is shown", [line("a", "1"), line("b", "c1", ["a", "1"])], ["a:1"]],
    ["the original arriving after its copy still wins", [line("b", "c1", ["a", "1"]), line("a", "1")], ["a:1"]],
    [
      "without the original, the first copy of three channels stays",
      [line("b", "c1", ["a", "1"]), line("c", "c2", ["a", "1"]), line("b", "2")],
      ["b:c1", "b:2"],
    ],
    // A copy of one message must not swallow another channel's message of the same id.
    ["ids repeat across channels", [line("a", "1"), line("b", "1"), line("c", "x", ["b", "1"])], ["a:1", "b:1"]],
    ["copies of different originals all stay", [line("b", "c1", ["a", "1"]), line("b", "c2", ["a", "2"])], ["b:c1", "b:c2"]],
  ])("%s", (_, lines, expected) => {
    expect(ids(onceEach(lines))).toEqual(expected);
  });

  it("hands back the same list when nothing repeats, so the column does not redraw for it", () => {
    const lines = [line("a", "1"), line("b", "2")];
    expect(onceEach(lines)).toBe(lines);
  });

  it("highlights a mention once: the column holds one row for it", () => {
    const me = { id: "42", login: "me" };
    const words = [{ type: "text", text: "hi @me" }];
    const original = prepareLine(chatMessage("1", { broadcasterId: "a", fragments: words }), EMPTY_DECOR, me);
    const copy = prepareLine(
      chatMessage("c1", { broadcasterId: "b", fragments: words, source: source("a", "1") }),
      EMPTY_DECOR,
      me,
    );
    expect(onceEach([original, copy]).filter((l) => l.mentionsMe)).toHaveLength(1);
  });

  it.each<[string, Parameters<typeof applySourceModeration>[1], string[]]>([
    ["a deletion in the source takes the copy's words", { kind: "messageDeleted", broadcasterId: "a", messageId: "1" }, ["c1"]],
    ["a deletion of another message leaves it", { kind: "messageDeleted", broadcasterId: "a", messageId: "9" }, []],
    // The same message id in another channel is another message.
    ["a deletion in another channel leaves it", { kind: "messageDeleted", broadcasterId: "z", messageId: "1" }, []],
    [
      "a timeout in the source takes the user's copies",
      { kind: "userCleared", broadcasterId: "a", userId: "1", userName: "A" },
      ["c1", "c2"],
    ],
    ["a clear in the source takes every copy from it", { kind: "chatCleared", broadcasterId: "a" }, ["c1", "c2"]],
  ])("%s", (_, event, deleted) => {
    const list = [
      line("b", "c1", ["a", "1"]),
      prepareLine(chatMessage("c2", { broadcasterId: "b", userId: "1", source: source("a", "2") }), EMPTY_DECOR, null),
      line("b", "own"),
    ];
    const after = applySourceModeration(list, event);
    expect(after.filter((l) => l.deleted).map((l) => l.id)).toEqual(deleted);
    for (const gone of after.filter((l) => l.deleted)) expect(gone.parts).toEqual([]);
    if (deleted.length === 0) expect(after).toBe(list);
  });
});

describe("the channel marks", () => {
  it.each(MARK_COLORS.map((color) => [color]))("white names read on %s", (color) => {
    expect(contrastOf("#ffffff", color)!).toBeGreaterThanOrEqual(MIN_CONTRAST);
  });
});
