import { describe, expect, it } from "vitest";
import {
  MAX_CHANGES,
  MAX_HEARTBEAT_MS,
  MAX_MESSAGE_CHARS,
  MIN_HEARTBEAT_MS,
  applyEmoteSetChanges,
  parseEventApiMessage,
  subscriptionFrame,
  type EmoteSetChange,
} from "./sevenTvEvents";
import type { CommunityEmote } from "./communityEmotes";

const API = "https://7tv.io";
const SET = "01HSETAAAAAAAAAAAAAAAAAAAA";

/** A set entry as 7TV sends it, in a set answer and in a dispatch alike. */
const active = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  flags: 0,
  data: {
    id,
    name,
    flags: 0,
    listed: true,
    animated: false,
    host: { url: `//cdn.7tv.app/emote/${id}`, files: [{ name: "1x.webp" }] },
  },
  ...extra,
});
const dispatch = (body: Record<string, unknown>, type = "emote_set.update") =>
  JSON.stringify({ op: 0, t: 1, d: { type, body: { id: SET, kind: 3, actor: { display_name: "Mod" }, ...body } } });

describe("parseEventApiMessage", () => {
  it.each<[string, unknown, object]>([
    [
      "a hello, its interval as sent",
      JSON.stringify({ op: 1, d: { heartbeat_interval: 25000, session_id: "s" } }),
      { kind: "hello", heartbeatMs: 25000 },
    ],
    [
      "a hello with a tiny interval",
      JSON.stringify({ op: 1, d: { heartbeat_interval: 1 } }),
      { kind: "hello", heartbeatMs: MIN_HEARTBEAT_MS },
    ],
    [
      "a hello with a huge interval",
      JSON.stringify({ op: 1, d: { heartbeat_interval: 1e12 } }),
      { kind: "hello", heartbeatMs: MAX_HEARTBEAT_MS },
    ],
    ["a hello without one", JSON.stringify({ op: 1, d: {} }), { kind: "hello", heartbeatMs: MIN_HEARTBEAT_MS }],
    ["a heartbeat", JSON.stringify({ op: 2, d: { count: 3 } }), { kind: "heartbeat" }],
    ["a reconnect", JSON.stringify({ op: 4, d: {} }), { kind: "reconnect" }],
    ["an ack", JSON.stringify({ op: 5, d: { command: "SUBSCRIBE" } }), { kind: "ack" }],
    ["an error", JSON.stringify({ op: 6, d: { message: "bad" } }), { kind: "error", message: "bad" }],
    ["an end of stream", JSON.stringify({ op: 7, d: { code: 4006 } }), { kind: "end", code: 4006 }],
    ["an opcode it does not know", JSON.stringify({ op: 99, d: {} }), { kind: "ignored", what: "op 99" }],
    ["another dispatch type", dispatch({}, "cosmetic.create"), { kind: "ignored", what: "cosmetic.create" }],
    ["not JSON", "{op: 0", { kind: "malformed", reason: "not JSON" }],
    ["binary data", new ArrayBuffer(4), { kind: "malformed", reason: "not text" }],
    ["a list", "[0]", { kind: "malformed", reason: "no opcode" }],
    ["an opcode as text", JSON.stringify({ op: "0" }), { kind: "malformed", reason: "no opcode" }],
    [
      "a message too large to read",
      JSON.stringify({ op: 2, d: { pad: "x".repeat(MAX_MESSAGE_CHARS) } }),
      { kind: "malformed", reason: "too large" },
    ],
    [
      "a set update without a set",
      JSON.stringify({ op: 0, d: { type: "emote_set.update", body: {} } }),
      { kind: "malformed", reason: "no emote set" },
    ],
    ["a set id that is no id", dispatch({ id: "../../x" }), { kind: "malformed", reason: "no emote set" }],
  ])("reads %s", (_label, data, expected) => {
    expect(parseEventApiMessage(data, API)).toEqual(expected);
  });

  it("turns pulled, pushed and updated emotes into removals, additions and renames, leaving out what it cannot read", () => {
    const message = parseEventApiMessage(
      dispatch({
        pushed: [
          { key: "emotes", index: 6, value: active("01HNEW", "NewOne") },
          { key: "emotes", index: 7, value: active("01HBAD", "has space") },
          {
            key: "emotes",
            index: 8,
            value: active("01HBAN", "Banned", { data: { ...active("01HBAN", "Banned").data, flags: 1 << 24 } }),
          },
          { key: "other", value: active("01HOTH", "Other") },
          "nonsense",
        ],
        pulled: [
          { key: "emotes", index: 2, old_value: { id: "01HOLD", name: "OldOne" } },
          { key: "emotes", old_value: null },
        ],
        updated: [{ key: "emotes", index: 1, old_value: active("01HREN", "Before"), value: active("01HREN", "After") }],
      }),
      API,
    );
    expect(message).toMatchObject({ kind: "emote-set", setId: SET, tooMany: false });
    const changes = (message as { changes: EmoteSetChange[] }).changes;
    expect(changes.map((c) => [c.op, c.op === "remove" ? c.id : c.emote.name])).toEqual([
      ["remove", "01HOLD"],
      ["add", "NewOne"],
      ["rename", "After"],
    ]);
    const added = changes[1] as { emote: CommunityEmote };
    expect(added.emote).toMatchObject({ service: "seventv", id: "01HNEW", src: "https://cdn.7tv.app/emote/01HNEW/1x.webp" });
  });

  it("asks for the set again rather than applying more changes than it takes", () => {
    const pushed = Array.from({ length: MAX_CHANGES + 1 }, (_, i) => ({ key: "emotes", value: active(`01H${i}`, `E${i}`) }));
    expect(parseEventApiMessage(dispatch({ pushed }), API)).toEqual({
      kind: "emote-set",
      setId: SET,
      changes: [],
      tooMany: true,
    });
  });
});

describe("applyEmoteSetChanges", () => {
  const emote = (id: string, name = id): CommunityEmote => ({
    service: "seventv",
    id,
    name,
    src: `https://cdn/${id}`,
    zeroWidth: false,
  });
  const names = (list: CommunityEmote[]) => list.map((e) => e.name);
  it.each<[string, EmoteSetChange[], string[]]>([
    ["adds at the end", [{ op: "add", emote: emote("c") }], ["a", "b", "c"]],
    ["removes by id", [{ op: "remove", id: "a" }], ["b"]],
    ["renames in place", [{ op: "rename", id: "a", emote: emote("a", "A2") }], ["A2", "b"]],
    ["adds a renamed emote it never had", [{ op: "rename", id: "z", emote: emote("z") }], ["a", "b", "z"]],
    ["lists an emote added twice once", [{ op: "add", emote: emote("b", "B2") }], ["a", "B2"]],
    ["removes what is not there without harm", [{ op: "remove", id: "zz" }], ["a", "b"]],
    [
      "stops adding at the bound",
      [
        { op: "add", emote: emote("c") },
        { op: "add", emote: emote("d") },
      ],
      ["a", "b", "c"],
    ],
  ])("%s", (_label, changes, expected) => {
    expect(names(applyEmoteSetChanges([emote("a"), emote("b")], changes, 3))).toEqual(expected);
  });
});

describe("subscriptionFrame", () => {
  it("names the set as 7TV's example does", () => {
    expect(JSON.parse(subscriptionFrame("subscribe", SET))).toEqual({
      op: 35,
      d: { type: "emote_set.update", condition: { object_id: SET } },
    });
    expect(JSON.parse(subscriptionFrame("unsubscribe", SET)).op).toBe(36);
  });
});
