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
 * The "at bottom" flag after a scroll event. While the panel follows new messages it
 * scrolls smoothly towards the end; on a busy channel the end moves away faster than
 * that animation, so the animation's own downward steps can be 50 px or more from the
 * end. Those steps must not stop the following: only a scroll upwards (the user's)
 * leaves the bottom, and only reaching the last 50 px comes back to it.
 */
export function nextAtBottom(wasAtBottom: boolean, previousTop: number, metrics: ScrollMetrics): boolean {
  if (isNearBottom(metrics)) return true;
  if (wasAtBottom && metrics.scrollTop >= previousTop) return true;
  return false;
}

/** The input text after picking an emote: a separating blank if needed, the name, a blank. */
export function insertEmoteName(input: string, name: string): string {
  const separator = input.length === 0 || /\s$/.test(input) ? "" : " ";
  return `${input}${separator}${name} `;
}
