// Whether the user may be scrolling right now. A chat list's scroll that the panel did
// not make may be the user's (wheel, keys that went to the page, the scroll bar, a
// finger) or the engine's own: under load WebKit has been seen to clamp a following
// list's offset while its content was shorter for a moment (rows leaving the top
// before the padding that replaces them was in place), leaving it 70 px above an end
// nobody scrolled away from. Only input tells the two apart, so it is watched on the
// whole document: a key press that went to the page scrolls a list as well.

/** A scroll this long after the last input may still be that input's (a smooth page-up, a fling). */
export const INPUT_MS = 1000;

interface Watch {
  lastInput: number;
  /** A pointer held down: a scroll bar drag may rest for a while between moves. */
  pressed: boolean;
}

const watches = new WeakMap<Document, Watch>();

/** Starts watching `doc`'s input, once per document. */
export function watchUserInput(doc: Document = document): void {
  if (watches.has(doc)) return;
  const watch: Watch = { lastInput: -Infinity, pressed: false };
  watches.set(doc, watch);
  const noted = () => {
    watch.lastInput = performance.now();
  };
  const options = { capture: true, passive: true };
  for (const type of ["wheel", "keydown", "touchstart", "touchmove"]) doc.addEventListener(type, noted, options);
  doc.addEventListener(
    "pointerdown",
    () => {
      noted();
      watch.pressed = true;
    },
    options,
  );
  const released = () => {
    noted();
    watch.pressed = false;
  };
  doc.addEventListener("pointerup", released, options);
  doc.addEventListener("pointercancel", released, options);
  // A button released outside the window is never reported as released.
  doc.defaultView?.addEventListener("blur", () => (watch.pressed = false));
}

/** Whether input on `doc` could explain a scroll now: a pointer held, or input within INPUT_MS. */
export function userMayBeScrolling(now: number, doc: Document = document): boolean {
  const watch = watches.get(doc);
  // Not watched: every scroll might be the user's, as it was taken before.
  if (!watch) return true;
  return watch.pressed || now - watch.lastInput < INPUT_MS;
}
