import { describe, expect, it } from "vitest";
import { formatCount, formatUptime } from "./format";

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1_000, "1.0K"],
    [1_234, "1.2K"],
    // The double quotient is rounded, not the exact decimal: 1.25 is exact and an
    // exact half rounds up; the double nearest 1.15 lies just below it, those
    // nearest 1.05 and 2.45 just above them.
    [1_250, "1.3K"],
    [1_150, "1.1K"],
    [1_050, "1.1K"],
    [2_450, "2.5K"],
    [1_150_000, "1.1M"],
    [1_249, "1.2K"],
    [15_678, "15.7K"],
    [999_949, "999.9K"],
    // No carry into the next unit.
    [999_950, "1000.0K"],
    [999_999, "1000.0K"],
    [1_000_000, "1.0M"],
    [1_050_000, "1.1M"],
    [2_345_678, "2.3M"],
    [1_234_567_890, "1234.6M"],
  ])("%d -> %s", (n, expected) => {
    expect(formatCount(n)).toBe(expected);
  });

  it("never shows a negative or unreadable count", () => {
    expect(formatCount(-5)).toBe("0");
    expect(formatCount(Number.NaN)).toBe("0");
  });
});

describe("formatUptime", () => {
  const start = "2026-01-01T00:00:00Z";
  const at = (ms: number) => Date.parse(start) + ms;
  const H = 3_600_000;
  const M = 60_000;

  it.each([
    [59_000, "00:00"],
    [M, "00:01"],
    [H + 5 * M + 59_000, "01:05"],
    [27 * H + 30 * M, "27:30"],
    [123 * H + 4 * M, "123:04"],
  ])("%d ms after the start -> %s", (elapsed, expected) => {
    expect(formatUptime(start, at(elapsed))).toBe(expected);
  });

  it("shows 00:00 for a start in the future or an unreadable time", () => {
    expect(formatUptime(start, at(-90 * M))).toBe("00:00");
    expect(formatUptime("not a time", at(0))).toBe("00:00");
  });

  it("measures against the current clock by default", () => {
    const startedTwoHoursAgo = new Date(Date.now() - 2 * H - 3 * M - 1_000).toISOString();
    expect(formatUptime(startedTwoHoursAgo)).toBe("02:03");
  });
});
