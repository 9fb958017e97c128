// Following the end of a chat list: while the list is at its bottom, new messages
// scroll it to the end; a scroll that the panel did not make itself, that the user's
// own input on this list could explain (userInput.ts), that came with no relayout of
// the list and that leaves 50 px or more below the visible part stops that, until the
// user returns to the end or asks for it with "Scroll to bottom". Every other move of
// a following list (the engine's, when the wall around it changes) takes it back to
// its end.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { followScroll, isNearBottom, isOwnScroll, nextAtBottom, NO_CLAIM, type ScrollClaim } from "./panelRules";
import { userMayBeScrolling, watchListInput } from "./userInput";

/**
 * How long a scroll of the panel towards the end may take: long enough for a short
 * smooth scroll to finish.
 */
const FOLLOW_CLAIM_MS = 400;
/** The same for the longer smooth scroll of a "Scroll to bottom" click; following waits for it. */
const JUMP_CLAIM_MS = 1000;
/** After wheel, touch, key or pointer input on the list, the panel does not scroll for this long. */
const USER_SCROLL_MS = 400;
/**
 * A scroll this soon after the list was seen at a new size is still the engine's
 * laying it out again: its scroll event may come a frame or two after the resize
 * observer saw the new size.
 */
const RELAYOUT_MS = 500;
/** What the list's rows are drawn in, whose height changes with theirs (see ChatRows). */
const ROWS_SELECTOR = "[data-row-spacer]";

export interface FollowEnd {
  /** The list is at (or following) its end. */
  atBottom: boolean;
  /** Call on every scroll event of the list; answers the new "at bottom". */
  onScroll: () => boolean;
  /** "Scroll to bottom": back to the end, smoothly, and following again. */
  jumpToBottom: () => void;
  /**
   * The panel moved the list to `top` itself, keeping what is on screen where it is
   * (the row window taking out the height of rows that fell off): its scroll event
   * is the panel's, whatever input came just before.
   */
  shifted: (top: number) => void;
}

/**
 * Follows the end of `listRef` whenever `content` changes while at the bottom. The
 * list's last child must be its end marker. While `paused` (the pointer rests on the
 * list) it does not follow; once no longer paused it catches up with the end, if the
 * list is still at its bottom.
 */
export function useFollowEnd(listRef: RefObject<HTMLElement | null>, content: unknown, paused = false): FollowEnd {
  const [atBottom, setAtBottom] = useState(true);
  const atBottomRef = useRef(true);
  const pausedRef = useRef(paused);
  pausedRef.current = paused;

  // The panel's scroll under way, and the offset of the last scroll event: together
  // they tell the panel's own scroll steps from anyone else's.
  const claim = useRef<ScrollClaim>(NO_CLAIM);
  const lastTop = useRef(0);
  // Where the panel's own shift of the offset left the list, until its scroll event.
  const shiftedTo = useRef<number | null>(null);
  // Until then the panel starts no scroll of its own: the user is scrolling, or the
  // smooth scroll of a "Scroll to bottom" click is under way.
  const holdUntil = useRef(0);

  const scrollListToEnd = useCallback(
    (mode: "smooth" | "instant", claimMs: number) => {
      const list = listRef.current;
      if (!list) return;
      const top = Math.max(0, list.scrollHeight - list.clientHeight);
      claim.current = { from: list.scrollTop, to: top, until: performance.now() + claimMs };
      lastTop.current = list.scrollTop;
      // Scrolling the list itself (rather than the end marker's scrollIntoView) leaves
      // the tile and the page around the list where they are. "auto" is an instant
      // jump here (the list sets no CSS scroll-behavior) and, unlike "instant", every
      // engine we run in knows it.
      if (typeof list.scrollTo === "function") list.scrollTo({ top, behavior: mode === "smooth" ? "smooth" : "auto" });
      else list.scrollTop = top;
    },
    [listRef],
  );

  // A follow that falls into a hold is made up for when the hold ends, so a list left
  // at the bottom by the user catches up even if no further message arrives.
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  /** When the panel last scrolled to follow new messages. */
  const lastFollow = useRef(-Infinity);
  const followEndRef = useRef<() => void>(() => {});
  const followEnd = useCallback(() => {
    const list = listRef.current;
    if (!list || pausedRef.current) return;
    const wait = holdUntil.current - performance.now();
    if (wait > 0) {
      if (retryTimer.current === null) {
        retryTimer.current = setTimeout(() => {
          retryTimer.current = null;
          if (atBottomRef.current) followEndRef.current();
        }, wait);
      }
      return;
    }
    const now = performance.now();
    const behavior = followScroll(
      list.scrollHeight - list.clientHeight - list.scrollTop,
      list.clientHeight,
      now - lastFollow.current,
    );
    if (behavior === "none") return;
    lastFollow.current = now;
    scrollListToEnd(behavior, FOLLOW_CLAIM_MS);
  }, [listRef, scrollListToEnd]);
  followEndRef.current = followEnd;

  // The user's input on the list ends the panel's claim at once, and the panel stops
  // scrolling for a moment so that it does not pull the list back under the user's hand.
  const onUserInput = useCallback(() => {
    claim.current = NO_CLAIM;
    holdUntil.current = performance.now() + USER_SCROLL_MS;
  }, []);

  // The list's size as last seen, and when it last changed. A scroll that comes with
  // another size, or just after it changed, is the engine's, made while laying the list
  // out again (a tile added or removed, the focus arrangement, a resize of the window),
  // whatever input came just before.
  const size = useRef({ width: -1, height: -1 });
  const relaidAt = useRef(-Infinity);
  const resized = useCallback((list: HTMLElement) => {
    const { clientWidth: width, clientHeight: height } = list;
    const was = size.current;
    if (was.width === width && was.height === height) return false;
    size.current = { width, height };
    return true;
  }, []);
  /** Whether the list has an area: one that is hidden, or not laid out yet, has no size to compare. */
  const hasArea = useCallback(() => size.current.width > 0 && size.current.height > 0, []);

  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const unwatch = watchListInput(list, onUserInput);
    resized(list);
    // A following list that is laid out again stays at its end: it may have been
    // resized, put back after being hidden or moved in the page (its offset lost), or
    // its rows may have changed height. None of these need a scroll event.
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver((entries) => {
        if (entries.some((entry) => entry.target === list) && resized(list)) relaidAt.current = performance.now();
        if (atBottomRef.current) followEndRef.current();
      });
      observer.observe(list);
      const rows = list.querySelector(ROWS_SELECTOR);
      if (rows) observer.observe(rows);
    }
    return () => {
      unwatch();
      observer?.disconnect();
      if (retryTimer.current !== null) clearTimeout(retryTimer.current);
    };
  }, [listRef, onUserInput, resized]);

  useLayoutEffect(() => {
    if (atBottom && !paused) followEnd();
  }, [content, atBottom, paused, followEnd]);

  const onScroll = useCallback(() => {
    const list = listRef.current;
    if (!list) return atBottomRef.current;
    const top = list.scrollTop;
    const previousTop = lastTop.current;
    const now = performance.now();
    // Taken for the user's, a shift soon after a click in a paused list (rows fall off
    // a busy feed several times a second) would leave it behind for good.
    const shift = shiftedTo.current;
    shiftedTo.current = null;
    const own = (shift !== null && Math.abs(top - shift) <= 1) || isOwnScroll(claim.current, previousTop, top, now);
    lastTop.current = top;
    // Neither the panel's nor the user's: the engine moved the list by itself, or laid
    // it out again at another size. Both are checked on every event, so that the size
    // seen stays current.
    const hadArea = hasArea();
    const relaidOut = (resized(list) && hadArea && hasArea()) || now - relaidAt.current < RELAYOUT_MS;
    const engines = !own && (relaidOut || !userMayBeScrolling(list, now));
    const metrics = { scrollHeight: list.scrollHeight, scrollTop: top, clientHeight: list.clientHeight };
    const next = nextAtBottom(atBottomRef.current, own || engines, metrics);
    if (engines) {
      // A following list the engine pulled back from its end goes straight back, even
      // if no further message comes to move it.
      if (next && !isNearBottom(metrics)) followEndRef.current();
    } else if (!own) {
      claim.current = NO_CLAIM;
      // Someone else is scrolling this list (keys that went to the page, the scroll
      // bar, find in page...): the first steps of their scroll may still be near the
      // end, and a follow now would cut it short, so hold off as for the user's input.
      if (top !== previousTop) holdUntil.current = performance.now() + USER_SCROLL_MS;
    }
    if (next !== atBottomRef.current) {
      atBottomRef.current = next;
      setAtBottom(next);
    }
    return next;
  }, [listRef, resized, hasArea]);

  const jumpToBottom = useCallback(() => {
    atBottomRef.current = true;
    setAtBottom(true);
    holdUntil.current = performance.now() + JUMP_CLAIM_MS;
    scrollListToEnd("smooth", JUMP_CLAIM_MS);
  }, [scrollListToEnd]);

  const shifted = useCallback((top: number) => {
    shiftedTo.current = top;
  }, []);

  return { atBottom, onScroll, jumpToBottom, shifted };
}
