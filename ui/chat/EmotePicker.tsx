// Popup above a chat panel's input bar listing the user's emotes by category, then
// the channel's community emotes, one section per service.
//
// It is drawn over the wall rather than within the tile's bounds: a chat column can
// be far narrower, and a tile far shorter, than a usable picker. Fixed positioning
// lets it out of the tile's clipping while it stays in the tile's tree, so it hides
// with its chat. It stays level with its input bar and inside the window.
import { useLayoutEffect, useMemo, useState, type CSSProperties, type RefObject } from "react";
import { SERVICE_LABELS } from "./communityEmotes";
import { pickerPosition } from "./pickerPosition";
import { type Emote, type EmoteCategory } from "./emoteCatalogue";
import { useTwitchEmotes } from "./useTwitchEmotes";
import { useChannelDecor } from "./useChannelDecor";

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

export function EmotePicker({ onSelectEmote, onClose, anchor, broadcasterId }: EmotePickerProps) {
  const { categories, loading } = useTwitchEmotes();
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
  const shown = loading ? community : [...categories, ...community];

  return (
    <div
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
      <div className="min-h-0 flex-1 overflow-y-auto p-2">
        {loading && (
          <div className="flex justify-center py-4" role="status" aria-label="Loading emotes">
            <div className="h-5 w-5 animate-spin rounded-full border-2 border-ring-purple border-t-transparent" />
          </div>
        )}
        {!loading && shown.length === 0 ? (
          <div className="py-4 text-center text-sm text-faint">No emotes available</div>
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
