// Whether the user may be scrolling one chat list right now. A list's scroll that the
// panel did not make may be the user's (the wheel over it, a drag of its scroll bar,
// keys with the focus in it, a finger on it) or the engine's own: under load WebKit
// has been seen to clamp a following list's offset while its content was shorter for
// a moment, leaving it 70 px above an end nobody scrolled away from, and every
// relayout of the wall (a tile added or removed, the focus arrangement, a resize)
// moves the lists it resizes. Only input tells the two apart, and only input on that
// list: a click on a tile's "Remove stream" or a key that changes the wall is input
// too, and the lists it moves are not the user's to stop.

/** A scroll this long after the last input may still be that input's (a smooth page-up, a fling). */
export const INPUT_MS = 1000;

/**
 * Keys that scroll the element with the focus (Tab by bringing the next sender's name
 * in the list into view). Others (the wall's own keys, letters) never scroll a list,
 * though they may change the layout around it.
 */
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " ", "Spacebar", "Tab"]);

interface ListWatch {
  lastInput: number;
  /** Told of each input that counts, as it happens. */
  onInput: () => void;
}

interface DocumentWatch {
  /** The watched list a pointer is held down on: a scroll bar drag may rest for a while between moves. */
  pressed: HTMLElement | null;
  /**
   * The watched list pressed last, if the last press was on one. With nothing focused
   * (a press on a scroll bar does not move the focus) the engine sends scrolling keys
   * to the element pressed last.
   */
  pressedLast: HTMLElement | null;
  /** The press held is on that list's scroll bar. */
  onBar: boolean;
}

/** Whether a press at the event's place is on `list`'s own scroll bar, which lies past its content box. */
function onScrollBar(list: HTMLElement, event: MouseEvent): boolean {
  if (event.target !== list || typeof event.clientX !== "number") return false;
  const box = list.getBoundingClientRect();
  const x = event.clientX - box.left - list.clientLeft;
  const y = event.clientY - box.top - list.clientTop;
  return x >= list.clientWidth || y >= list.clientHeight;
}

const lists = new WeakMap<Element, ListWatch>();
const documents = new WeakMap<Document, DocumentWatch>();

/** The watched list `target` is in, if any. */
function listOf(target: EventTarget | null): HTMLElement | null {
  for (let node = target instanceof Node ? target : null; node !== null; node = node.parentNode) {
    if (node instanceof Element && lists.has(node)) return node as HTMLElement;
  }
  return null;
}

function noted(list: HTMLElement | null): void {
  const watch = list === null ? undefined : lists.get(list);
  if (!watch) return;
  watch.lastInput = performance.now();
  watch.onInput();
}

function watchDocument(doc: Document): DocumentWatch {
  const known = documents.get(doc);
  if (known) return known;
  const watch: DocumentWatch = { pressed: null, pressedLast: null, onBar: false };
  documents.set(doc, watch);
  // Captured on the document, so that no handler in the page can hide input from it.
  const options = { capture: true, passive: true };
  const onList = (event: Event) => noted(listOf(event.target));
  for (const type of ["wheel", "touchstart", "touchmove", "touchend"]) doc.addEventListener(type, onList, options);
  doc.addEventListener(
    "pointerdown",
    (event) => {
      const list = listOf(event.target);
      watch.pressed = list;
      watch.pressedLast = list;
      // A click on the list's rows scrolls nothing (a drag from there selects text,
      // and counts while it is held). Counted for a while after, it made the engine's
      // own moves in that time (a paused list's rows drawn anew, the wall's relayout
      // on a key pressed just after) the user's, and the list stopped following.
      watch.onBar = list !== null && onScrollBar(list, event as MouseEvent);
      if (watch.onBar) noted(list);
    },
    options,
  );
  const released = () => {
    if (watch.onBar) noted(watch.pressed);
    watch.pressed = null;
    watch.onBar = false;
  };
  doc.addEventListener("pointerup", released, options);
  doc.addEventListener("pointercancel", released, options);
  // A button released outside the window is never reported as released.
  doc.defaultView?.addEventListener("blur", () => (watch.pressed = null));
  doc.addEventListener(
    "keydown",
    (event) => {
      if (!SCROLL_KEYS.has(event.key)) return;
      const target = event.target;
      const nothingFocused = target === doc || target === doc.body || target === doc.documentElement;
      noted(nothingFocused ? watch.pressedLast : listOf(target));
    },
    options,
  );
  return watch;
}

/**
 * Starts watching the user's input on `list`; `onInput` is told of each input that
 * counts. Answers the function that stops it.
 */
export function watchListInput(list: HTMLElement, onInput: () => void = () => {}): () => void {
  const doc = watchDocument(list.ownerDocument);
  const watch: ListWatch = { lastInput: -Infinity, onInput };
  lists.set(list, watch);
  return () => {
    if (lists.get(list) !== watch) return;
    lists.delete(list);
    if (doc.pressed === list) doc.pressed = null;
    if (doc.pressedLast === list) doc.pressedLast = null;
  };
}

/**
 * Whether the user's own input on `list` could explain a scroll of it now: a pointer
 * held down on it, or input on it within INPUT_MS. Input anywhere else never does.
 */
export function userMayBeScrolling(list: HTMLElement, now: number): boolean {
  const watch = lists.get(list);
  // Not watched: every scroll might be the user's, as it was taken before.
  if (!watch) return true;
  return documents.get(list.ownerDocument)?.pressed === list || now - watch.lastInput < INPUT_MS;
}
