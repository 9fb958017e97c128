// The header's row of stream thumbnails. When the header is too narrow for all of
// them, the ones that do not fit collapse into a "+N" button that lists them.
import { useEffect, useRef, useState } from "react";
import type { StreamEntry } from "../wall/StreamProvider";
import { useElementSize } from "../lib/useElementSize";

/** A thumbnail (2rem) and the gap after it (0.375rem). */
const SLOT_PX = 32 + 6;

export interface QuickSwitchProps {
  streams: StreamEntry[];
  activeStreamId: string | null;
  onActivate: (id: string) => void;
}

/**
 * How many thumbnails to draw in `width` pixels for `count` streams: all of them if
 * they fit, otherwise one slot fewer than fits, leaving room for the "+N" button.
 */
export function visibleThumbnails(width: number, count: number): number {
  const fits = Math.floor((width + 6) / SLOT_PX);
  return fits >= count ? count : Math.max(0, fits - 1);
}

function Thumbnail({ entry, active, onActivate }: { entry: StreamEntry; active: boolean; onActivate: () => void }) {
  return (
    <button
      type="button"
      title={entry.channel.display_name}
      onClick={onActivate}
      data-active={active ? "true" : "false"}
      className={`h-8 w-8 shrink-0 overflow-hidden rounded transition-all ${
        active ? "ring-2 ring-ring-purple ring-offset-1 ring-offset-panel" : "opacity-60 hover:opacity-100"
      }`}
    >
      <img src={entry.channel.thumbnail_url} alt={entry.channel.display_name} className="h-full w-full object-cover" />
    </button>
  );
}

export function QuickSwitch({ streams, activeStreamId, onActivate }: QuickSwitchProps) {
  const rowRef = useRef<HTMLDivElement>(null);
  const size = useElementSize(rowRef);
  const [listOpen, setListOpen] = useState(false);
  const moreRef = useRef<HTMLDivElement>(null);

  const shown = size === null ? streams.length : visibleThumbnails(size.width, streams.length);
  // The audible stream's thumbnail stays in the row; the row keeps the order of addition.
  let inRow = streams.slice(0, shown);
  const active = streams.find((entry) => entry.id === activeStreamId);
  if (shown > 0 && active && !inRow.includes(active)) {
    inRow = [...inRow.slice(0, shown - 1), active].sort((a, b) => streams.indexOf(a) - streams.indexOf(b));
  }
  const rest = streams.filter((entry) => !inRow.includes(entry));

  useEffect(() => {
    if (!listOpen) return;
    const onPress = (event: MouseEvent) => {
      if (moreRef.current && !moreRef.current.contains(event.target as Node)) setListOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setListOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [listOpen]);
  useEffect(() => {
    if (rest.length === 0) setListOpen(false);
  }, [rest.length]);

  return (
    // Order of addition, not grid order: a swap on the wall does not reshuffle these.
    // The row never narrows past the "+N" button, so that button cannot slide under
    // the search field or the arrangement buttons.
    <div ref={rowRef} className="flex min-w-10 flex-1 items-center justify-center gap-1.5 px-1 py-1" data-testid="quick-switch">
      {inRow.map((entry) => (
        <Thumbnail key={entry.id} entry={entry} active={entry.id === activeStreamId} onActivate={() => onActivate(entry.id)} />
      ))}
      {rest.length > 0 && (
        <div ref={moreRef} className="relative shrink-0">
          <button
            type="button"
            title={`${rest.length} more streams`}
            aria-expanded={listOpen}
            onClick={() => setListOpen((open) => !open)}
            className="flex h-8 min-w-8 items-center justify-center rounded bg-border-grey px-1.5 text-xs font-medium text-soft transition-colors hover:bg-dim hover:text-white"
            data-testid="more-streams"
          >
            +{rest.length}
          </button>
          {listOpen && (
            <div
              className="absolute top-full right-0 z-50 mt-1 flex w-56 flex-col overflow-hidden rounded-lg border border-border-grey bg-panel py-1 shadow-lg"
              role="menu"
            >
              {rest.map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    onActivate(entry.id);
                    setListOpen(false);
                  }}
                  className="flex items-center gap-2 px-3 py-1.5 text-left text-sm text-soft transition-colors hover:bg-border-grey hover:text-white"
                >
                  <img src={entry.channel.thumbnail_url} alt="" className="h-6 w-6 shrink-0 rounded object-cover" />
                  <span className="truncate">{entry.channel.display_name}</span>
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
