// The focus arrangement: the active stream large on the left, the others in a strip
// of small tiles on its right, in grid order.

/** Up to this many small tiles stand in one column; more take two. */
export const ONE_COLUMN_UP_TO = 4;
/** A lone small tile takes a third of the height, not all of it. */
const MIN_STRIP_ROWS = 3;

export interface FocusGrid {
  /** CSS grid tracks for the whole wall. */
  columns: string;
  rows: string;
  /** How many rows the large tile spans. */
  mainRows: number;
  stripColumns: number;
}

/**
 * The grid for one large tile and `others` small ones. The large tile's share
 * (three quarters beside one column, two thirds beside two) leaves its player at
 * least 400 x 300 at the default window size, with its chat beside it.
 */
export function focusGrid(others: number): FocusGrid {
  if (others <= 0) return { columns: "minmax(0, 1fr)", rows: "minmax(0, 1fr)", mainRows: 1, stripColumns: 0 };
  const stripColumns = others <= ONE_COLUMN_UP_TO ? 1 : 2;
  const rows = stripColumns === 1 ? Math.max(others, MIN_STRIP_ROWS) : Math.ceil(others / 2);
  const main = stripColumns === 1 ? "3fr" : "4fr";
  return {
    columns: `minmax(0, ${main}) repeat(${stripColumns}, minmax(0, 1fr))`,
    rows: `repeat(${rows}, minmax(0, 1fr))`,
    mainRows: rows,
    stripColumns,
  };
}

/** The grid cell (1-based CSS lines) of the small tile at `index` in the strip. */
export function stripCell(index: number, grid: FocusGrid): { column: number; row: number } {
  const columns = Math.max(1, grid.stripColumns);
  return { column: 2 + (index % columns), row: 1 + Math.floor(index / columns) };
}
