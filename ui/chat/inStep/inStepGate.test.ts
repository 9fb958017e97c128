import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { InStepGate, RELEASE_GAP_MS } from "./inStepGate";

const START = 1_000_000;
const item = (id: string, userId = "u1") => ({ id, userId });

/** A gate whose latency the test sets, recording what it shows and when (ms after START). */
function setUp(latency: number | null, limit?: number) {
  const shown: Array<[number, string]> = [];
  const state = { latency };
  const gate = new InStepGate<{ id: string; userId: string }>(
    {
      latency: () => state.latency,
      show: (items) => shown.push(...items.map((i): [number, string] => [Date.now() - START, i.id])),
    },
    limit,
  );
  gate.setEnabled(true);
  /** A message sent `ago` ms before now (by the service's clock) arriving now. */
  const arrive = (id: string, ago = 0, userId?: string) => gate.offer(item(id, userId), Date.now() - ago);
  return { gate, shown, state, arrive };
}

beforeEach(() => vi.useFakeTimers({ now: START }));
afterEach(() => vi.useRealTimers());

describe("InStepGate", () => {
  it("shows each message when the picture reaches it, in arrival order, on one timer", () => {
    const { shown, arrive } = setUp(3_000);
    expect(arrive("a", 200)).toBe(true); // 200 ms on the way: due 2.8 s after arrival
    vi.advanceTimersByTime(500);
    expect(arrive("b", 900)).toBe(true); // sent before "a", arrived after it: never overtakes
    for (let i = 0; i < 50; i++) arrive(`c${i}`);
    expect(vi.getTimerCount()).toBe(1);

    vi.advanceTimersByTime(2_299);
    expect(shown).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual([
      [2_800, "a"],
      [2_800, "b"],
    ]);
    vi.advanceTimersByTime(700);
    expect(shown).toHaveLength(52);
    expect(shown.at(-1)).toEqual([3_500, "c49"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("on a busy channel releases in batches, never more than the gap after a message's moment", () => {
    const { shown, arrive } = setUp(2_000);
    const sentAt = new Map<string, number>();
    for (let i = 0; i < 100; i++) {
      sentAt.set(`m${i}`, Date.now() - START);
      arrive(`m${i}`);
      vi.advanceTimersByTime(10);
    }
    vi.advanceTimersByTime(3_000);
    expect(shown.map(([, id]) => id)).toEqual([...sentAt.keys()]);
    const batches = new Set(shown.map(([at]) => at));
    expect(batches.size).toBeLessThanOrEqual(1_000 / RELEASE_GAP_MS + 1);
    for (const [at, id] of shown) {
      const late = at - (sentAt.get(id)! + 2_000);
      expect(late).toBeGreaterThanOrEqual(0);
      expect(late).toBeLessThanOrEqual(RELEASE_GAP_MS);
    }
  });

  it.each([
    { name: "the gate is off", enabled: false, latency: 3_000, ago: 0 },
    { name: "the player has not said its latency", enabled: true, latency: null, ago: 0 },
    // (Transit within a second: a larger first difference could as well be a skewed clock.)
    { name: "the message took longer than the latency and nothing waits before it", enabled: true, latency: 800, ago: 900 },
  ])("shows at once when $name", ({ enabled, latency, ago }) => {
    const { gate, arrive } = setUp(latency);
    gate.setEnabled(enabled);
    expect(arrive("a", ago)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("follows a changed latency, and shows everything at once when it goes away", () => {
    const { gate, shown, state, arrive } = setUp(2_000);
    arrive("a");
    vi.advanceTimersByTime(1_000);
    arrive("b");
    state.latency = 4_000;
    gate.latencyChanged();
    vi.advanceTimersByTime(2_999);
    expect(shown).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual([[4_000, "a"]]);

    // A shorter latency releases at once what the picture has now passed.
    state.latency = 500;
    gate.latencyChanged();
    expect(shown).toEqual([
      [4_000, "a"],
      [4_000, "b"],
    ]);

    arrive("c");
    arrive("d");
    state.latency = null; // offline, reloaded or stale
    gate.latencyChanged();
    expect(shown.slice(2)).toEqual([
      [4_000, "c"],
      [4_000, "d"],
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("turned off, it shows what it held at once", () => {
    const { gate, shown, arrive } = setUp(5_000);
    arrive("a");
    arrive("b");
    vi.advanceTimersByTime(100);
    gate.setEnabled(false);
    expect(shown).toEqual([
      [100, "a"],
      [100, "b"],
    ]);
    expect(arrive("c")).toBe(false);
  });

  it("moderation reaches held messages: a delete, a timeout, a clear", () => {
    const { gate, shown, arrive } = setUp(1_000);
    arrive("a", 0, "u1");
    arrive("b", 0, "u2");
    arrive("c", 0, "u1");
    arrive("d", 0, "u3");
    gate.remove("d");
    gate.removeUser("u1");
    vi.advanceTimersByTime(1_000);
    expect(shown).toEqual([[1_000, "b"]]);

    arrive("e");
    gate.clear();
    vi.advanceTimersByTime(5_000);
    expect(shown).toEqual([[1_000, "b"]]);
    expect(gate.size).toBe(0);
  });

  it("past its bound it shows the oldest at once rather than losing them", () => {
    const { gate, shown, arrive } = setUp(10_000, 2);
    for (const id of ["a", "b", "c", "d"]) arrive(id);
    expect(shown).toEqual([
      [0, "a"],
      [0, "b"],
    ]);
    expect(gate.size).toBe(2);
  });

  it("a skewed page clock neither holds for minutes nor lets go at once", () => {
    const { shown, state, gate } = setUp(3_000);
    // The service's clock is a minute behind the page's; transit is 100 ms, then 400 ms.
    gate.offer(item("a"), Date.now() - 60_100);
    vi.advanceTimersByTime(1_000);
    gate.offer(item("b"), Date.now() - 60_400);
    state.latency = 3_000;
    vi.advanceTimersByTime(10_000);
    // "a" took the fastest transit seen, so it counts none; "b" counts 300 ms more than that.
    expect(shown).toEqual([
      [3_000, "a"],
      [3_700, "b"],
    ]);
  });
});
