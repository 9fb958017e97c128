// The picker's grid as rules: which emotes a search leaves, where each category and
// each row of emotes sits, and which rows are near the visible part. A user with
// thousands of emotes would otherwise get thousands of buttons and images at once.

/** What the grid needs of an emote and a category. */
export interface GridEmote {
  id: string;
  name: string;
}
export interface GridCategory<E extends GridEmote = GridEmote> {
  name: string;
  emotes: readonly E[];
}

/** A button is 28 px of image and 4 px of padding each side, with 4 px between buttons. */
export const CELL_PX = 36;
export const CELL_GAP_PX = 4;
/** A category's name: 16 px of text and 4 px below it. */
export const HEADER_PX = 20;
/** Space between one category and the next. */
export const SECTION_GAP_PX = 12;
/** Pixels of rows drawn beyond each edge of the visible part, so a short scroll shows no gap. */
export const OVERSCAN_PX = 120;
/** The longest search taken: no emote name comes near it, and a pasted page costs nothing. */
export const MAX_QUERY_LENGTH = 100;

/**
 * The categories with only the emotes whose name holds the query, in any case;
 * categories left empty go. An empty (or blank) query keeps everything as it is.
 */
export function filterCategories<E extends GridEmote>(categories: readonly GridCategory<E>[], query: string): GridCategory<E>[] {
  const needle = query.trim().slice(0, MAX_QUERY_LENGTH).toLowerCase();
  if (needle.length === 0) return [...categories];
  const kept: GridCategory<E>[] = [];
  for (const category of categories) {
    const emotes = category.emotes.filter((emote) => emote.name.toLowerCase().includes(needle));
    if (emotes.length > 0) kept.push({ name: category.name, emotes });
  }
  return kept;
}

/** How many buttons fit side by side in a grid of this inner width; at least one. */
export function gridColumns(innerWidth: number): number {
  return Math.max(1, Math.floor((innerWidth + CELL_GAP_PX) / (CELL_PX + CELL_GAP_PX)));
}

/** One category placed in the grid: its top, its height and how many rows of emotes it has. */
export interface PlacedSection<E extends GridEmote = GridEmote> {
  category: GridCategory<E>;
  top: number;
  height: number;
  rows: number;
}

export interface GridLayout<E extends GridEmote = GridEmote> {
  sections: PlacedSection<E>[];
  height: number;
  columns: number;
}

export function layOutGrid<E extends GridEmote>(categories: readonly GridCategory<E>[], columns: number): GridLayout<E> {
  const sections: PlacedSection<E>[] = [];
  let top = 0;
  for (const category of categories) {
    if (sections.length > 0) top += SECTION_GAP_PX;
    const rows = Math.ceil(category.emotes.length / columns);
    const height = HEADER_PX + rows * (CELL_PX + CELL_GAP_PX) - (rows > 0 ? CELL_GAP_PX : 0);
    sections.push({ category, top, height, rows });
    top += height;
  }
  return { sections, height: top, columns };
}

/** A section as drawn: its rows from `firstRow` (inclusive) to `endRow` (exclusive). */
export interface DrawnSection<E extends GridEmote = GridEmote> extends PlacedSection<E> {
  firstRow: number;
  endRow: number;
}

/**
 * The sections that reach into the visible part (with OVERSCAN_PX either side), each
 * with the rows of emotes that do. A section whose name is in view but none of its
 * rows is drawn with no rows.
 */
export function visibleSections<E extends GridEmote>(
  layout: GridLayout<E>,
  scrollTop: number,
  viewHeight: number,
): DrawnSection<E>[] {
  const from = scrollTop - OVERSCAN_PX;
  const to = scrollTop + viewHeight + OVERSCAN_PX;
  const pitch = CELL_PX + CELL_GAP_PX;
  const drawn: DrawnSection<E>[] = [];
  for (const section of layout.sections) {
    if (section.top + section.height <= from) continue;
    if (section.top >= to) break;
    const rowsTop = section.top + HEADER_PX;
    const firstRow = Math.max(0, Math.floor((from - rowsTop) / pitch));
    const endRow = Math.min(section.rows, Math.max(0, Math.ceil((to - rowsTop) / pitch)));
    drawn.push({ ...section, firstRow, endRow: Math.max(firstRow, endRow) });
  }
  return drawn;
}
