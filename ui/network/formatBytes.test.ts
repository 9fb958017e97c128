import { describe, expect, it } from "vitest";
import { formatBytes, formatRate } from "./formatBytes";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    // An exact half rounds up.
    [1280, "1.3 KB"],
    [30480, "29.8 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [1073741823, "1024.0 MB"],
    [1073741824, "1.00 GB"],
    [1.5 * 1073741824, "1.50 GB"],
    [1099511627776, "1024.00 GB"],
  ])("%d bytes reads %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatRate", () => {
  it.each([
    [0, "0 B/s"],
    [0.4, "0 B/s"],
    [0.5, "1 B/s"],
    [1023.4, "1023 B/s"],
    // The unit follows the unrounded value: just under 1024 stays in B/s.
    [1023.6, "1024 B/s"],
    [1024, "1.0 KB/s"],
    [10240, "10.0 KB/s"],
    [1048575, "1024.0 KB/s"],
    [1048576, "1.0 MB/s"],
    // No unit beyond MB/s.
    [1073741824, "1024.0 MB/s"],
  ])("%d bytes per second reads %s", (rate, text) => {
    expect(formatRate(rate)).toBe(text);
  });
});
