// Where a tile puts its chat, and when its player is too small for Twitch: pure
// rules over measured sizes, kept apart from the view that draws them.

/**
 * Twitch asks that an embedded player be at least this large and may refuse to
 * start playback in a smaller one.
 */
export const MIN_PLAYER_WIDTH_PX = 400;
export const MIN_PLAYER_HEIGHT_PX = 300;

/**
 * Narrower than this, the chat's input shows a clipped "Message" and lines of two
 * or three words; beside the player it gets at least this much (or its 30 shares).
 */
export const MIN_CHAT_WIDTH_PX = 160;
/** A player squeezed below this width beside its chat is no use: the chat goes below it. */
export const MIN_SIDE_PLAYER_WIDTH_PX = 160;
/** Below the player the chat needs this much height: a few lines and the input bar. */
export const MIN_CHAT_BELOW_HEIGHT_PX = 144;
/** ...and the player above it this much. */
export const MIN_PLAYER_ABOVE_HEIGHT_PX = 120;

/**
 * "side": the chat column right of the player. "below": under the player, full width.
 * "none": the tile is too small for a readable chat; it shows video only (the chat
 * keeps running out of sight).
 */
export type ChatPlacement = "side" | "below" | "none";

/** The placement for a tile body of the given size (the header excluded). */
export function chatPlacement(width: number, height: number): ChatPlacement {
  if (width >= MIN_CHAT_WIDTH_PX + MIN_SIDE_PLAYER_WIDTH_PX) return "side";
  if (height >= MIN_CHAT_BELOW_HEIGHT_PX + MIN_PLAYER_ABOVE_HEIGHT_PX) return "below";
  return "none";
}

/** A chat column narrower than this draws the compact look (smaller type, tighter rows). */
export const COMPACT_CHAT_BELOW_PX = 240;

/**
 * The width of a tile's chat for its placement (beside: 30% of the body, at least
 * 10rem; below: the body's width), and whether that is narrow enough for the
 * compact look. The width decides, not the number of tiles: the same chat column
 * reads the same with three tiles as with four.
 */
export function chatIsCompact(placement: ChatPlacement, bodyWidth: number): boolean {
  const width = placement === "below" ? bodyWidth : Math.max(bodyWidth * 0.3, 160);
  return width < COMPACT_CHAT_BELOW_PX;
}

export function isBelowPlayerMinimum(width: number, height: number): boolean {
  return width < MIN_PLAYER_WIDTH_PX || height < MIN_PLAYER_HEIGHT_PX;
}
