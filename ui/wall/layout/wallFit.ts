// How the wall keeps its players at or above Twitch's 400 x 300 where the window
// allows: each tile's chat beside its player, below it, or all chats in one shared
// column beside the grid (tiles then show video only), with the grid's spacing
// tightened as a last step. Pure rules over the grid's measured size; the first
// arrangement whose players reach the minimum wins, and where none does, the one
// with the largest players (those tiles offer a visible click to start).
import {
  MIN_CHAT_BELOW_HEIGHT_PX,
  MIN_CHAT_WIDTH_PX,
  MIN_PLAYER_HEIGHT_PX,
  MIN_PLAYER_WIDTH_PX,
  chatPlacement,
} from "../tile/tileGeometry";

/**
 * The grid's gap (and padding): 1rem, and 0.5rem where that lets the players reach
 * the minimum. With the shared column, as the last step, 0.25rem between tiles and
 * none around them, the tiles flush with the window's edges: nine tiles at
 * 1920 x 1080 are 5 px short at 0.5rem under the 67 px app header, and narrower gaps
 * cost nothing that a header laid over the player would (`wallArrangements`).
 */
export const NORMAL_SPACING_PX = 16;
export const TIGHT_SPACING_PX = 8;
export const SNUG_SPACING_PX = 4;

/** The padding around the grid for a gap between its tiles. */
export function gridPadding(spacing: number): number {
  return spacing === SNUG_SPACING_PX ? 0 : spacing;
}
/** The shared chat column: wide enough for a readable line and a channel mark. */
export const SHARED_CHAT_WIDTH_PX = 320;
/** The tile's header row above its player (its quality and menu buttons set its height). */
export const TILE_HEADER_PX = 38;
/** ...and with the chats in the shared column, where it is 4 px slimmer (StreamTile). */
export const SHARED_TILE_HEADER_PX = 34;
/** The chat beside a player takes 30 % of the tile, at least MIN_CHAT_WIDTH_PX. */
const SIDE_CHAT_SHARE = 0.3;
/** The chat below a player takes 40 % of the body, from 9rem to 20rem (the tile's own rule). */
const BELOW_CHAT_SHARE = 0.4;
const BELOW_CHAT_MAX_PX = 320;

export type WallChat = "side" | "below" | "shared";

export interface WallFit {
  chat: WallChat;
  spacing: number;
  /** Each player's box. */
  player: { width: number; height: number };
  reachesMinimum: boolean;
}

export interface WallArea {
  /** The grid's box (right of the sidebar, below the header), CSS pixels. */
  width: number;
  height: number;
  columns: number;
  rows: number;
}

function cell(area: WallArea, spacing: number, chatColumn: number, header: number): { width: number; height: number } {
  const padding = gridPadding(spacing);
  const width = (area.width - chatColumn - 2 * padding - (area.columns - 1) * spacing) / area.columns;
  const height = (area.height - 2 * padding - (area.rows - 1) * spacing) / area.rows;
  return { width: Math.max(0, width), height: Math.max(0, height - header) };
}

function fits(player: { width: number; height: number }): boolean {
  return player.width >= MIN_PLAYER_WIDTH_PX && player.height >= MIN_PLAYER_HEIGHT_PX;
}

/**
 * Every arrangement the wall may take, in the order it prefers them. The tile's
 * header always sits above its player, never over it: Twitch's embed wants its
 * player visible to start it, a header over the picture would hide the top of every
 * stream (where broadcasters put their own captions), and the header's buttons
 * would sit where clicks belong to the player.
 */
export function wallArrangements(area: WallArea): WallFit[] {
  const out: WallFit[] = [];
  const add = (chat: WallChat, spacing: number, player: { width: number; height: number }) =>
    out.push({
      chat,
      spacing,
      player: { width: Math.floor(player.width), height: Math.floor(player.height) },
      reachesMinimum: fits(player),
    });
  const body = cell(area, NORMAL_SPACING_PX, 0, TILE_HEADER_PX);
  add("side", NORMAL_SPACING_PX, {
    width: body.width - Math.max(body.width * SIDE_CHAT_SHARE, MIN_CHAT_WIDTH_PX),
    height: body.height,
  });
  const below = Math.min(Math.max(body.height * BELOW_CHAT_SHARE, MIN_CHAT_BELOW_HEIGHT_PX), BELOW_CHAT_MAX_PX);
  add("below", NORMAL_SPACING_PX, { width: body.width, height: body.height - below });
  for (const spacing of [NORMAL_SPACING_PX, TIGHT_SPACING_PX, SNUG_SPACING_PX])
    add("shared", spacing, cell(area, spacing, SHARED_CHAT_WIDTH_PX, SHARED_TILE_HEADER_PX));
  return out;
}

/** Below this a tile's chat under its player shows two or three lines: the wall offers its chat drawer instead. */
export const MIN_OWN_CHAT_BELOW_PX = 192;
/** A chat beside the player in a body lower than this shows three or four lines, its input taking the rest. */
export const MIN_OWN_CHAT_SIDE_PX = 160;

/**
 * Whether the tiles of this grid are too small for a chat worth reading of their
 * own (none at all, or a few lines under the player): then the wall keeps every
 * chat in one drawer at its edge, opened on demand, rather than losing them.
 */
export function tilesNeedChatDrawer(area: WallArea): boolean {
  const body = cell(area, NORMAL_SPACING_PX, 0, TILE_HEADER_PX);
  const placement = chatPlacement(body.width, body.height);
  if (placement === "none") return true;
  if (placement === "side") return body.height < MIN_OWN_CHAT_SIDE_PX;
  return (
    placement === "below" &&
    Math.min(Math.max(body.height * BELOW_CHAT_SHARE, MIN_CHAT_BELOW_HEIGHT_PX), BELOW_CHAT_MAX_PX) < MIN_OWN_CHAT_BELOW_PX
  );
}

/** The arrangement for a grid of this size: the first that reaches the minimum, else the largest players. */
export function fitWall(area: WallArea): WallFit {
  const all = wallArrangements(area);
  const first = all.find((fit) => fit.reachesMinimum);
  if (first) return first;
  const size = (fit: WallFit) => Math.min(fit.player.width / MIN_PLAYER_WIDTH_PX, fit.player.height / MIN_PLAYER_HEIGHT_PX);
  return all.reduce((best, fit) => (size(fit) > size(best) ? fit : best));
}

/** How the wall draws its chats: in each tile (as the tile's size places them), or in one shared column. */
export interface WallChatMode {
  shared: boolean;
  spacing: number;
}

export const OWN_CHATS: WallChatMode = { shared: false, spacing: NORMAL_SPACING_PX };

/**
 * The shared column only where it brings the players to the minimum and the tiles'
 * own chats (beside or below) do not: a column that leaves them short anyway would
 * take every tile's chat away for nothing.
 */
export function wallChatMode(area: WallArea): WallChatMode {
  const fit = fitWall(area);
  return fit.chat === "shared" && fit.reachesMinimum ? { shared: true, spacing: fit.spacing } : OWN_CHATS;
}

/**
 * How good a player's box is: reaching the minimum first, then the width a 16:9
 * picture gets in it (a tall box letterboxes the video, however large it is).
 */
function playerScore(player: { width: number; height: number }): number {
  const picture = Math.min(player.width, (player.height * 16) / 9);
  return (fits(player) ? 1e6 : 0) + picture;
}

/**
 * The grid's shape for a layout of `columns` by `rows` in a grid box of this size:
 * as the layout names it, or turned a quarter (three columns of two rather than two
 * of three) where that gives better players with the chat beside them, as a tile of
 * such a size places it (tileGeometry.ts). A wide window so keeps six players at
 * 400 x 300 that the named shape would leave short.
 */
export function gridShape(
  columns: number,
  rows: number,
  box: { width: number; height: number },
): { columns: number; rows: number } {
  if (columns === rows) return { columns, rows };
  const best = (c: number, r: number) =>
    Math.max(
      ...wallArrangements({ width: box.width, height: box.height, columns: c, rows: r })
        .filter((fit) => fit.chat === "side")
        .map((fit) => playerScore(fit.player)),
    );
  return best(rows, columns) > best(columns, rows) ? { columns: rows, rows: columns } : { columns, rows };
}
