import { describe, expect, it } from "vitest";
import { channel } from "../../testing/channel";
import { SAVED_WALL_VERSION, fromSavedWall, parseSavedWall, toSavedWall } from "./savedWall";
import {
  EMPTY_STREAM_SET,
  activateEntry,
  addEntry,
  setArrangement,
  setChatHidden,
  setFullTile,
  setPinnedQuality,
  setVolume,
  sortedStreamIds,
  swapEntries,
  toggleAudible,
  type StreamSetState,
} from "../streamSet";

/** Three channels, the second active and the third audible beside it, the first and third swapped, one chat hidden. */
function sampleWall(): StreamSetState {
  let state = ["1", "2", "3"].reduce(
    (s, id) => addEntry(s, channel(id, { is_live: id !== "3", game_name: "Game", title: "Title" }), `e${id}`),
    EMPTY_STREAM_SET,
  );
  state = activateEntry(state, "e2");
  state = toggleAudible(state, "e3");
  state = swapEntries(state, "e1", "e3");
  state = setChatHidden(state, "e3", true);
  state = setArrangement(state, "focus");
  state = setVolume(state, "2", 0.25);
  state = setPinnedQuality(state, "3", "160p30");
  return setFullTile(state, "e2");
}

let counter = 0;
const freshId = () => `new${++counter}`;

describe("saved wall document", () => {
  it("round-trips order, active and audible streams, hidden chats, arrangement, volumes and pinned qualities with fresh ids", () => {
    const before = sampleWall();
    const text = JSON.stringify(toSavedWall(before));
    const parsed = parseSavedWall(text);
    if (!parsed.ok) throw new Error(parsed.reason);
    const after = fromSavedWall(parsed.wall, freshId);

    const logins = (s: StreamSetState) =>
      sortedStreamIds(s).map((id) => s.streams.find((e) => e.id === id)!.channel.broadcaster_login);
    expect(logins(after)).toEqual(logins(before));
    expect(after.streams.map((e) => e.channel)).toEqual(before.streams.map((e) => e.channel));
    const active = after.streams.find((e) => e.id === after.activeStreamId)!;
    expect(active.channel.id).toBe("2");
    expect(after.streams.map((e) => e.isActive)).toEqual([false, true, false]);
    expect(after.audibleIds).toEqual([after.streams[1].id, after.streams[2].id]);
    expect(after.layout).toBe("2x2");
    expect(after.arrangement).toBe("focus");
    expect(after.volumes).toEqual(new Map([["2", 0.25]]));
    expect(after.pinnedQualities).toEqual({ "3": "160p30" });
    expect(Object.keys(after.hiddenChats)).toEqual([after.streams[2].id]);
    // A full tile is a passing view, not part of the wall; entry ids are new.
    expect(after.fullTileId).toBeNull();
    expect(after.streams.every((e) => e.id.startsWith("new"))).toBe(true);
  });

  it("holds nothing of the session", () => {
    const text = JSON.stringify(toSavedWall(sampleWall()));
    expect(text).not.toMatch(/token|client/i);
    expect(Object.keys(JSON.parse(text)).sort()).toEqual([
      "activeChannelId",
      "arrangement",
      "audibleChannelIds",
      "pinnedQualities",
      "streams",
      "version",
      "volumeOrder",
      "volumes",
    ]);
  });

  it("keeps the order the volumes were set in, which a JSON object of channel ids loses", () => {
    let state = EMPTY_STREAM_SET;
    for (const id of ["300", "20", "1"]) state = setVolume(state, id, Number(id) / 1000);
    const text = JSON.stringify(toSavedWall(state));
    expect(Object.keys(JSON.parse(text).volumes)).toEqual(["1", "20", "300"]);
    const read = (document: string) => {
      const parsed = parseSavedWall(document);
      if (!parsed.ok) throw new Error(parsed.reason);
      return [...fromSavedWall(parsed.wall, freshId).volumes.entries()];
    };
    expect(read(text)).toEqual([
      ["300", 0.3],
      ["20", 0.02],
      ["1", 0.001],
    ]);
    // A document from before the order was written keeps its volumes, in key order.
    const older = JSON.parse(text);
    delete older.volumeOrder;
    expect(read(JSON.stringify(older)).map(([id]) => id)).toEqual(["1", "20", "300"]);
  });

  it("reads documents of earlier versions: version 1 without pins, both without an audible set beyond the active stream", () => {
    const current = toSavedWall(sampleWall());
    expect(current.audibleChannelIds).toEqual(["2", "3"]);
    const { pinnedQualities: _dropped, audibleChannelIds: _set, ...rest } = current;
    const parsed = parseSavedWall(JSON.stringify({ ...rest, version: 1 }));
    if (!parsed.ok) throw new Error(parsed.reason);
    expect(parsed.wall).toEqual({ ...current, pinnedQualities: {}, audibleChannelIds: ["2"] });
    const second = parseSavedWall(JSON.stringify({ ...rest, pinnedQualities: current.pinnedQualities, version: 2 }));
    if (!second.ok) throw new Error(second.reason);
    expect(second.wall).toEqual({ ...current, audibleChannelIds: ["2"] });
    // A version 2 document with a stray audible set is read as version 2 wrote it.
    const strayAudible = parseSavedWall(JSON.stringify({ ...current, version: 2 }));
    expect(strayAudible.ok && strayAudible.wall.audibleChannelIds).toEqual(["2"]);
    // An empty wall of an earlier version has nothing audible.
    const empty = parseSavedWall(JSON.stringify({ ...toSavedWall(EMPTY_STREAM_SET), audibleChannelIds: undefined, version: 2 }));
    expect(empty.ok && empty.wall.audibleChannelIds).toEqual([]);
    // A version 1 document with a stray pin field still gets none: version 1 had none.
    const stray = parseSavedWall(JSON.stringify({ ...current, version: 1 }));
    expect(stray.ok && stray.wall.pinnedQualities).toEqual({});
  });

  it("restores an empty wall as an empty set", () => {
    const parsed = parseSavedWall(JSON.stringify(toSavedWall(EMPTY_STREAM_SET)));
    expect(parsed.ok && fromSavedWall(parsed.wall, freshId)).toEqual(EMPTY_STREAM_SET);
  });

  it("refuses, with a reason, anything this version did not write", () => {
    const good = toSavedWall(sampleWall());
    const edit = (change: (doc: any) => void) => {
      const doc = JSON.parse(JSON.stringify(good));
      change(doc);
      return JSON.stringify(doc);
    };
    const cases: Array<[string, string, RegExp]> = [
      ["not JSON", '{"version": 1,', /not JSON/],
      ["empty file", "", /not JSON/],
      ["an array", "[]", /no known version/],
      ["no version", edit((d) => delete d.version), /no known version/],
      [
        "future version",
        edit((d) => (d.version = SAVED_WALL_VERSION + 1)),
        new RegExp(`version ${SAVED_WALL_VERSION + 1} is newer`),
      ],
      ["version 0", edit((d) => (d.version = 0)), /no known version/],
      ["version as text", edit((d) => (d.version = "1")), /no known version/],
      ["ten streams", edit((d) => (d.streams = Array(10).fill(d.streams[0]))), /too long/],
      ["positions with a gap", edit((d) => (d.streams[0].position = 7)), /positions/],
      ["duplicate channel", edit((d) => (d.streams[1].channel.id = d.streams[0].channel.id)), /twice/],
      ["login with a slash", edit((d) => (d.streams[0].channel.broadcaster_login = "../x")), /login/],
      ["non-numeric channel id", edit((d) => (d.streams[0].channel.id = "abc")), /id/],
      ["script picture", edit((d) => (d.streams[0].channel.thumbnail_url = "javascript:alert(1)")), /picture/],
      ["missing title", edit((d) => delete d.streams[0].channel.title), /missing a field/],
      ["active stream not on the wall", edit((d) => (d.activeChannelId = "99")), /audible/],
      ["audible set naming a channel not on the wall", edit((d) => d.audibleChannelIds.push("99")), /audible/],
      ["audible set without the active stream", edit((d) => (d.audibleChannelIds = ["3"])), /audible/],
      ["audible set with a channel twice", edit((d) => (d.audibleChannelIds = ["2", "3", "3"])), /audible/],
      ["audible set not a list", edit((d) => (d.audibleChannelIds = "2,3")), /audible/],
      ["no audible set in version 3", edit((d) => delete d.audibleChannelIds), /audible/],
      ["unknown arrangement", edit((d) => (d.arrangement = "mosaic")), /arrangement/],
      ["volume above 1", edit((d) => (d.volumes["2"] = 1.5)), /volumes/],
      ["volume not a number", edit((d) => (d.volumes["2"] = "loud")), /volumes/],
      ["volume order naming another channel", edit((d) => (d.volumeOrder = ["3"])), /volume order/],
      ["volume order with a channel twice", edit((d) => (d.volumeOrder = ["2", "2"])), /volume order/],
      ["volume order not a list", edit((d) => (d.volumeOrder = "2")), /volume order/],
      ["no pinned qualities in version 2", edit((d) => delete d.pinnedQualities), /pinned/],
      ["a pinned quality with markup", edit((d) => (d.pinnedQualities["3"] = "<b>")), /pinned/],
      ["a pin for a non-numeric channel", edit((d) => (d.pinnedQualities["x"] = "160p30")), /pinned/],
    ];
    for (const [name, text, reason] of cases) {
      const parsed = parseSavedWall(text);
      expect(parsed.ok, name).toBe(false);
      if (!parsed.ok) {
        expect(parsed.reason, name).toMatch(reason);
        expect(parsed.newer, name).toBe(name === "future version");
      }
    }
  });
});
