// The chat list's bookkeeping for drawing only the rows near its visible part: row
// heights measured as rows are drawn, the height of rows that have fallen off the top
// of the feed, and which rows to draw (see rowWindow.ts).
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { droppedHeight, rowWindow } from "./rowWindow";

// Rows are measured once drawn; these first guesses only stand in for rows never drawn.
const ESTIMATED_ROW_PX = 28;
const ESTIMATED_COMPACT_ROW_PX = 20;
/** Pixels of rows drawn beyond each edge of the visible part, so a short scroll shows no gap. */
const OVERSCAN_PX = 200;
/**
 * Height assumed before the list has been measured (and in engines that never lay
 * out, such as test DOMs), so the newest rows are drawn from the first frame.
 */
const INITIAL_LIST_HEIGHT = 640;
/**
 * While following the end, rows that fall off the top of a full feed leave their
 * height behind as padding, so the rows still held keep their place in the list and
 * the browser does not repaint them all on every message. Once that padding passes
 * this height the list starts again from zero, at a moment when it is at the end
 * anyway. (Browsers lay out no more than about 33 million pixels.)
 */
const REBASE_PX = 1_000_000;
/** Measured heights of rows that have left the feed are forgotten once this many pile up. */
const STALE_HEIGHTS_SLACK = 200;

/** What the row window needs of a message. */
type Row = { id: string };

export interface RowWindowView<M extends Row = Row> {
  /** The messages to draw, in order. */
  drawn: readonly M[];
  /** Padding above and below the drawn rows, standing in for the rows not drawn. */
  padTop: number;
  padBottom: number;
  /** Ref callback for each drawn row, which measures it. */
  observeRow: (row: HTMLDivElement | null) => (() => void) | undefined;
  /** Call on every scroll event of the list, after the follow logic has judged it. */
  onScroll: (following: boolean) => void;
}

/**
 * `following` is whether the list follows its end: then the drawn rows are pinned to
 * the end whatever the scroll offset. Away from the end, the rows under the reader
 * never move while older ones fall off the feed, and the height they leave behind is
 * taken out of the list (with the scroll offset, so nothing on screen moves) before
 * the reader could ever scroll into it.
 */
export function useRowWindow<M extends Row>(
  listRef: RefObject<HTMLElement | null>,
  messages: readonly M[],
  compact: boolean,
  following: boolean,
  /** Told of the offset the window itself gave the list (see settleDropped), before its scroll event. */
  onShift: (top: number) => void = () => {},
): RowWindowView<M> {
  // Row heights by message id, written by the resize observer. Nine busy panels add
  // rows on every frame: a measurement is only kept here for the next redraw, never
  // a reason for one, and the observer hands over sizes the browser has already laid
  // out, so measuring forces no extra layout.
  const rowHeights = useRef(new Map<string, number>());
  const [viewHeight, setViewHeight] = useState(INITIAL_LIST_HEIGHT);
  // The scroll offset matters only away from the end (at the end the drawn rows are
  // pinned to it), so the panel's own following never causes a redraw.
  const [viewTop, setViewTop] = useState(0);
  /** Height of the rows that have fallen off the top of the feed, and the list it was worked out for. */
  const dropped = useRef<{ list: readonly M[]; px: number }>({ list: messages, px: 0 });

  const resizeObserver = useRef<ResizeObserver | null>(null);
  if (resizeObserver.current === null && typeof ResizeObserver !== "undefined") {
    resizeObserver.current = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const target = entry.target as HTMLElement;
        const id = target.dataset.messageId;
        const height = entry.borderBoxSize?.[0]?.blockSize ?? target.offsetHeight;
        if (id !== undefined) rowHeights.current.set(id, height);
        else if (entry.contentRect.height > 0) setViewHeight(entry.contentRect.height);
      }
    });
  }
  useEffect(() => {
    const observer = resizeObserver.current;
    const list = listRef.current;
    if (!observer || !list) return;
    observer.observe(list);
    // Rows stop being observed as they leave (see observeRow), so only the list is left.
    return () => observer.unobserve(list);
  }, [listRef]);
  const observeRow = useCallback((row: HTMLDivElement | null) => {
    const observer = resizeObserver.current;
    if (!row || !observer) return;
    observer.observe(row);
    return () => observer.unobserve(row);
  }, []);

  // Heights measured in the other density say nothing about this one.
  const measuredCompact = useRef(compact);
  if (measuredCompact.current !== compact) {
    measuredCompact.current = compact;
    rowHeights.current.clear();
  }
  const estimate = compact ? ESTIMATED_COMPACT_ROW_PX : ESTIMATED_ROW_PX;
  const heights = rowHeights.current;
  const heightOf = (m: M) => heights.get(m.id) ?? estimate;

  const shiftRef = useRef(onShift);
  shiftRef.current = onShift;

  const gone = dropped.current;
  if (gone.list !== messages) {
    // Keyed by the list it was worked out for, so a second render of the same list
    // adds nothing.
    const fell = droppedHeight(gone.list, messages, heightOf);
    let px = fell === null ? 0 : gone.px + fell;
    if (following && px > REBASE_PX) px = 0;
    dropped.current = { list: messages, px };
  }
  if (heights.size > messages.length + STALE_HEIGHTS_SLACK) {
    const held = new Set(messages.map((m) => m.id));
    for (const id of heights.keys()) if (!held.has(id)) heights.delete(id);
  }

  /**
   * Away from the end, takes the dropped rows' height out of the list once the
   * visible part comes within reach of it (or it grows too tall), moving the scroll
   * offset by as much, so that what is on screen stays where it is and no blank space
   * can be scrolled into. Returns whether it moved anything.
   */
  const settleDropped = useCallback((list: HTMLElement): boolean => {
    const px = dropped.current.px;
    if (px <= 0) return false;
    const reach = list.clientHeight + OVERSCAN_PX;
    if (list.scrollTop >= px + reach && px <= REBASE_PX) return false;
    dropped.current = { ...dropped.current, px: 0 };
    const spacer = list.querySelector<HTMLElement>("[data-row-spacer]");
    if (spacer) spacer.style.paddingTop = `${Math.max(0, (parseFloat(spacer.style.paddingTop) || 0) - px)}px`;
    const before = list.scrollTop;
    list.scrollTop = Math.max(0, before - px);
    if (list.scrollTop !== before) shiftRef.current(list.scrollTop);
    return true;
  }, []);

  // Rows that fell off while the reader is away from the end: settle them now if the
  // reader is near the oldest row held, before the browser paints.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || following) return;
    if (settleDropped(list)) setViewTop(list.scrollTop);
  }, [messages, following, listRef, settleDropped]);

  const onScroll = useCallback(
    (nowFollowing: boolean) => {
      const list = listRef.current;
      if (!list || nowFollowing) return;
      settleDropped(list);
      setViewTop(list.scrollTop);
    },
    [listRef, settleDropped],
  );

  // The newest row of the list as last drawn: while following, rows after it have
  // never been on the page (see rowWindow's `newFrom`).
  const lastDrawn = useRef<{ list: readonly M[]; newFrom: number; id: string | null }>({
    list: messages,
    newFrom: messages.length,
    id: messages.at(-1)?.id ?? null,
  });
  if (lastDrawn.current.list !== messages) {
    const { id } = lastDrawn.current;
    let at = -1;
    if (id !== null) for (let i = messages.length - 1; i >= 0 && at < 0; i--) if (messages[i].id === id) at = i;
    // Not found: the row fell off the feed's cap, so every row held is newer.
    lastDrawn.current = { list: messages, newFrom: id === null ? 0 : at + 1, id: messages.at(-1)?.id ?? id };
  }

  // Once on the page, the new rows need no room of their own at the next render.
  useLayoutEffect(() => {
    lastDrawn.current.newFrom = lastDrawn.current.list.length;
  });

  const droppedPx = dropped.current.px;
  // A list that follows new messages may be up to a screen behind the end while its
  // smooth scroll catches up; a reader's page-up or fling moves a screen before the
  // rows for it can be drawn. Either way one more screen of rows is drawn.
  const window = rowWindow(
    messages.map(heightOf),
    { top: viewTop - droppedPx, height: viewHeight },
    viewHeight + OVERSCAN_PX,
    following,
    lastDrawn.current.newFrom,
  );
  return {
    drawn: messages.slice(window.first, window.end),
    padTop: droppedPx + window.before,
    padBottom: window.after,
    observeRow,
    onScroll,
  };
}
