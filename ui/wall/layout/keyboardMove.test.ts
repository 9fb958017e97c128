import { describe, expect, it } from "vitest";
import { chooseKeyboardTarget, type ArrowKey, type Box } from "./keyboardMove";

// A 3x3 grid of 300x200 cells with 16 px gaps, ids by position.
const cell = (col: number, row: number): Box => ({ left: col * 316, top: row * 216, width: 300, height: 200 });
const grid = [0, 1, 2].flatMap((row) => [0, 1, 2].map((col) => ({ id: `r${row}c${col}`, rect: cell(col, row) })));

describe("chooseKeyboardTarget", () => {
  it.each<[string, ArrowKey, Box, string | null, string | null]>([
    ["right from the centre", "ArrowRight", cell(1, 1), "r1c1", "r1c2"],
    ["left from the centre", "ArrowLeft", cell(1, 1), "r1c1", "r1c0"],
    ["down from the centre", "ArrowDown", cell(1, 1), "r1c1", "r2c1"],
    ["up from the centre", "ArrowUp", cell(1, 1), "r1c1", "r0c1"],
    ["right at the right edge: nothing", "ArrowRight", cell(2, 0), "r0c2", null],
    ["up at the top edge: nothing", "ArrowUp", cell(0, 0), "r0c0", null],
    // The box already sits on r0c1 and targets it; a slot strictly to the right is the only kind counted.
    ["right after one move", "ArrowRight", cell(1, 0), "r0c1", "r0c2"],
  ])("%s", (_label, key, box, over, expected) => {
    expect(chooseKeyboardTarget(key, box, grid, over)).toBe(expected);
  });

  it("skips the current target when it is the nearest candidate and another exists", () => {
    // A box dragged a little left of r0c1 still targets r0c1, which lies to its right.
    const box = { ...cell(1, 0), left: cell(1, 0).left - 40 };
    const topRow = grid.filter((s) => s.id.startsWith("r0"));
    expect(chooseKeyboardTarget("ArrowRight", box, topRow, "r0c1")).toBe("r0c2");
    // Without the skip it would be r0c1 again: the runner-up is ranked over every candidate.
    expect(chooseKeyboardTarget("ArrowRight", box, topRow, null)).toBe("r0c1");
    // With no other candidate the current target stays the answer.
    const onlyTwo = grid.filter((s) => s.id === "r0c0" || s.id === "r0c1");
    expect(chooseKeyboardTarget("ArrowRight", box, onlyTwo, "r0c1")).toBe("r0c1");
  });
});
