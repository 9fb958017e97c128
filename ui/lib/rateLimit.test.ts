import { describe, expect, it } from "vitest";
import { rateLimitWaiter, rateLimitWaitMs } from "./rateLimit";

const NOW = Date.UTC(2026, 2, 1, 20, 0, 0);
const limited = (reset?: string) =>
  new Response(null, { status: 429, headers: reset === undefined ? {} : { "Ratelimit-Reset": reset } });

describe("rateLimitWaitMs", () => {
  it.each([
    ["waits until the reset the header names", String(NOW / 1000 + 5), 1, 5_000],
    ["gives a reset already passed a moment", String(NOW / 1000 - 30), 1, 250],
    ["caps a reset the clocks disagree on", String(NOW / 1000 + 600), 1, 60_000],
    ["backs off 2 s without the header", undefined, 1, 2_000],
    ["backs off longer with each 429 in a row", undefined, 3, 6_000],
    ["caps the back-off too", undefined, 40, 60_000],
    ["reads a header that is no time as none", "soon", 2, 4_000],
    ["reads a reset at or before the epoch as none", "0", 1, 2_000],
  ])("%s", (_name, reset, attempt, wait) => {
    expect(rateLimitWaitMs(limited(reset), attempt, NOW)).toBe(wait);
  });
});

describe("rateLimitWaiter", () => {
  it("waits out three 429s in a row, longer each time, and lets the fourth stand", async () => {
    const waits: number[] = [];
    const waiter = rateLimitWaiter(async (ms) => {
      waits.push(ms);
    });
    const verdicts = [];
    for (let i = 0; i < 4; i++) verdicts.push(await waiter.waitOut(limited()));
    expect(verdicts).toEqual([true, true, true, false]);
    expect(waits).toEqual([2_000, 4_000, 6_000]);
  });

  it.each([200, 401, 500])("lets a %i stand without waiting", async (status) => {
    let waited = false;
    const waiter = rateLimitWaiter(async () => {
      waited = true;
    });
    expect(await waiter.waitOut(new Response(null, { status }))).toBe(false);
    expect(waited).toBe(false);
  });
});
