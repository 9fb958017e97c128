// Pause on hover for one chat list: the pointer over the list pauses it, leaving
// resumes it, and focus in a text field (the user typing, here or in another tile)
// resumes it at once and keeps it from pausing. The count of what arrived meanwhile
// follows the feed's list (hoverPause.ts).
import { useCallback, useEffect, useRef, useState, type PointerEvent } from "react";
import { countArrivals, isTypingTarget, startCount, type ArrivalCount, type CountedRow } from "./hoverPause";

export interface HoverPause {
  paused: boolean;
  /** Messages that arrived since the pause began; 0 while not paused. */
  arrived: number;
  onPointerEnter: (event: PointerEvent) => void;
  onPointerMove: (event: PointerEvent) => void;
  onPointerLeave: () => void;
  /**
   * Ends a pause the user overrode ("Scroll to bottom" over the list, clicked at
   * `x`, `y`): the pointer resting there does not pause the list again until it moves.
   */
  release: (x: number, y: number) => void;
}

/** How far from where it rested the pointer must be seen before it pauses the list again. */
const REST_PX = 2;

/** A touch has no hover: a finger on the list is scrolling it, which the list already handles. */
const hovers = (event: PointerEvent) => event.pointerType !== "touch";

// Where the page last saw the pointer, as of the event before the one being handled:
// noted on the window after the page's own handlers have run. A list the wall's
// layout moved under a resting pointer is told of a pointer that "entered" it at
// exactly that place (the tile under a click on "Remove stream" went away), which is
// no wish to read it; a hand that moves moves by a pixel at least.
// The engine itself reports such moves as any other (its movement figures are 0 for
// real moves too).
let lastSeen: { x: number; y: number } | null = null;
let watchingPointer = false;
function watchPointer(): void {
  if (watchingPointer) return;
  watchingPointer = true;
  const note = (event: globalThis.PointerEvent) => (lastSeen = { x: event.clientX, y: event.clientY });
  window.addEventListener("pointermove", note, { passive: true });
  window.addEventListener("pointerdown", note, { passive: true });
}
const standsStill = (event: PointerEvent) => lastSeen !== null && lastSeen.x === event.clientX && lastSeen.y === event.clientY;

/**
 * `onPause` runs in the same event as a pause by the pointer, before the list draws
 * paused. `hold` pauses the list whatever the pointer does (a card open over it).
 */
export function useHoverPause<R extends CountedRow>(messages: readonly R[], onPause: () => void, hold = false): HoverPause {
  const [hovered, setHovered] = useState(false);
  const paused = hovered || hold;

  // The count is worked out while drawing, from the list being drawn, so it never
  // trails the rows by a frame and costs no render of its own.
  const count = useRef<ArrivalCount<R> | null>(null);
  if (!paused) count.current = null;
  else count.current = count.current === null ? startCount(messages) : countArrivals(count.current, messages);

  // Where the pointer was when the user overrode a pause. A browser tells of the
  // element under a pointer that has not moved (the button under it went away, the
  // layout changed), and that is no new wish to read.
  const restingAt = useRef<{ x: number; y: number } | null>(null);
  const pause = useCallback(
    (event: PointerEvent) => {
      const rest = restingAt.current;
      // Within a pixel or two: engines round the places they report for such events.
      if (rest !== null && Math.abs(rest.x - event.clientX) <= REST_PX && Math.abs(rest.y - event.clientY) <= REST_PX) return;
      if (standsStill(event)) return;
      restingAt.current = null;
      if (isTypingTarget(document.activeElement)) return;
      onPause();
      setHovered(true);
    },
    [onPause],
  );

  const onPointerEnter = useCallback(
    (event: PointerEvent) => {
      if (hovers(event)) pause(event);
    },
    [pause],
  );
  // A pointer already on the list when it appeared, or focus that left a text field
  // while the pointer stayed: the next move pauses.
  const onPointerMove = useCallback(
    (event: PointerEvent) => {
      if (hovered || !hovers(event)) return;
      pause(event);
    },
    [hovered, pause],
  );
  const onPointerLeave = useCallback(() => setHovered(false), []);
  const release = useCallback((x: number, y: number) => {
    restingAt.current = { x, y };
    setHovered(false);
  }, []);

  useEffect(watchPointer, []);

  useEffect(() => {
    if (!hovered) return;
    const onFocusIn = (event: FocusEvent) => {
      if (isTypingTarget(event.target as Element | null)) setHovered(false);
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, [hovered]);

  return { paused, arrived: count.current?.arrived ?? 0, onPointerEnter, onPointerMove, onPointerLeave, release };
}
