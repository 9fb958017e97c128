// The wall's keyboard shortcuts: which key asks for what. The main layout carries
// the actions out; here only the decision, so it can be tested without a page.

export type WallKeyAction =
  | { kind: "activate"; position: number }
  | { kind: "toggleFull" }
  | { kind: "exitFull" }
  | { kind: "toggleChats" }
  | { kind: "toggleArrangement" }
  | { kind: "focusSearch" }
  | { kind: "toggleMute" }
  | { kind: "volume"; delta: number }
  | { kind: "closeTile" }
  | { kind: "reloadPlayer" }
  | { kind: "moveSound"; by: -1 | 1 };

/** One press of + or −: the volume control's own step. */
export const KEY_VOLUME_STEP = 0.05;

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  isComposing?: boolean;
  target: EventTarget | null;
}

/** Input types that take no typed text; every other input is a text field. */
const NON_TEXT_INPUTS = new Set(["button", "checkbox", "color", "file", "image", "radio", "range", "reset", "submit"]);

/** True where a key press is typing: text inputs, text areas, selects and editable content. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type);
  return false;
}

/**
 * The action a key press asks for, or null. Presses with Ctrl, Alt or Meta belong to
 * the browser and the desktop; Shift is allowed, since some layouts need it for "/".
 */
export function wallKeyAction(event: KeyLike): WallKeyAction | null {
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return null;
  if (isTypingTarget(event.target)) return null;
  const key = event.key;
  // The arrows belong to whatever has the focus (a slider, a chat list, a menu); they
  // move the sound only when nothing does.
  const onPage = event.target === document.body || event.target === document.documentElement || event.target === null;
  if (key === "ArrowLeft" || key === "ArrowRight") return onPage ? { kind: "moveSound", by: key === "ArrowLeft" ? -1 : 1 } : null;
  if (key.length === 1 && key >= "1" && key <= "9") return { kind: "activate", position: Number(key) - 1 };
  switch (key) {
    case "f":
    case "F":
      return { kind: "toggleFull" };
    case "Escape":
      return { kind: "exitFull" };
    case "c":
    case "C":
      return { kind: "toggleChats" };
    case "g":
    case "G":
      return { kind: "toggleArrangement" };
    case "/":
      return { kind: "focusSearch" };
    case "m":
    case "M":
      return { kind: "toggleMute" };
    case "+":
    case "=":
      return { kind: "volume", delta: KEY_VOLUME_STEP };
    case "-":
    case "_":
      return { kind: "volume", delta: -KEY_VOLUME_STEP };
    case "r":
    case "R":
      return { kind: "reloadPlayer" };
    case "Delete":
      return { kind: "closeTile" };
    default:
      return null;
  }
}
