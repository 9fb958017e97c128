// Pause on hover: while the pointer rests on a chat list it stops following new
// messages, and says how many have arrived since. These are the pure rules; the hook
// (useHoverPause.ts) feeds them the list as it changes.

/** What a paused list has counted: the list as last seen, and the messages that arrived since the pause began. */
export interface ArrivalCount<R extends CountedRow = CountedRow> {
  seen: readonly R[];
  arrived: number;
}

/** What a row must tell the count: its id, and whether it is a moderator's line rather than a message. */
export interface CountedRow {
  id: string;
  notice?: { kind: string };
}

/** The count at the moment of pausing on `list`. */
export function startCount<R extends CountedRow>(list: readonly R[]): ArrivalCount<R> {
  return { seen: list, arrived: 0 };
}

const isMessage = (row: CountedRow) => row.notice?.kind !== "moderation";

/**
 * The count after the list changed to `list`: rows it holds that the list last seen
 * did not are new. Feeds only add at the end, so that is usually every row after the
 * last one seen; when that one is gone (it fell off the top of a full feed, or a
 * moderator removed it with its author's other messages) the rows are told apart by
 * id. A deleted message keeps its id and is not new; the lines a moderator's clearing
 * leaves are not messages and are not counted.
 */
export function countArrivals<R extends CountedRow>(count: ArrivalCount<R>, list: readonly R[]): ArrivalCount<R> {
  if (list === count.seen) return count;
  let arrived = count.arrived;
  const tail = count.seen.at(-1)?.id;
  let from = -1;
  // The row seen last is near the end: search from there.
  if (tail !== undefined) for (let i = list.length - 1; i >= 0 && from < 0; i--) if (list[i].id === tail) from = i + 1;
  if (from >= 0) {
    for (let i = from; i < list.length; i++) if (isMessage(list[i])) arrived += 1;
  } else {
    const held = new Set(count.seen.map((row) => row.id));
    for (const row of list) if (!held.has(row.id) && isMessage(row)) arrived += 1;
  }
  return { seen: list, arrived };
}

/**
 * Whether the focus is where the user types: then the chat under the pointer keeps
 * moving, since the user is writing, not reading (perhaps in another tile's chat,
 * with the pointer resting wherever it was left).
 */
export function isTypingTarget(element: Element | null): boolean {
  if (element === null) return false;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) {
    const typed = !["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"].includes(
      element.type,
    );
    return typed && !element.readOnly && !element.disabled;
  }
  // Read from the attribute rather than isContentEditable, which test DOMs lack.
  return element.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}
