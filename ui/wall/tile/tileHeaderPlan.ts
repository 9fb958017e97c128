// What a tile's header shows at a given width. Items give way one step at a time,
// always in the same order, until the channel's name has room for at least
// NAME_MIN_CHARS characters: whole items go or take a shorter form, none is cut
// mid-word. Widths are in rem, from the header's classes (Tailwind's scale: p-1 is
// 0.25rem) and the texts' lengths at their sizes, rounded up; where an estimate
// falls short, the left part wraps what does not fit out of sight whole.

/** The name keeps at least this many characters before any other item does. */
export const NAME_MIN_CHARS = 8;

/** A character of the name (0.875rem, medium weight), on average, in rem. */
export const NAME_CHAR_REM = 0.5;

export interface TileHeaderContent {
  /** The drag handle (grid tiles only). */
  handle: boolean;
  /** The channel's colour mark beside the name (the shared chat column). */
  mark: boolean;
  /** The tile is heard: it has a volume control. */
  volume: boolean;
  /** Uptime, viewers or followers are known. */
  stats: boolean;
  /** The player's latency is known. */
  latency: boolean;
  /** The chat toggle has something to toggle. */
  chatToggle: boolean;
}

export interface TileHeaderPlan {
  /** The volume slider in the header, or folded behind its speaker button. */
  volume: "slider" | "button" | null;
  /** "5.5 s behind", "5.5 s", or nothing. */
  latency: "full" | "short" | null;
  /** The statistics in one row, in two short lines, or not at all. */
  stats: "row" | "lines" | null;
  /** The quality and Stats buttons in the header, or in the tile's menu. */
  videoButtons: "header" | "menu";
  /** The chat and full-tile buttons in the header, or in the tile's menu. */
  tileButtons: "header" | "menu";
  /** The channel's colour mark beside the name (its rows in the chat column carry the name too). */
  mark: "shown" | null;
  /** The speaker icon in the name's pill (its colour says the same). */
  nameIcon: "shown" | null;
}

const BUTTON_REM = 1.375 + 0.125; // p-1 around a 14 px icon, and the right part's gap
const FIXED_REM =
  0.5 * 2 + // the left part's padding
  0.5 * 2 + // the right part's padding
  1 + // the name pill's padding
  BUTTON_REM + // the tile's menu (the sound's items are always in it)
  BUTTON_REM; // the remove button
const HANDLE_REM = 1.375 + 0.5;

/** Each item's width in each form, a gap of the left part (0.5rem) included where it has one. */
const WIDTH = {
  volume: { slider: BUTTON_REM + 8.5, button: BUTTON_REM },
  latency: { full: 6.25 + 0.5, short: 2.5 + 0.5 },
  stats: { row: 10.5 + 0.5, lines: 5.5 + 0.5 },
  videoButtons: { header: 6.25, menu: 0 },
  nameIcon: { shown: 0.875 + 0.375 },
  mark: { shown: 0.625 + 0.375 },
} as const;

/**
 * The order of giving way, first to go first: the volume slider folds behind its
 * button, "behind" is dropped from the latency, the statistics fold into two
 * lines, the quality and Stats buttons move into the menu, the latency goes, the
 * chat and full-tile buttons move into the menu (F, a double-click and C do the
 * same), the statistics go, the channel's colour mark goes, and last the name's
 * speaker icon (the pill's colour says the same).
 */
export const GIVE_WAY_ORDER = [
  ["volume", "button"],
  ["latency", "short"],
  ["stats", "lines"],
  ["videoButtons", "menu"],
  ["latency", null],
  ["tileButtons", "menu"],
  ["stats", null],
  ["mark", null],
  ["nameIcon", null],
] as const;

function widthOf(plan: TileHeaderPlan, content: TileHeaderContent): number {
  // The characters and the ellipsis after them (10ch in the pill's classes).
  let rem = FIXED_REM + (NAME_MIN_CHARS + 2) * NAME_CHAR_REM;
  if (content.handle) rem += HANDLE_REM;
  if (plan.mark) rem += WIDTH.mark[plan.mark];
  if (plan.volume) rem += WIDTH.volume[plan.volume];
  if (plan.latency) rem += WIDTH.latency[plan.latency];
  if (plan.stats) rem += WIDTH.stats[plan.stats];
  rem += WIDTH.videoButtons[plan.videoButtons];
  if (plan.nameIcon) rem += WIDTH.nameIcon[plan.nameIcon];
  // The full-tile button, and the chat toggle where there is a chat to toggle.
  if (plan.tileButtons === "header") rem += (content.chatToggle ? 2 : 1) * BUTTON_REM;
  return rem;
}

type Step = (typeof GIVE_WAY_ORDER)[number];

function giveWay(plan: TileHeaderPlan, [item, form]: Step): TileHeaderPlan {
  // An item the tile does not have cannot give way; the next step is taken instead.
  if (plan[item] === null) return plan;
  return { ...plan, [item]: form };
}

/** What the header of `widthRem` shows of `content`. */
export function tileHeaderPlan(widthRem: number, content: TileHeaderContent): TileHeaderPlan {
  let plan: TileHeaderPlan = {
    volume: content.volume ? "slider" : null,
    latency: content.latency ? "full" : null,
    stats: content.stats ? "row" : null,
    videoButtons: "header",
    tileButtons: "header",
    mark: content.mark ? "shown" : null,
    nameIcon: "shown",
  };
  for (const step of GIVE_WAY_ORDER) {
    if (widthOf(plan, content) <= widthRem) break;
    plan = giveWay(plan, step);
  }
  return plan;
}

/** The room the name has under `plan`, in characters (NAME_CHAR_REM each). */
export function nameRoomChars(widthRem: number, plan: TileHeaderPlan, content: TileHeaderContent): number {
  return (widthRem - widthOf(plan, content)) / NAME_CHAR_REM + NAME_MIN_CHARS;
}
