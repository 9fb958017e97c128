import { describe, expect, it } from "vitest";
import {
  MAX_RESUBSCRIBES,
  RECONNECT_DELAY_MS,
  RECONNECT_JITTER,
  RECONNECT_MAX_DELAY_MS,
  RESUBSCRIBE_WINDOW_MS,
  allowResubscribe,
  reconnectDelayMs,
} from "./eventSubRecovery";

describe("reconnectDelayMs", () => {
  it.each<[number, number, number]>([
    // The first retry keeps its 3000 ms whatever the jitter says.
    [0, 0, 3000],
    [0, 0.999, 3000],
    [1, 0, 6000],
    [2, 0, 12_000],
    [4, 0, 48_000],
    // 96 s, held to the cap.
    [5, 0, 60_000],
    [1_000, 0, 60_000],
    // The jitter takes up to a quarter off, never adds.
    [1, 0.5, 5250],
    [5, 0.999_999, 45_000],
    // Nonsense from a caller is the first step or the clamped jitter, never NaN.
    [Number.NaN, 0.5, 3000],
    [-3, 0.5, 3000],
    [2, 7, 9000],
    [2, -1, 12_000],
  ])("attempt %s with random %s waits %s ms", (attempt, random, expected) => {
    expect(reconnectDelayMs(attempt, random)).toBe(expected);
  });

  it("stays within [3000 ms, the cap] and within the jitter of its doubled step", () => {
    for (let attempt = 0; attempt < 12; attempt++) {
      const step = Math.min(RECONNECT_DELAY_MS * 2 ** attempt, RECONNECT_MAX_DELAY_MS);
      for (const random of [0, 0.1, 0.5, 0.9, 0.999_999]) {
        const wait = reconnectDelayMs(attempt, random);
        expect(wait).toBeGreaterThanOrEqual(attempt === 0 ? RECONNECT_DELAY_MS : Math.floor(step * (1 - RECONNECT_JITTER)));
        expect(wait).toBeLessThanOrEqual(step);
      }
    }
  });
});

describe("allowResubscribe", () => {
  it("allows a few within the window, refuses the next, and forgets the old ones", () => {
    let times: number[] = [];
    const at = (now: number) => {
      const result = allowResubscribe(times, now);
      times = result.times;
      return result.allowed;
    };
    const early = Array.from({ length: MAX_RESUBSCRIBES }, (_, i) => at(i * 1000));
    expect(early).toEqual(Array(MAX_RESUBSCRIBES).fill(true));
    expect(at(5000)).toBe(false);
    // A refusal is not counted: the window runs from the ones that were made.
    expect(times).toHaveLength(MAX_RESUBSCRIBES);
    expect(at(RESUBSCRIBE_WINDOW_MS - 1)).toBe(false);
    expect(at(RESUBSCRIBE_WINDOW_MS)).toBe(true);
  });
});
