import { describe, expect, it } from "vitest";
import type { Channel } from "../lib/types";
import {
  EMPTY_STREAM_SET,
  LAYOUT_ORDER,
  LAYOUT_PRESETS,
  MAX_STREAMS,
  WARN_DUPLICATE,
  WARN_MAX_STREAMS,
  activateEntry,
  addEntry,
  applyLayout,
  checkAdd,
  getStreamOrder,
  isAtMaxCapacity,
  removeEntry,
  smallestLayoutFor,
  sortedStreamIds,
  swapEntries,
  type StreamSetState,
} from "./streamSet";

function channel(id: string, extra: Partial<Channel> = {}): Channel {
  return {
    id,
    broadcaster_login: `login_${id}`,
    display_name: `Name ${id}`,
    thumbnail_url: "",
    is_live: true,
    game_name: "",
    title: "",
    ...extra,
  };
}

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
}

const orderOf = (state: StreamSetState) =>
  Object.fromEntries(state.streams.map((e) => [e.id, getStreamOrder(state, e.id)]));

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
    expect(checkAdd(two, channel("c", { broadcaster_login: "login_a" })).ok).toBe(true);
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
      const roll = next() % 4;
      if (roll <= 1) state = addEntry(state, channel(`c${next() % 14}`), `id${step}`);
      else if (roll === 2 && ids.length) state = removeEntry(state, ids[next() % ids.length]);
      else if (ids.length) state = swapEntries(state, ids[next() % ids.length], ids[next() % ids.length]);
      expectInvariants(state);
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
      "1", "1", "1x2", "2x2", "2x2", "2x3", "2x3", "3x3", "3x3", "3x3", "3x3",
    ]);
  });
});
