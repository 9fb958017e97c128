// The list of keyboard shortcuts, opened from the header.
import { useEffect, useRef } from "react";

/** Key and what it does, in the order the list shows them. */
export const SHORTCUTS: ReadonlyArray<readonly [string, string]> = [
  ["1 – 9", "Make tile 1 to 9 the audible one"],
  ["← →", "Move the sound to the tile before or after"],
  ["M", "Silence the audible tile, and back"],
  ["+ −", "Volume of the audible tile up or down"],
  ["R", "Reload the audible tile's player"],
  ["Del", "Close the audible tile"],
  ["F", "Full tile for the audible stream, and back"],
  ["Esc", "Leave the full tile"],
  ["C", "Hide or show all chats"],
  ["G", "Switch between grid and focus"],
  ["/", "Search channels"],
  ["F11", "Window fullscreen, and back"],
  ["Ctrl+Q", "Quit Panelora"],
];

export function KeyboardShortcuts({ onClose }: { onClose: () => void }) {
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    closeRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        // Escape closes the list and does nothing else (such as leaving a full tile).
        event.stopImmediatePropagation();
        onClose();
      }
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [onClose]);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4" onClick={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="keyboard-shortcuts-title"
        className="w-full max-w-sm rounded-lg border border-border-grey bg-panel p-4 shadow-lg"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mb-3 flex items-center justify-between">
          <h2 id="keyboard-shortcuts-title" className="text-base font-semibold text-white">
            Keyboard shortcuts
          </h2>
          <button
            ref={closeRef}
            type="button"
            onClick={onClose}
            className="rounded px-2 py-1 text-sm text-soft transition-colors hover:bg-border-grey hover:text-white"
          >
            Close
          </button>
        </div>
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-2 text-sm">
          {SHORTCUTS.map(([key, meaning]) => (
            <div key={key} className="contents">
              <dt>
                <kbd className="rounded border border-border-grey bg-page px-1.5 py-0.5 font-mono text-xs text-soft">{key}</kbd>
              </dt>
              <dd className="text-secondary">{meaning}</dd>
            </div>
          ))}
        </dl>
        <p className="mt-3 text-xs text-faint">Keys do nothing while you type in a text field.</p>
      </div>
    </div>
  );
}
