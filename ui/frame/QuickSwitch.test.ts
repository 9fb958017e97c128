import { describe, expect, it } from "vitest";
import { visibleThumbnails } from "./QuickSwitch";

describe("quick-switch thumbnails", () => {
  it("draws all that fit, or one slot fewer to leave room for the count", () => {
    // A slot is a 32 px thumbnail and a 6 px gap; the last thumbnail needs no gap.
    const cases: Array<[number, number, number]> = [
      [9 * 38 - 6, 9, 9],
      [9 * 38 - 7, 9, 7],
      [400, 3, 3],
      [120, 9, 2],
      [38, 9, 0],
      [0, 1, 0],
      [32, 1, 1],
    ];
    for (const [width, count, shown] of cases) expect(visibleThumbnails(width, count), `${width} px, ${count}`).toBe(shown);
  });
});
