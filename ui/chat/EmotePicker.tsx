// Popup above a chat panel's input bar listing the user's emotes by category, then
// the channel's community emotes, one section per service.
//
// It is drawn over the wall rather than within the tile's bounds: a chat column can
// be far narrower, and a tile far shorter, than a usable picker. Fixed positioning
// lets it out of the tile's clipping while it stays in the tile's tree, so it hides
// with its chat. It stays level with its input bar and inside the window.
import { useLayoutEffect, useMemo, useState, type CSSProperties, type RefObject } from "react";
import { SERVICE_LABELS } from "./communityEmotes";
import { useTwitchEmotes, type Emote, type EmoteCategory } from "./emoteCatalogue";
import { useChannelDecor } from "./useChannelDecor";

export interface EmotePickerProps {
  onSelectEmote: (emote: Emote) => void;
  onClose: () => void;
  /** The input bar the picker belongs to; without one it is drawn in place. */
  anchor?: RefObject<HTMLElement | null>;
  /** The panel's channel, whose community emotes (and the globals) follow the Twitch ones. */
  broadcasterId?: string;
}

/** The picker is never narrower than this, however narrow its chat column. */
const MIN_WIDTH_PX = 288;
/** ...nor taller than this (16rem), and it keeps this far from the window's edges. */
const MAX_HEIGHT_PX = 256;
const MARGIN_PX = 8;
/** Less room than this above the input bar, and the picker opens below it instead. */
const MIN_HEIGHT_ABOVE_PX = 160;

/** The sections with only the emotes whose names hold `query` (any case); empty sections go. */
export function filterEmotes(categories: readonly EmoteCategory[], query: string): EmoteCategory[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [...categories];
  return categories
    .map((category) => ({ ...category, emotes: category.emotes.filter((emote) => emote.name.toLowerCase().includes(needle)) }))
    .filter((category) => category.emotes.length > 0);
}

/** Where to draw the picker for an input bar at `rect` in a window of the given size. */
export function pickerPosition(rect: DOMRect, viewportWidth: number, viewportHeight: number): CSSProperties {
  const width = Math.min(Math.max(rect.width, MIN_WIDTH_PX), viewportWidth - 2 * MARGIN_PX);
  const left = Math.min(Math.max(rect.right - width, MARGIN_PX), viewportWidth - width - MARGIN_PX);
  const above = rect.top - MARGIN_PX - MARGIN_PX;
  if (above >= MIN_HEIGHT_ABOVE_PX || above >= viewportHeight - rect.bottom - 2 * MARGIN_PX) {
    return {
      position: "fixed",
      left,
      width,
      bottom: viewportHeight - rect.top + MARGIN_PX,
      maxHeight: Math.min(MAX_HEIGHT_PX, above),
    };
  }
  const below = viewportHeight - rect.bottom - 2 * MARGIN_PX;
  return { position: "fixed", left, width, top: rect.bottom + MARGIN_PX, maxHeight: Math.min(MAX_HEIGHT_PX, below) };
}

/** Follows the anchor through window resizes and layout changes (a tile moved or resized). */
function useAnchoredStyle(anchor: RefObject<HTMLElement | null> | undefined): CSSProperties | null {
  const [style, setStyle] = useState<CSSProperties | null>(null);
  useLayoutEffect(() => {
    const element = anchor?.current;
    if (!element) return;
    const place = () => setStyle(pickerPosition(element.getBoundingClientRect(), window.innerWidth, window.innerHeight));
    place();
    window.addEventListener("resize", place);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    observer?.observe(element);
    return () => {
      window.removeEventListener("resize", place);
      observer?.disconnect();
    };
  }, [anchor]);
  return style;
}

export function EmotePicker({ onSelectEmote, onClose, anchor, broadcasterId }: EmotePickerProps) {
  const { categories, loading } = useTwitchEmotes();
  const anchored = useAnchoredStyle(anchor);
  const [query, setQuery] = useState("");
  // The panel's feed has started the channel's loads; the picker only reads them.
  const decor = useChannelDecor(broadcasterId, null);
  const community = useMemo<EmoteCategory[]>(
    () =>
      decor.sections.map((section) => ({
        name: SERVICE_LABELS[section.service],
        emotes: section.emotes.map((emote) => ({ id: emote.id, name: emote.name, url: emote.src })),
      })),
    [decor],
  );
  // The community sections come from the channel's loaded sets and need not wait
  // for the Twitch catalogue.
  const all = loading ? community : [...categories, ...community];
  const shown = filterEmotes(all, query);

  return (
    <div
      className={`flex flex-col overflow-hidden rounded-lg border border-border-grey bg-panel shadow-xl ${
        anchored ? "z-50" : "absolute bottom-full left-0 right-0 mb-2 max-h-64"
      }`}
      style={anchored ?? undefined}
      role="dialog"
      aria-label="Emotes"
      onKeyDown={(event) => {
        // Escape closes the picker only, not a full tile or anything else behind it.
        if (event.key !== "Escape") return;
        event.stopPropagation();
        event.nativeEvent.stopImmediatePropagation();
        onClose();
      }}
    >
      <div className="flex items-center justify-between border-b border-border-grey px-3 py-2">
        <span className="text-sm font-medium text-white">Emotes</span>
        <button
          type="button"
          onClick={onClose}
          title="Close"
          aria-label="Close emotes"
          className="text-secondary hover:text-white"
        >
          <svg className="h-4 w-4" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
            <path strokeLinecap="round" strokeLinejoin="round" d="M6 18L18 6M6 6l12 12" />
          </svg>
        </button>
      </div>
      <div className="border-b border-border-grey px-2 py-1.5">
        <input
          type="search"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          placeholder="Search emotes"
          aria-label="Search emotes"
          autoFocus
          className="w-full rounded border border-border-grey bg-page px-2 py-1 text-sm text-white placeholder:text-faint focus:border-ring-purple focus:outline-none"
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-2">
        {loading && (
          <div className="flex justify-center py-4" role="status" aria-label="Loading emotes">
            <div className="h-5 w-5 animate-spin rounded-full border-2 border-ring-purple border-t-transparent" />
          </div>
        )}
        {!loading && shown.length === 0 ? (
          <div className="py-4 text-center text-sm text-faint">
            {all.length === 0 ? "No emotes available" : `No emotes match “${query.trim()}”`}
          </div>
        ) : (
          <div className="flex flex-col gap-3">
            {shown.map((category) => (
              <section key={category.name} aria-label={category.name}>
                <div className="mb-1 px-1 text-xs font-medium text-secondary">{category.name}</div>
                <div className="flex flex-wrap gap-1">
                  {category.emotes.map((emote) => (
                    <button
                      // A community section lists each name once, but the same image
                      // may serve two names.
                      key={`${emote.id}:${emote.name}`}
                      type="button"
                      title={emote.name}
                      onClick={() => onSelectEmote(emote)}
                      className="rounded p-1 hover:bg-border-grey"
                    >
                      <img src={emote.url} alt={emote.name} loading="lazy" className="h-7 w-7 object-contain" />
                    </button>
                  ))}
                </div>
              </section>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
