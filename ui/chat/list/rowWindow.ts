// Which rows of a chat list are drawn. Only rows near the visible part are put in the
// document; the rows above and below are stood in for by padding of their total
// height, so the rows drawn stay in normal flow and the browser places them itself.
// A row that stays drawn is therefore never touched again when the list moves.

export interface RowWindow {
  /** Index of the first drawn row. */
  first: number;
  /** One past the index of the last drawn row. */
  end: number;
  /** Total height of the rows above the first drawn one. */
  before: number;
  /** Total height of the rows after the last drawn one. */
  after: number;
}

export interface ViewPort {
  /** Scroll offset of the list. */
  top: number;
  /** Height of its visible part. */
  height: number;
}

/**
 * The rows to draw given each row's height (measured, or a guess for rows never
 * drawn). At the bottom the window is pinned to the end, whatever the scroll offset,
 * so a list that follows new messages draws them before it has scrolled to them;
 * otherwise it covers the visible part. Either way `margin` pixels more are drawn on
 * both sides. Pinned to the end, the window also reaches back to `newFrom`, the first
 * row that has never been drawn: after a slow frame more rows may have arrived than
 * the window holds, and each of them is still put on the page once.
 */
export function rowWindow(
  heights: readonly number[],
  view: ViewPort,
  margin: number,
  pinToEnd: boolean,
  newFrom: number = heights.length,
): RowWindow {
  const count = heights.length;
  let total = 0;
  for (const h of heights) total += h;
  if (count === 0) return { first: 0, end: 0, before: 0, after: 0 };

  if (pinToEnd) {
    let first = count;
    let covered = 0;
    while (first > 0 && (covered < view.height + margin || first > newFrom)) covered += heights[--first];
    return { first, end: count, before: total - covered, after: 0 };
  }

  const from = Math.max(0, view.top - margin);
  const to = view.top + view.height + margin;
  let first = 0;
  let before = 0;
  while (first < count - 1 && before + heights[first] <= from) before += heights[first++];
  let end = first;
  let bottom = before;
  while (end < count && (end === first || bottom < to)) bottom += heights[end++];
  return { first, end, before, after: total - bottom };
}

/**
 * Total height of the rows of `before` that are no longer at the head of `after`:
 * the rows that fell off the top of a capped feed between two versions of it. Null
 * when the two share no row at all (another channel, a reset, or more new rows than
 * the feed holds): then no place is worth keeping for the old ones.
 */
export function droppedHeight<T extends { id: string }>(
  before: readonly T[],
  after: readonly T[],
  heightOf: (row: T) => number,
): number | null {
  if (before.length === 0 || after.length === 0) return null;
  const kept = before.findIndex((row) => row.id === after[0].id);
  if (kept < 0) return null;
  let px = 0;
  for (let i = 0; i < kept; i++) px += heightOf(before[i]);
  return px;
}
