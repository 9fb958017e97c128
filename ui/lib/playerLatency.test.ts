import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LATENCY_STALE_MS, LatencyEstimate, MAX_LATENCY_MS, PlayerLatencies, behindText } from "./playerLatency";

describe("LatencyEstimate", () => {
  it.each([
    { name: "first report taken as is", reports: [4], at: 0, expected: 4000 },
    { name: "a jump moves the estimate part of the way", reports: [4, 8], at: 0, expected: 4000 + 0.3 * 4000 },
    { name: "nonsense reports are ignored", reports: [4, NaN, -1, "5", null, Infinity], at: 0, expected: 4000 },
    { name: "an implausible latency is held at the bound", reports: [600], at: 0, expected: MAX_LATENCY_MS },
    { name: "nothing reported", reports: [], at: 0, expected: null },
    { name: "a player that stopped reporting", reports: [4], at: LATENCY_STALE_MS + 1, expected: null },
    { name: "still fresh at the limit", reports: [4], at: LATENCY_STALE_MS, expected: 4000 },
  ])("$name", ({ reports, at, expected }) => {
    const estimate = new LatencyEstimate();
    for (const r of reports) estimate.report(r, 0);
    expect(estimate.current(at)).toBe(expected);
  });

  it("forgets on reset, and a later report starts afresh", () => {
    const estimate = new LatencyEstimate();
    estimate.report(10, 0);
    estimate.reset();
    expect(estimate.current(0)).toBeNull();
    estimate.report(2, 1);
    expect(estimate.current(1)).toBe(2000);
  });
});

describe("PlayerLatencies", () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it("tells a channel's listeners of each report, of it going stale and of the player ending, and no one else", () => {
    const board = new PlayerLatencies();
    const heard: string[] = [];
    board.subscribe("a", () => heard.push(`a:${board.current("a")}`));
    board.subscribe("b", () => heard.push(`b:${board.current("b")}`));

    board.report("a", 4);
    board.report("a", "nonsense");
    expect(heard).toEqual(["a:4000"]);

    vi.advanceTimersByTime(LATENCY_STALE_MS);
    expect(board.current("a")).toBe(4000);
    vi.advanceTimersByTime(1);
    expect(heard).toEqual(["a:4000", "a:null"]);

    // A later report starts a new stale timer; the one it replaced says nothing.
    board.report("a", 2);
    vi.advanceTimersByTime(LATENCY_STALE_MS / 2);
    board.report("a", 2);
    vi.advanceTimersByTime(LATENCY_STALE_MS / 2 + 1);
    expect(heard).toEqual(["a:4000", "a:null", "a:2000", "a:2000"]);

    board.ended("a");
    board.ended("a");
    board.ended("b");
    expect(heard).toEqual(["a:4000", "a:null", "a:2000", "a:2000", "a:null"]);
    expect(board.current("a")).toBeNull();
  });

  it("a player that ends forgets its estimate: the next one starts from its own first report", () => {
    const board = new PlayerLatencies();
    board.report("a", 20);
    board.ended("a");
    board.report("a", 3);
    expect(board.current("a")).toBe(3000);
  });

  it("a listener that leaves hears nothing more", () => {
    const board = new PlayerLatencies();
    const listener = vi.fn();
    const stop = board.subscribe("a", listener);
    stop();
    board.report("a", 4);
    vi.advanceTimersByTime(LATENCY_STALE_MS + 1);
    expect(listener).not.toHaveBeenCalled();
  });
});

describe("behindText", () => {
  it.each([
    [4_200, "4.2 s behind"],
    [4_249, "4.2 s behind"],
    [4_250, "4.3 s behind"],
    [0, "0.0 s behind"],
    [12_000, "12.0 s behind"],
  ])("%d ms reads %s", (ms, text) => {
    expect(behindText(ms)).toBe(text);
  });
});
