import { describe, expect, it } from "vitest";
import { HEALTHY_AFTER_MS, STALL_AFTER_MS, START_GRACE_MS, StallWatch, type PlayerSample, type StallAction } from "./stallWatch";

type Step = Partial<PlayerSample> & { at: number };

/** Feeds samples (live and meant to play unless said) and collects the actions that were not "none". */
function run(steps: Step[]): Array<[number, StallAction]> {
  const watch = new StallWatch(0);
  const actions: Array<[number, StallAction]> = [];
  for (const step of steps) {
    const action = watch.observe({ live: true, meantToPlay: true, position: null, ...step });
    if (action !== "none") actions.push([step.at, action]);
  }
  return actions;
}

/** A sample every second from `from` to `to`, the position moving at `rate` seconds per second from `start`. */
function playing(from: number, to: number, start: number, rate = 1, extra: Partial<PlayerSample> = {}): Step[] {
  const out: Step[] = [];
  for (let at = from; at <= to; at += 1000) out.push({ at, position: start + ((at - from) / 1000) * rate, ...extra });
  return out;
}

describe("stall watch", () => {
  it("reloads a player that stopped while live, once, and gives up when it stops again soon", () => {
    const cases: Array<[string, Step[], Array<[number, StallAction]>]> = [
      ["playing throughout", playing(0, 120_000, 0), []],
      [
        "stops at 20 s: reloaded after the stall time",
        [...playing(0, 20_000, 0), ...playing(21_000, 60_000, 20, 0)],
        [[20_000 + STALL_AFTER_MS, "reload"]],
      ],
      ["never starts: reloaded only after the start's grace", playing(0, 40_000, 0, 0), [[START_GRACE_MS, "reload"]]],
      [
        "stalls again after the reload: gives up, and says nothing more",
        [...playing(0, 10_000, 0), ...playing(11_000, 200_000, 10, 0)],
        [
          [10_000 + STALL_AFTER_MS, "reload"],
          [10_000 + STALL_AFTER_MS + START_GRACE_MS, "give-up"],
        ],
      ],
      ["offline: no stall owed", playing(0, 120_000, 0, 0, { live: false }), []],
      ["paused by the user or waiting for a click", playing(0, 120_000, 0, 0, { meantToPlay: false }), []],
      ["no position reported", playing(0, 120_000, 0, 0, { position: null }), []],
      [
        "a pause resets the clock: 14 s stopped, a pause, 14 s stopped",
        [...playing(0, 14_000, 5, 0), { at: 14_500, position: 5, meantToPlay: false }, ...playing(15_000, 29_000, 5, 0)],
        [],
      ],
    ];
    for (const [what, steps, expected] of cases) expect(run(steps), what).toEqual(expected);
  });

  it("gives a player that recovered for long enough its reload back", () => {
    const stallAt = (start: number, position: number) => playing(start, start + STALL_AFTER_MS + 1000, position, 0);
    const firstReload = 10_000 + STALL_AFTER_MS;
    const steps = [
      ...playing(0, 10_000, 0),
      ...stallAt(11_000, 10),
      // Playing again after the reload, for longer than it takes to count as healthy.
      ...playing(firstReload + 4000, firstReload + 4000 + HEALTHY_AFTER_MS, 0),
    ];
    const resumed = firstReload + 4000 + HEALTHY_AFTER_MS;
    steps.push(...stallAt(resumed + 1000, HEALTHY_AFTER_MS / 1000));
    expect(run(steps)).toEqual([
      [firstReload, "reload"],
      [resumed + STALL_AFTER_MS, "reload"],
    ]);
  });
});
