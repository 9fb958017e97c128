// Popup above a chat panel's input bar listing the user's emotes by category.
import { useTwitchEmotes, type Emote } from "./emoteCatalogue";

export interface EmotePickerProps {
  onSelectEmote: (emote: Emote) => void;
  onClose: () => void;
}

export function EmotePicker({ onSelectEmote, onClose }: EmotePickerProps) {
  const { categories, loading } = useTwitchEmotes();
  console.log("EmotePicker render - loading:", loading, "categories:", categories.length);

  return (
    <div
      className="absolute bottom-full left-0 right-0 mb-2 flex max-h-64 flex-col overflow-hidden rounded-lg border border-border-grey bg-panel shadow-xl"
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
        {loading ? (
          <div className="flex justify-center py-4" role="status" aria-label="Loading emotes">
            <div className="h-5 w-5 animate-spin rounded-full border-2 border-ring-purple border-t-transparent" />
          </div>
        ) : categories.length === 0 ? (
          <div className="py-4 text-center text-sm text-faint">No emotes available</div>
        ) : (
          <div className="flex flex-col gap-3">
            {categories.map((category) => (
              <section key={category.name} aria-label={category.name}>
                <div className="mb-1 px-1 text-xs font-medium text-secondary">{category.name}</div>
                <div className="flex flex-wrap gap-1">
                  {category.emotes.map((emote) => (
                    <button
                      key={emote.id}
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
