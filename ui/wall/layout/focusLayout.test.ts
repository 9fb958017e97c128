import { describe, expect, it } from "vitest";
import { focusGrid, stripCell } from "./focusLayout";

describe("focus arrangement", () => {
  it("gives the small tiles one column up to four and two beyond, every one its own cell", () => {
    const shapes = [0, 1, 2, 3, 4, 5, 6, 7, 8].map((others) => {
      const grid = focusGrid(others);
      const cells = Array.from({ length: others }, (_, i) => stripCell(i, grid));
      const keys = new Set(cells.map((c) => `${c.column}/${c.row}`));
      expect(keys.size, `${others} small tiles`).toBe(others);
      for (const cell of cells) {
        expect(cell.column).toBeGreaterThanOrEqual(2);
        expect(cell.column).toBeLessThanOrEqual(1 + grid.stripColumns);
        expect(cell.row).toBeLessThanOrEqual(grid.mainRows);
      }
      return [grid.stripColumns, grid.mainRows];
    });
    expect(shapes).toEqual([
      [0, 1],
      [1, 3],
      [1, 3],
      [1, 3],
      [1, 4],
      [2, 3],
      [2, 3],
      [2, 4],
      [2, 4],
    ]);
  });

  it("fills the strip row by row, left to right", () => {
    const grid = focusGrid(5);
    expect([0, 1, 2, 3, 4].map((i) => stripCell(i, grid))).toEqual([
      { column: 2, row: 1 },
      { column: 3, row: 1 },
      { column: 2, row: 2 },
      { column: 3, row: 2 },
      { column: 2, row: 3 },
    ]);
  });
});
