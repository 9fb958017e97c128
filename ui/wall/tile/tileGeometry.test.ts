import { describe, expect, it } from "vitest";
import { chatIsCompact, chatPlacement, isBelowPlayerMinimum } from "./tileGeometry";

describe("tile geometry", () => {
  it("puts the chat beside the player, below it, or away, by the body's size", () => {
    const cases: Array<[string, number, number, string]> = [
      ["1400x900, one tile", 1368, 760, "side"],
      ["800x600, 2x2", 376, 215, "side"],
      ["just wide enough", 320, 100, "side"],
      ["a pixel too narrow but tall", 319, 264, "below"],
      ["narrow column, tall", 240, 500, "below"],
      ["800x600, 3x3", 245, 130, "none"],
      ["narrow and a pixel too short", 300, 263, "none"],
    ];
    for (const [name, width, height, placement] of cases) expect(chatPlacement(width, height), name).toBe(placement);
  });

  it("flags players below Twitch's 400 x 300", () => {
    expect(isBelowPlayerMinimum(400, 300)).toBe(false);
    expect(isBelowPlayerMinimum(399, 600)).toBe(true);
    expect(isBelowPlayerMinimum(900, 299)).toBe(true);
  });
});

describe("the chat's density", () => {
  it.each([
    // A 2 x 2 wall at 1400 x 900 has the same tile width with three tiles as with four.
    ["side", 680, true],
    ["side", 800, false],
    ["side", 400, true],
    ["below", 239, true],
    ["below", 240, false],
    ["none", 300, true],
  ] as const)("a %s chat on a body %i px wide is compact: %s", (placement, width, compact) => {
    expect(chatIsCompact(placement, width)).toBe(compact);
  });
});
