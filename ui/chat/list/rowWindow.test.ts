import { describe, expect, it } from "vitest";
import { droppedHeight, rowWindow } from "./rowWindow";

const tens = (n: number) => Array.from({ length: n }, () => 10);

describe("rowWindow", () => {
  it.each([
    // heights, view, margin, pinned -> window
    ["no rows", [], { top: 0, height: 100 }, 0, true, { first: 0, end: 0, before: 0, after: 0 }],
    [
      "pinned: the last rows covering view and margin",
      tens(50),
      { top: 0, height: 100 },
      20,
      true,
      { first: 38, end: 50, before: 380, after: 0 },
    ],
    [
      "pinned with fewer rows than the view",
      tens(3),
      { top: 0, height: 100 },
      20,
      true,
      { first: 0, end: 3, before: 0, after: 0 },
    ],
    ["at the top", tens(50), { top: 0, height: 100 }, 20, false, { first: 0, end: 12, before: 0, after: 380 }],
    [
      "in the middle, a row cut by the margin is drawn",
      tens(50),
      { top: 205, height: 100 },
      20,
      false,
      { first: 18, end: 33, before: 180, after: 170 },
    ],
    [
      "scrolled past the end keeps the last row",
      tens(5),
      { top: 500, height: 100 },
      0,
      false,
      { first: 4, end: 5, before: 40, after: 0 },
    ],
  ])("%s", (_name, heights, view, margin, pinned, expected) => {
    expect(rowWindow(heights, view, margin, pinned)).toEqual(expected);
  });

  it.each([
    // newFrom -> first drawn row, pinned, 50 rows of 10 px, view 100 + margin 20
    ["more new rows than the window holds: all of them drawn once", 20, 20],
    ["new rows within the window: the window as it is", 45, 38],
    ["no new rows", 50, 38],
    ["every row held is new", 0, 0],
  ])("pinned to the end, %s", (_name, newFrom, first) => {
    const window = rowWindow(tens(50), { top: 0, height: 100 }, 20, true, newFrom);
    expect(window).toEqual({ first, end: 50, before: first * 10, after: 0 });
  });

  it("away from the end the window is the visible part, whatever is new", () => {
    expect(rowWindow(tens(50), { top: 205, height: 100 }, 20, false, 10)).toEqual({
      first: 18,
      end: 33,
      before: 180,
      after: 170,
    });
  });

  it("pads with the heights actually held, so drawn rows sit where they would without the window", () => {
    const heights = [12, 40, 18, 25, 30, 9];
    const { first, end, before, after } = rowWindow(heights, { top: 55, height: 30 }, 0, false);
    expect([first, end]).toEqual([2, 4]);
    expect(before).toBe(52);
    expect(after).toBe(39);
    expect(before + heights.slice(first, end).reduce((a, b) => a + b, 0) + after).toBe(134);
  });
});

describe("droppedHeight", () => {
  const rows = (...ids: string[]) => ids.map((id) => ({ id }));
  const height = ({ id }: { id: string }) => Number(id.slice(1));
  it.each([
    ["nothing fell off", rows("r5", "r7"), rows("r5", "r7", "r9"), 0],
    ["the first two fell off", rows("r5", "r7", "r9"), rows("r9", "r11"), 12],
    ["a list without a shared row", rows("r5", "r7"), rows("r9", "r11"), null],
    ["an emptied list", rows("r5"), [], null],
    ["a first list", [], rows("r5"), null],
  ])("%s", (_name, before, after, expected) => {
    expect(droppedHeight(before, after, height)).toBe(expected);
  });
});
