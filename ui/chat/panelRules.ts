// Small rules of the chat panel, kept apart from the view so they can be read and
// tested on their own.

/** Fewer than this many pixels left below the visible part counts as the bottom. */
export const BOTTOM_THRESHOLD_PX = 50;

export interface ScrollMetrics {
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
}

export function isNearBottom({ scrollHeight, scrollTop, clientHeight }: ScrollMetrics): boolean {
  return scrollHeight - scrollTop - clientHeight < BOTTOM_THRESHOLD_PX;
}

/**
 * The "at bottom" flag after a scroll event. Fewer than 50 px below the visible part
 * is the bottom; otherwise the list has left it, unless the scroll is the panel's own
 * following. On a busy channel the panel scrolls towards the end on every frame, and
 * the browser's smooth scrolling, retargeted that often, now and then steps back a few
 * pixels while the end is still 50 px or more away; those steps are not the user's
 * and must not stop the following. The user's own wheel, touch, key or pointer input
 * ends the panel's claim on the next scroll event (see ChatPanel).
 */
export function nextAtBottom(wasAtBottom: boolean, ownScroll: boolean, metrics: ScrollMetrics): boolean {
  if (isNearBottom(metrics)) return true;
  return ownScroll ? wasAtBottom : false;
}

/** The input text after picking an emote: a separating blank if needed, the name, a blank. */
export function insertEmoteName(input: string, name: string): string {
  const separator = input.length === 0 || /\s$/.test(input) ? "" : " ";
  return `${input}${separator}${name} `;
}

export type FollowScroll = "none" | "smooth" | "instant";

/**
 * How the list follows new messages, given how far its end is below the visible part.
 * It scrolls smoothly to the end; but a busy channel can add rows faster than a
 * smooth scroll that restarts on every frame moves, and the list would fall further
 * behind with every message (rows it never reaches are never drawn). Once the end is
 * more than a visible height away, the list therefore jumps to it.
 */
export function followScroll(distanceToEnd: number, visibleHeight: number): FollowScroll {
  if (distanceToEnd <= 0.5) return "none";
  return distanceToEnd > visibleHeight ? "instant" : "smooth";
}
