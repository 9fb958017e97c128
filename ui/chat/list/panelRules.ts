// The chat list's scroll rules: when it counts as at the bottom, which scrolls are its
// own, and how it follows new messages. Kept apart from the hook so they can be read
// and tested on their own.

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
 * following, which may still be on its way to the end (see isOwnScroll).
 */
export function nextAtBottom(wasAtBottom: boolean, ownScroll: boolean, metrics: ScrollMetrics): boolean {
  if (isNearBottom(metrics)) return true;
  return ownScroll ? wasAtBottom : false;
}

/** A scroll the panel started towards the end: from where, to where, and until when it may last. */
export interface ScrollClaim {
  from: number;
  to: number;
  until: number;
}

export const NO_CLAIM: ScrollClaim = { from: 0, to: 0, until: 0 };

/**
 * Allowance for engines that report scroll offsets in fractions of a pixel, or round
 * the end of a scroll one pixel short.
 */
const OFFSET_SLACK_PX = 1;

/**
 * Whether a scroll event is a step of the panel's own scrolling: while its claim
 * lasts, its scrolling only ever moves towards the end, from where it started and
 * no further than where it aimed. A step back, however small, or a position outside
 * that range is someone else's scroll (keys, wheel, scroll bar, find, assistive
 * tools), whichever element the input that caused it went to.
 */
export function isOwnScroll(claim: ScrollClaim, previousTop: number, top: number, now: number): boolean {
  // The event of the panel's own jump, late: an engine busy for longer than the claim
  // reports it only then. Taken for someone else's, it would stop a busy chat following
  // for good, since new rows have moved the end further down meanwhile.
  if (claim.until > 0 && Math.abs(top - claim.to) <= OFFSET_SLACK_PX && top >= previousTop - OFFSET_SLACK_PX) return true;
  if (now >= claim.until) return false;
  if (top < previousTop - OFFSET_SLACK_PX) return false;
  return top >= claim.from - OFFSET_SLACK_PX && top <= claim.to + OFFSET_SLACK_PX;
}

export type FollowScroll = "none" | "smooth" | "instant";

/**
 * Messages that come closer together than this make a channel busy: its list jumps
 * to new messages instead of gliding to them.
 */
export const BUSY_GAP_MS = 1000;

/**
 * How the list follows new messages, given how far its end is below the visible part
 * and how long ago it last followed. A quiet channel's list scrolls smoothly to the
 * end. On a busy channel a smooth scroll never comes to rest before the next message
 * restarts it: the list would be redrawn on every frame for as long as the channel
 * talks, and a scroll restarted that often falls further behind with every message
 * (rows it never reaches are never drawn). Such a list, and any list whose end is more
 * than a visible height away, jumps.
 */
export function followScroll(distanceToEnd: number, visibleHeight: number, sinceLastFollowMs: number): FollowScroll {
  if (distanceToEnd <= 0.5) return "none";
  if (distanceToEnd > visibleHeight || sinceLastFollowMs < BUSY_GAP_MS) return "instant";
  return "smooth";
}
