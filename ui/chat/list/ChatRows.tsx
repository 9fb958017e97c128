// The drawn rows of a chat list. The list's window of rows changes with every batch of
// messages on nine busy chats; letting the framework compare and create each row cost
// the page more than drawing it. So this component keeps the rows itself: a row is
// built once per line (rowElement.ts), kept while its line is drawn, and removed with
// it. The framework draws only the spacer that holds them.
import { memo, useInsertionEffect, useLayoutEffect, useRef } from "react";
import type { ChatLine, LinePart } from "../feed/chatLine";
import { useAnimateEmotes } from "../decorations/useEmoteAnimation";
import { chatRowElement, fillFragments, type RowLook, type RowMark } from "./rowElement";

export type { RowMark } from "./rowElement";

export interface ChatRowsProps {
  /** The lines to draw, in order. */
  lines: readonly ChatLine[];
  look: RowLook;
  /** Padding above and below the rows, standing in for the lines not drawn. */
  padTop: number;
  padBottom: number;
  /** A mark before each row: whose channel it came from (the shared column). */
  markOf?: (line: ChatLine) => RowMark | undefined;
  /** A key per row where ids alone may repeat (lines of several channels). */
  keyOf?: (line: ChatLine) => string;
  /** Called with each row as it is put in the list; what it returns is called as the row leaves. */
  observeRow?: (row: HTMLDivElement) => (() => void) | undefined;
}

interface DrawnRow {
  line: ChatLine;
  mark: RowMark | undefined;
  element: HTMLDivElement;
  forget: (() => void) | undefined;
}

export interface Drawn {
  rows: Map<string, DrawnRow>;
  look: RowLook | null;
}

function removeRow(row: DrawnRow): void {
  row.element.remove();
  row.forget?.();
}

/**
 * Brings `host`'s children in line with `lines`: rows whose line (and mark) are
 * unchanged stay where they are, untouched; a changed line's row is built again; the
 * rest are removed. Another look rebuilds every row.
 */
export function syncRows(
  host: HTMLElement,
  drawn: Drawn,
  lines: readonly ChatLine[],
  look: RowLook,
  markOf: ChatRowsProps["markOf"],
  keyOf: ChatRowsProps["keyOf"],
  observeRow: ChatRowsProps["observeRow"],
): void {
  const old = drawn.rows;
  const sameLook =
    drawn.look !== null &&
    drawn.look.compact === look.compact &&
    drawn.look.timestamps === look.timestamps &&
    drawn.look.animate === look.animate;
  const next = new Map<string, DrawnRow>();
  const wanted: HTMLDivElement[] = [];
  for (const line of lines) {
    const key = keyOf ? keyOf(line) : line.id;
    // A key is drawn once, whatever repeats it.
    if (next.has(key)) continue;
    const mark = markOf?.(line);
    let row = old.get(key);
    if (row && sameLook && row.line === line && row.mark === mark) old.delete(key);
    else {
      const element = chatRowElement(line, look, mark);
      row = { line, mark, element, forget: undefined };
    }
    next.set(key, row);
    wanted.push(row.element);
  }
  // What is left of the old rows was not kept (gone, or built again).
  for (const row of old.values()) removeRow(row);
  // The kept rows are already in order; new ones go in between or at the end.
  let cursor = host.firstChild;
  for (const element of wanted) {
    if (cursor === element) {
      cursor = cursor.nextSibling;
      continue;
    }
    host.insertBefore(element, cursor);
  }
  for (const row of next.values()) if (row.forget === undefined && observeRow) row.forget = observeRow(row.element) ?? (() => {});
  drawn.rows = next;
  drawn.look = look;
}

/** WebKit's engines (WebKitGTK, Safari) name this vendor; Chromium names Google. */
const LAYS_OUT_ONE_PART = typeof navigator !== "undefined" && navigator.vendor === "Apple Computer, Inc.";

/** Has the engine lay out what changed so far (any read of a laid-out size does). */
function layOutNow(element: HTMLElement | null): void {
  void element?.offsetHeight;
}

export function ChatRows({ lines, look, padTop, padBottom, markOf, keyOf, observeRow }: ChatRowsProps) {
  const host = useRef<HTMLDivElement>(null);
  const drawn = useRef<Drawn>({ rows: new Map(), look: null });
  const sync = () => {
    if (host.current) syncRows(host.current, drawn.current, lines, look, markOf, keyOf, observeRow);
  };
  // With the framework's own changes to the page, before any layout effect: the rows
  // of every panel drawn in one pass go in before any panel measures its list.
  // (Synced in a layout effect, the rows of one panel went in after the panel before
  // had measured, and with lists that were not laid out apart the page was laid out
  // once per panel: nine chats at 100 messages a second fell from 30 to 12 frames a
  // second.) Where drawing is spaced out the chat schedule now draws each feed in a
  // pass of its own (chatFrames.ts); elsewhere, and for what changes outside it (a
  // list started again, new badges or emotes for every channel), one pass still
  // reaches several lists.
  //
  // In WebKit each list is then laid out at once, before the next panel changes its
  // own. A list is laid out apart from the page (it is contained), but WebKit lays out
  // only one such part at a time: with two or more changed when it next lays out, it
  // lays out the whole page instead, and repaints every tile on the way, so that each
  // batch of chat painted nearly the whole window. One list at a time it repaints the
  // lists alone. Chromium lays out several such parts in one go, where the extra
  // layouts would only cost.
  useInsertionEffect(() => {
    sync();
    if (LAYS_OUT_ONE_PART) layOutNow(host.current);
  });
  // The first time, the spacer is known only from here on.
  useLayoutEffect(() => {
    if (drawn.current.look === null) sync();
  });
  useLayoutEffect(
    () => () => {
      for (const row of drawn.current.rows.values()) removeRow(row);
      drawn.current = { rows: new Map(), look: null };
    },
    [],
  );
  return <div ref={host} data-row-spacer="" style={{ paddingTop: padTop, paddingBottom: padBottom }} />;
}

export interface MessageFragmentsProps {
  parts: readonly LinePart[];
  compact: boolean;
}

/** A message's words and emotes where the framework draws the rest (the user card). */
export const MessageFragments = memo(function MessageFragments({ parts, compact }: MessageFragmentsProps) {
  const animate = useAnimateEmotes();
  const host = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    if (host.current) fillFragments(host.current, parts, compact, animate);
  }, [parts, compact, animate]);
  return <span ref={host} className="text-message break-words" />;
});
