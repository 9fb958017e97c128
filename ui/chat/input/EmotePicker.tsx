// Popup above a chat panel's input bar listing the user's emotes by category, then
// the channel's community emotes, one section per service, with a search field; only
// the rows near view are drawn (emoteGrid.ts).
//
// It is drawn over the wall rather than within the tile's bounds: a chat column can
// be far narrower, and a tile far shorter, than a usable picker. Fixed positioning
// lets it out of the tile's clipping while it stays in the tile's tree, so it hides
// with its chat. It stays level with its input bar and inside the window.
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type RefObject,
} from "react";
import { useElementSize } from "../../lib/useElementSize";
import { SERVICE_LABELS } from "../decorations/communityEmotes";
import {
  CELL_GAP_PX,
  CELL_PX,
  HEADER_PX,
  MAX_QUERY_LENGTH,
  filterCategories,
  gridColumns,
  layOutGrid,
  visibleSections,
  type GridCategory,
} from "./emoteGrid";
import { type Emote, type EmoteCategory } from "../decorations/emoteCatalogue";
import { MAX_HEIGHT_PX, MIN_WIDTH_PX, pickerPosition } from "./pickerPosition";
import { useTwitchEmotes } from "../decorations/useTwitchEmotes";
import { useChannelDecor } from "../decorations/useChannelDecor";

export interface EmotePickerProps {
  onSelectEmote: (emote: Emote) => void;
  onClose: () => void;
  /** The input bar the picker belongs to; without one it is drawn in place. */
  anchor?: RefObject<HTMLElement | null>;
  /** The panel's channel, whose community emotes (and the globals) follow the Twitch ones. */
  broadcasterId?: string;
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

/** Width and height assumed before the grid is measured (and in engines that do not lay out). */
const UNMEASURED_GRID = { width: MIN_WIDTH_PX - 16, height: MAX_HEIGHT_PX };

export function EmotePicker({ onSelectEmote, onClose, anchor, broadcasterId }: EmotePickerProps) {
  const { categories, loading } = useTwitchEmotes(undefined, broadcasterId ?? null);
  const anchored = useAnchoredStyle(anchor);
  console.log("EmotePicker render - loading:", loading, "categories:", categories.length);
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
  const shown = useMemo(() => (loading ? community : [...categories, ...community]), [loading, categories, community]);

  const [query, setQuery] = useState("");
  const matching = useMemo(() => filterCategories(shown, query), [shown, query]);

  // Escape closes the picker from its own search field and from the input bar it
  // belongs to, not from elsewhere on the wall (another panel, a dialog), and goes no
  // further: the wall's own Escape (leaving the full tile) is not also taken.
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const focused = document.activeElement;
      if (!root.current?.contains(focused) && !anchor?.current?.contains(focused)) return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [anchor, onClose]);

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    const first = matching[0]?.emotes[0];
    if (first) onSelectEmote(first);
  };

  return (
    <div
      ref={root}
      className={`flex flex-col overflow-hidden rounded-lg border border-border-grey bg-panel shadow-xl ${
        anchored ? "z-50" : "absolute bottom-full left-0 right-0 mb-2 max-h-64"
      }`}
      style={anchored ?? undefined}
      role="dialog"
      aria-label="Emotes"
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
      <div className="px-2 pt-2">
        <input
          type="search"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onSearchKey}
          // The picker opens to be searched: the field takes the focus at once.
          autoFocus
          maxLength={MAX_QUERY_LENGTH}
          placeholder="Search emotes"
          aria-label="Search emotes"
          className="w-full rounded bg-border-grey px-2 py-1 text-xs text-white placeholder:text-faint focus:outline-none focus:ring-2 focus:ring-ring-purple"
        />
      </div>
      {loading && (
        <div className="flex justify-center py-4" role="status" aria-label="Loading emotes">
          <div className="h-5 w-5 animate-spin rounded-full border-2 border-ring-purple border-t-transparent" />
        </div>
      )}
      {!loading && shown.length === 0 ? (
        <div className="py-4 text-center text-sm text-faint">No emotes available</div>
      ) : matching.length === 0 && query.trim().length > 0 ? (
        <div className="py-4 text-center text-sm text-faint">No emotes match</div>
      ) : (
        <EmoteGrid categories={matching} onSelectEmote={onSelectEmote} />
      )}
    </div>
  );
}

/**
 * The categories as a scrolling grid that draws only the rows near view: each
 * section keeps its full height, and only its rows in or near view have buttons.
 */
function EmoteGrid({
  categories,
  onSelectEmote,
}: {
  categories: readonly GridCategory<Emote>[];
  onSelectEmote: (emote: Emote) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const size = useElementSize(scroller);
  const [scrollTop, setScrollTop] = useState(0);
  const grid = size && size.width > 0 ? size : UNMEASURED_GRID;
  const layout = useMemo(() => layOutGrid(categories, gridColumns(grid.width)), [categories, grid.width]);
  const drawn = visibleSections(layout, scrollTop, grid.height);
  // A new search starts at the top of what it found.
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    setScrollTop(0);
  }, [categories]);
  const pitch = CELL_PX + CELL_GAP_PX;

  return (
    <div
      ref={scroller}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
      className="min-h-0 flex-1 overflow-y-auto p-2"
      data-testid="emote-grid"
    >
      <div className="relative" style={{ height: layout.height }}>
        {drawn.map((section) => (
          <section
            key={section.category.name}
            aria-label={section.category.name}
            className="absolute left-0 right-0"
            style={{ top: section.top, height: section.height }}
          >
            <div className="mb-1 px-1 text-xs font-medium text-secondary">{section.category.name}</div>
            {section.category.emotes
              .slice(section.firstRow * layout.columns, section.endRow * layout.columns)
              .map((emote, index) => {
                const at = section.firstRow * layout.columns + index;
                const row = Math.floor(at / layout.columns);
                const column = at % layout.columns;
                return (
                  <button
                    // A community section lists each name once, but the same image
                    // may serve two names.
                    key={`${emote.id}:${emote.name}`}
                    type="button"
                    title={emote.name}
                    onClick={() => onSelectEmote(emote)}
                    className="absolute rounded p-1 hover:bg-border-grey"
                    style={{ top: HEADER_PX + row * pitch, left: column * pitch, width: CELL_PX, height: CELL_PX }}
                  >
                    <img src={emote.url} alt={emote.name} loading="lazy" decoding="async" className="h-7 w-7 object-contain" />
                  </button>
                );
              })}
          </section>
        ))}
      </div>
    </div>
  );
}
