import { describe, expect, it } from "vitest";
import { channel } from "../testing/channel";
import {
  EMPTY_STREAM_SET,
  LAYOUT_ORDER,
  LAYOUT_PRESETS,
  MAX_STREAMS,
  WARN_DUPLICATE,
  WARN_MAX_STREAMS,
  REMEMBERED_VOLUMES,
  activateEntry,
  addEntry,
  allChatsHidden,
  applyLayout,
  isChatHidden,
  setAllChatsHidden,
  setArrangement,
  setPinnedQuality,
  setChatHidden,
  setFullTile,
  setVolume,
  checkAdd,
  getStreamOrder,
  isAtMaxCapacity,
  removeEntry,
  replaceEntry,
  smallestLayoutFor,
  sortedStreamIds,
  swapEntries,
  toggleAudible,
  type StreamSetState,
} from "./streamSet";

function addAll(ids: string[], state: StreamSetState = EMPTY_STREAM_SET): StreamSetState {
  return ids.reduce((s, id) => addEntry(s, channel(id), id), state);
}

/** The invariants every add/remove sequence must keep. */
function expectInvariants(state: StreamSetState) {
  const n = state.streams.length;
  const orders = state.streams.map((e) => state.streamOrder[e.id]).sort((a, b) => a - b);
  expect(orders).toEqual([...Array(n).keys()]);
  expect(Object.keys(state.streamOrder).sort()).toEqual(state.streams.map((e) => e.id).sort());
  expect(state.layout).toBe(LAYOUT_ORDER.find((k) => LAYOUT_PRESETS[k].maxStreams >= n));
  if (n === 0) expect(state.activeStreamId).toBeNull();
  else expect(state.streams.map((e) => e.id)).toContain(state.activeStreamId);
  expect(new Set(state.streams.map((e) => e.channel.id)).size).toBe(n);
  expect(n).toBeLessThanOrEqual(MAX_STREAMS);
  // The sound: open entries only, each once, the active one among them, none only on an empty wall.
  expect(new Set(state.audibleIds).size).toBe(state.audibleIds.length);
  for (const id of state.audibleIds) expect(state.streams.map((e) => e.id)).toContain(id);
  if (n === 0) expect(state.audibleIds).toEqual([]);
  else expect(state.audibleIds).toContain(state.activeStreamId);
  expect(state.streams.filter((e) => e.isActive).map((e) => e.id)).toEqual(n === 0 ? [] : [state.activeStreamId]);
}

const orderOf = (state: StreamSetState) => Object.fromEntries(state.streams.map((e) => [e.id, getStreamOrder(state, e.id)]));

describe("stream set", () => {
  it("grows the layout one preset at a time as streams are added", () => {
    const layouts: string[] = [];
    let state = EMPTY_STREAM_SET;
    for (const id of "123456789") {
      state = addEntry(state, channel(id), id);
      layouts.push(state.layout);
      expectInvariants(state);
    }
    expect(layouts).toEqual(["1", "1x2", "2x2", "2x2", "2x3", "2x3", "3x3", "3x3", "3x3"]);
    expect(isAtMaxCapacity(state)).toBe(true);
  });

  it("refuses a tenth stream and a duplicate channel id, leaving the state untouched", () => {
    const full = addAll([..."123456789"]);
    expect(checkAdd(full, channel("x"))).toEqual({ ok: false, warning: WARN_MAX_STREAMS });
    expect(addEntry(full, channel("x"), "x")).toBe(full);

    const two = addAll(["a", "b"]);
    // Same id, different record: still a duplicate; the login is not what counts.
    const twin = channel("a", { broadcaster_login: "other", display_name: "Other" });
    expect(checkAdd(two, twin)).toEqual({ ok: false, warning: WARN_DUPLICATE });
    expect(addEntry(two, twin, "a2")).toBe(two);
    // Same login, different id: allowed.
    expect(checkAdd(two, channel("c", { broadcaster_login: "logina" })).ok).toBe(true);
  });

  it("keeps the first stream active as more are added", () => {
    const state = addAll(["a", "b", "c"]);
    expect(state.activeStreamId).toBe("a");
    expect(state.streams.map((e) => e.isActive)).toEqual([true, false, false]);
  });

  it("follows the order example: add A-D, swap A/D, remove B, add E", () => {
    let state = addAll(["A", "B", "C", "D"]);
    expect(orderOf(state)).toEqual({ A: 0, B: 1, C: 2, D: 3 });
    state = swapEntries(state, "A", "D");
    expect(orderOf(state)).toEqual({ D: 0, B: 1, C: 2, A: 3 });
    expect(state.streams.map((e) => e.id)).toEqual(["A", "B", "C", "D"]);
    state = removeEntry(state, "B");
    expect(orderOf(state)).toEqual({ D: 0, C: 1, A: 2 });
    state = addEntry(state, channel("E"), "E");
    expect(orderOf(state)).toEqual({ D: 0, C: 1, A: 2, E: 3 });
    expect(sortedStreamIds(state)).toEqual(["D", "C", "A", "E"]);
    expectInvariants(state);
  });

  it("makes the oldest remaining entry active when the active one goes, whatever the grid order", () => {
    let state = addAll(["A", "B", "C"]);
    state = swapEntries(state, "B", "C");
    state = swapEntries(state, "A", "C"); // grid: C, A, B
    state = activateEntry(state, "A");
    state = removeEntry(state, "A");
    expect(sortedStreamIds(state)[0]).toBe("C");
    expect(state.activeStreamId).toBe("B");
    expect(state.streams.find((e) => e.id === "B")?.isActive).toBe(true);
    expectInvariants(state);
  });

  it("shrinks to the smallest fitting layout on removal, down to an empty set", () => {
    let state = addAll([..."123456"]);
    const seen: string[] = [state.layout];
    for (const id of "654321") {
      state = removeEntry(state, id);
      seen.push(state.layout);
      expectInvariants(state);
    }
    expect(seen).toEqual(["2x3", "2x3", "2x2", "2x2", "1x2", "1", "1"]);
    expect(state.activeStreamId).toBeNull();
    expect(state.streamOrder).toEqual({});
  });

  it.each([
    ["the same id twice", "A", "A"],
    ["an unknown first id", "Z", "A"],
    ["an unknown second id", "A", "Z"],
  ])("swap with %s changes nothing", (_label, a, b) => {
    const state = addAll(["A", "B"]);
    expect(swapEntries(state, a, b)).toBe(state);
  });

  it("treats unknown ids as no-ops and gives them order 0", () => {
    const state = addAll(["A", "B"]);
    expect(removeEntry(state, "Z")).toBe(state);
    expect(getStreamOrder(state, "Z")).toBe(0);
    expect(getStreamOrder(state, "B")).toBe(1);
    // Inherited object keys are not entries.
    expect(getStreamOrder(state, "toString")).toBe(0);
    expect(swapEntries(state, "A", "constructor")).toBe(state);
  });

  it("keeps invariants through a long mixed sequence", () => {
    let state = EMPTY_STREAM_SET;
    // A fixed pseudo-random walk so a failure reproduces.
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    for (let step = 0; step < 400; step++) {
      const ids = state.streams.map((e) => e.id);
      const roll = next() % 6;
      const any = () => ids[next() % ids.length];
      if (roll <= 1) state = addEntry(state, channel(`c${next() % 14}`), `id${step}`);
      else if (roll === 2 && ids.length) state = removeEntry(state, any());
      else if (roll === 3 && ids.length) state = toggleAudible(state, any());
      else if (roll === 4 && ids.length) state = activateEntry(state, any());
      else if (ids.length) state = swapEntries(state, any(), any());
      expectInvariants(state);
    }
  });

  it("several tiles can be audible: Ctrl+click joins and leaves, a click or solo moves the sound to one", () => {
    type Step = [string, (s: StreamSetState) => StreamSetState, string, string[]];
    // Each step: what happens, then the active entry and the audible set after it.
    const steps: Step[] = [
      ["start", (s) => s, "A", ["A"]],
      ["Ctrl+click C", (s) => toggleAudible(s, "C"), "A", ["A", "C"]],
      ["Ctrl+click B", (s) => toggleAudible(s, "B"), "A", ["A", "C", "B"]],
      ["Ctrl+click the active A: the longest audible one left takes over", (s) => toggleAudible(s, "A"), "C", ["C", "B"]],
      ["Ctrl+click B again", (s) => toggleAudible(s, "B"), "C", ["C"]],
      ["Ctrl+click the last audible C: something stays audible", (s) => toggleAudible(s, "C"), "C", ["C"]],
      ["Ctrl+click D and A", (s) => toggleAudible(toggleAudible(s, "D"), "A"), "C", ["C", "D", "A"]],
      ["remove the active C", (s) => removeEntry(s, "C"), "D", ["D", "A"]],
      ["remove an audible A that is not active", (s) => removeEntry(s, "A"), "D", ["D"]],
      ["Ctrl+click B, then solo E (a click, a key)", (s) => activateEntry(toggleAudible(s, "B"), "E"), "E", ["E"]],
      ["Ctrl+click an unknown id", (s) => toggleAudible(s, "Z"), "E", ["E"]],
    ];
    let state = addAll(["A", "B", "C", "D", "E"]);
    for (const [what, step, active, audible] of steps) {
      state = step(state);
      expect([state.activeStreamId, state.audibleIds], what).toEqual([active, audible]);
      expectInvariants(state);
    }
  });

  it("a forced smaller layout keeps the audible entries it keeps, and hands the sound on when the active one goes", () => {
    let state = addAll(["A", "B", "C", "D", "E"]);
    state = toggleAudible(toggleAudible(activateEntry(state, "E"), "B"), "D");
    state = applyLayout(state, "2x2");
    expect([state.activeStreamId, state.audibleIds]).toEqual(["B", ["B", "D"]]);
    state = applyLayout(toggleAudible(state, "D"), "1");
    expect([state.activeStreamId, state.audibleIds]).toEqual(["A", ["A"]]);
  });

  it("a dropped channel takes a tile's place: its position, its part in the sound, its full tile and hidden chat", () => {
    let state = addAll(["A", "B", "C", "D"]);
    state = swapEntries(state, "A", "C"); // grid: C, B, A, D
    state = toggleAudible(activateEntry(state, "A"), "B");
    state = setFullTile(setChatHidden(state, "A", true), "A");
    const next = replaceEntry(state, "A", channel("X"), "X1");
    expectInvariants(next);
    expect(sortedStreamIds(next)).toEqual(["C", "B", "X1", "D"]);
    expect(next.streams.map((e) => e.channel.id)).toEqual(["X", "B", "C", "D"]);
    expect([next.activeStreamId, next.audibleIds, next.fullTileId]).toEqual(["X1", ["X1", "B"], "X1"]);
    expect(isChatHidden(next, "X1")).toBe(true);
    expect(next.streams[0].isActive).toBe(true);
    // A quiet tile replaced stays quiet, and keeps its shown chat.
    const quiet = replaceEntry(state, "D", channel("Y"), "Y1");
    expect([quiet.activeStreamId, quiet.audibleIds, isChatHidden(quiet, "Y1")]).toEqual(["A", ["A", "B"], false]);

    // Refused, the state is the same object: a channel already on the wall (this tile's
    // own included), an unknown tile, a new id already in use.
    for (const [tileId, ch, newId] of [
      ["A", "B", "n"],
      ["A", "A", "n"],
      ["Z", "X", "n"],
      ["A", "X", "B"],
    ] as const) {
      expect(replaceEntry(state, tileId, channel(ch), newId), `${tileId} <- ${ch} as ${newId}`).toBe(state);
    }
  });

  it("setActive rewrites every flag", () => {
    const state = activateEntry(addAll(["A", "B", "C"]), "C");
    expect(state.activeStreamId).toBe("C");
    expect(state.streams.map((e) => e.isActive)).toEqual([false, false, true]);
  });

  it("a forced smaller layout keeps the oldest entries with a dense grid order", () => {
    let state = addAll(["A", "B", "C", "D", "E"]);
    state = swapEntries(state, "A", "C"); // grid: C, B, A, D, E
    state = activateEntry(state, "D");
    state = applyLayout(state, "1x2");
    expect(state.layout).toBe("1x2");
    expect(state.streams.map((e) => e.id)).toEqual(["A", "B"]);
    expect(orderOf(state)).toEqual({ B: 0, A: 1 });
    expect(state.activeStreamId).toBe("A");
    expect(applyLayout(state, "3x3").streams).toHaveLength(2);
  });

  it("smallestLayoutFor covers every count", () => {
    expect([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map(smallestLayoutFor)).toEqual([
      "1",
      "1",
      "1x2",
      "2x2",
      "2x2",
      "2x3",
      "2x3",
      "3x3",
      "3x3",
      "3x3",
      "3x3",
    ]);
  });
});

describe("wall view choices", () => {
  it("hides and shows chats per tile and all at once; a removed tile takes its choice along", () => {
    let state = addAll(["A", "B", "C"]);
    expect(allChatsHidden(state)).toBe(false);
    state = setChatHidden(state, "B", true);
    expect(["A", "B", "C"].map((id) => isChatHidden(state, id))).toEqual([false, true, false]);
    expect(setChatHidden(state, "Z", true)).toBe(state);
    expect(setChatHidden(state, "B", true)).toBe(state);

    state = setAllChatsHidden(state, true);
    expect(allChatsHidden(state)).toBe(true);
    state = setChatHidden(state, "A", false);
    expect(allChatsHidden(state)).toBe(false);
    state = setAllChatsHidden(state, false);
    expect(state.hiddenChats).toEqual({});

    state = setChatHidden(setChatHidden(state, "C", true), "A", true);
    state = removeEntry(state, "C");
    expect(state.hiddenChats).toEqual({ A: true });
    // A channel opened again starts with its chat shown.
    state = addEntry(state, channel("C"), "C2");
    expect(isChatHidden(state, "C2")).toBe(false);
    expect(allChatsHidden(EMPTY_STREAM_SET)).toBe(false);
  });

  it("fills the window with an open tile only, and forgets it when the tile goes", () => {
    let state = addAll(["A", "B"]);
    expect(setFullTile(state, "Z")).toBe(state);
    state = setFullTile(state, "B");
    expect(state.fullTileId).toBe("B");
    expect(removeEntry(state, "A").fullTileId).toBe("B");
    expect(removeEntry(state, "B").fullTileId).toBeNull();
    expect(setFullTile(state, null).fullTileId).toBeNull();
  });

  it("keeps volumes per channel, clamped", () => {
    const state = addAll(["A"]);
    const cases: Array<[number, number]> = [
      [0.3, 0.3],
      [-1, 0],
      [7, 1],
      [0, 0],
      [1, 1],
    ];
    for (const [given, kept] of cases) expect(setVolume(state, "A", given).volumes.get("A")).toBe(kept);
    expect(setVolume(state, "A", Number.NaN)).toBe(state);
    // Volumes outlive the entry: they belong to the channel.
    expect(removeEntry(setVolume(state, "A", 0.2), "A").volumes.get("A")).toBe(0.2);
  });

  it("forgets the least recently set volume first, whatever the channel ids' numeric order", () => {
    // Twitch ids are integer-like; set from the largest down, so that the oldest are the largest.
    const id = (i: number) => String(90000 - i);
    let state = EMPTY_STREAM_SET;
    for (let i = 0; i < REMEMBERED_VOLUMES + 3; i++) state = setVolume(state, id(i), 0.5);
    let kept = [...state.volumes.keys()];
    expect(kept).toHaveLength(REMEMBERED_VOLUMES);
    expect(kept.slice(0, 2)).toEqual([id(3), id(4)]);
    expect(kept).not.toContain(id(0));
    expect(kept).toContain(id(REMEMBERED_VOLUMES + 2)); // the smallest id, set last

    state = setVolume(state, id(3), 0.1); // touched again: now the newest, so id(4) is the oldest
    state = setVolume(state, "7", 0.5);
    kept = [...state.volumes.keys()];
    expect(kept).toHaveLength(REMEMBERED_VOLUMES);
    expect(kept).not.toContain(id(4));
    expect(kept.slice(-2)).toEqual([id(3), "7"]);
    expect(state.volumes.get(id(3))).toBe(0.1);
  });

  it("pins a quality per channel, replaces or drops a pin, refuses what is no quality group, and forgets the oldest beyond the limit", () => {
    let state = setPinnedQuality(EMPTY_STREAM_SET, "1", "720p60");
    state = setPinnedQuality(state, "2", "auto");
    state = setPinnedQuality(state, "1", "160p30");
    expect(state.pinnedQualities).toEqual({ "2": "auto", "1": "160p30" });
    for (const bad of ["", "720P60", "<b>", "x".repeat(33)]) expect(setPinnedQuality(state, "3", bad), bad).toBe(state);
    expect(setPinnedQuality(state, "2", null).pinnedQualities).toEqual({ "1": "160p30" });
    expect(setPinnedQuality(state, "9", null)).toBe(state);
    for (let i = 0; i < REMEMBERED_VOLUMES; i++) state = setPinnedQuality(state, String(100 + i), "360p30");
    expect(Object.keys(state.pinnedQualities)).toHaveLength(REMEMBERED_VOLUMES);
    expect(state.pinnedQualities["2"]).toBeUndefined();
  });

  it("keeps the view choices through adds, removals, swaps and a forced layout", () => {
    let state = setArrangement(addAll(["A", "B", "C"]), "focus");
    state = setChatHidden(state, "C", true);
    state = addEntry(swapEntries(state, "A", "B"), channel("D"), "D");
    expect(state.arrangement).toBe("focus");
    expect(state.hiddenChats).toEqual({ C: true });
    state = applyLayout(state, "1x2");
    expect(state.hiddenChats).toEqual({});
    expect(setArrangement(state, "focus")).toBe(state);
  });
});
