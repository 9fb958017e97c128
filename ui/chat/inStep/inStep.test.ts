import { describe, expect, it } from "vitest";
import { MAX_LATENCY_MS } from "../../lib/playerLatency";
import { HeldMessages, MAX_HELD, SendClock, inStepState } from "./inStep";

const msg = (id: string, userId = "u1") => ({ id, userId });
const ids = (list: { id: string }[]) => list.map((m) => m.id);

describe("SendClock", () => {
  it.each([
    // clocks that agree: the difference on arrival is transit, and counted once
    { name: "in step, 300 ms transit", arrivals: [[10_000, 10_300]], sentAt: 10_000 },
    { name: "in step, a message stamped a little in the future", arrivals: [[10_400, 10_300]], sentAt: 10_300 },
    {
      name: "in step, a slow socket",
      arrivals: [
        [10_000, 10_200],
        [11_000, 11_900],
      ],
      sentAt: 11_000,
    },
    // a page clock 10 s ahead: the fastest arrival stands for the offset
    {
      name: "page clock ahead",
      arrivals: [
        [0, 10_100],
        [1_000, 11_600],
      ],
      sentAt: 11_600 - 500,
    },
    // a page clock 10 s behind
    {
      name: "page clock behind",
      arrivals: [
        [20_000, 10_100],
        [21_000, 11_300],
      ],
      sentAt: 11_300 - 200,
    },
    { name: "a timestamp that did not parse", arrivals: [[NaN, 5_000]], sentAt: 5_000 },
  ])("$name", ({ arrivals, sentAt }) => {
    const clock = new SendClock();
    let last = 0;
    for (const [sent, arrived] of arrivals) last = clock.sentAt(sent, arrived);
    expect(last).toBe(sentAt);
  });
});

describe("HeldMessages", () => {
  it("releases each message when the picture reaches its send time, in arrival order", () => {
    const held = new HeldMessages<{ id: string; userId: string }>();
    held.hold(msg("a"), 1_000);
    held.hold(msg("b"), 900); // sent earlier, arrived later: it does not overtake "a"
    held.hold(msg("c"), 2_000);
    const latency = 4_000;
    expect(held.nextDueIn(4_000, latency)).toBe(1_000);
    expect(ids(held.due(4_999, latency))).toEqual([]);
    expect(ids(held.due(5_000, latency))).toEqual(["a", "b"]);
    expect(held.nextDueIn(5_000, latency)).toBe(1_000);
    expect(ids(held.due(6_000, latency))).toEqual(["c"]);
    expect(held.nextDueIn(6_000, latency)).toBeNull();
  });

  // Two messages sent at 1.0 s and 1.5 s; the latency is what the player says at the moment asked.
  it.each([
    { latency: 2_000, at: 2_999, released: [] },
    { latency: 2_000, at: 3_000, released: ["a"] },
    { latency: 2_000, at: 3_500, released: ["a", "b"] },
    { latency: 6_000, at: 3_500, released: [] },
    { latency: 0, at: 1_500, released: ["a", "b"] },
  ])("latency $latency ms, at $at ms: $released", ({ latency, at, released }) => {
    const held = new HeldMessages<{ id: string; userId: string }>();
    held.hold(msg("a"), 1_000);
    held.hold(msg("b"), 1_500);
    expect(ids(held.due(at, latency))).toEqual(released);
  });

  it("moderation acts on held messages: a delete, a timeout, a clear", () => {
    const held = new HeldMessages<{ id: string; userId: string }>();
    held.hold(msg("a", "u1"), 0);
    held.hold(msg("b", "u2"), 0);
    held.hold(msg("c", "u1"), 0);
    held.hold(msg("d", "u3"), 0);
    held.remove("b");
    held.removeUser("u1");
    expect(ids(held.due(10, 0))).toEqual(["d"]);
    held.hold(msg("e"), 20);
    held.clear();
    expect(held.size).toBe(0);
    expect(held.due(1e9, 0)).toEqual([]);
  });

  it("a delete after part of the queue was released keeps the rest in order", () => {
    const held = new HeldMessages<{ id: string; userId: string }>();
    for (const [i, id] of ["a", "b", "c", "d"].entries()) held.hold(msg(id), i * 100);
    expect(ids(held.due(100, 0))).toEqual(["a", "b"]);
    held.remove("c");
    expect(ids(held.releaseAll())).toEqual(["d"]);
  });

  it("past its bound it shows the oldest early instead of losing them", () => {
    const held = new HeldMessages<{ id: string; userId: string }>(3);
    const early: string[] = [];
    for (const id of ["a", "b", "c", "d", "e"]) early.push(...ids(held.hold(msg(id), 0)));
    expect(early).toEqual(["a", "b"]);
    expect(ids(held.releaseAll())).toEqual(["c", "d", "e"]);
  });

  it("holds a busy channel's longest hold without pushing any out, and stays in order through it", () => {
    const held = new HeldMessages<{ id: string; userId: string }>();
    const early: string[] = [];
    for (let i = 0; i < MAX_HELD; i++) early.push(...ids(held.hold(msg(String(i)), i * 10)));
    expect(early).toEqual([]);
    const released: string[] = [];
    for (let now = 0; now <= MAX_HELD * 10 + MAX_LATENCY_MS; now += 250) {
      released.push(...ids(held.due(now, MAX_LATENCY_MS)));
    }
    expect(released).toEqual(Array.from({ length: MAX_HELD }, (_, i) => String(i)));
  });
});

describe("what the panel says", () => {
  it.each([
    { enabled: false, latency: 4_200, state: { kind: "off" } },
    { enabled: true, latency: null, state: { kind: "waiting" } },
    { enabled: true, latency: 4_200, state: { kind: "in-step", behindMs: 4_200 } },
  ])("enabled $enabled, latency $latency", ({ enabled, latency, state }) => {
    expect(inStepState(enabled, latency)).toEqual(state);
  });
});
