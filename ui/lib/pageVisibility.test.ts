import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeVisibility } from "../testing/fakeVisibility";
import { repeatWhileShown } from "./pageVisibility";

describe("repeatWhileShown", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Each step: advance the clock, then (optionally) hide or show; `runs` is the total after the step.
  it.each([
    {
      name: "shown throughout: at once, then every interval",
      startHidden: false,
      steps: [
        { advance: 0, runs: 1 },
        { advance: 2_000, runs: 2 },
        { advance: 6_000, runs: 5 },
      ],
    },
    {
      name: "hidden for longer than the interval: nothing meanwhile, one catch-up on return",
      startHidden: false,
      steps: [
        { advance: 500, set: true, runs: 1 },
        { advance: 90_000, runs: 1 },
        { advance: 0, set: false, runs: 2 },
        { advance: 2_000, runs: 3 },
      ],
    },
    {
      name: "hidden briefly: no catch-up, the interval starts again on return",
      startHidden: false,
      steps: [
        { advance: 500, set: true, runs: 1 },
        { advance: 500, set: false, runs: 1 },
        { advance: 1_999, runs: 1 },
        { advance: 1, runs: 2 },
      ],
    },
    {
      name: "started hidden: the first run waits for the page to be shown",
      startHidden: true,
      steps: [
        { advance: 10_000, runs: 0 },
        { advance: 0, set: false, runs: 1 },
      ],
    },
    {
      name: "a repeated report of the same state changes nothing",
      startHidden: false,
      steps: [
        { advance: 1_000, set: false, runs: 1 },
        { advance: 1_000, runs: 2 },
        { advance: 0, set: true, runs: 2 },
        { advance: 0, set: true, runs: 2 },
        { advance: 5_000, runs: 2 },
      ],
    },
  ])("$name", ({ startHidden, steps }) => {
    const visibility = new FakeVisibility(startHidden);
    const run = vi.fn();
    const pauses: boolean[] = [];
    const stop = repeatWhileShown(run, 2_000, { visibility, now: Date.now, onPause: (p) => pauses.push(p) });
    steps.forEach((step, index) => {
      vi.advanceTimersByTime(step.advance);
      if (step.set !== undefined) visibility.set(step.set);
      expect(run, `after step ${index}`).toHaveBeenCalledTimes(step.runs);
    });
    // Pauses and resumptions alternate, never reported twice in a row.
    expect(pauses.every((p, i) => i === 0 || p !== pauses[i - 1])).toBe(true);
    stop();
    expect(visibility.listenerCount).toBe(0);
    visibility.set(false);
    vi.advanceTimersByTime(10_000);
    expect(run).toHaveBeenCalledTimes(steps.at(-1)!.runs);
  });
});
