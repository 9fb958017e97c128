// A header button with a small popover: the chat settings, which hold for every chat
// at once and are remembered (chatSettings.ts): the emotes drawn, and whether chat
// waits for each tile's picture (a tile's own toggle can differ until this is used again).
import { historySource } from "../../lib/settings";
import { useEffect, useId, useRef, useState } from "react";
import { EMOTE_SERVICES, SERVICE_LABELS } from "../decorations/communityEmotes";
import { type ChatSettingsStore } from "./chatSettings";
import { useChatSettings } from "./useChatSettings";
import { formatHighlightWords } from "../readingAids/highlightWords";
import { useEmoteAnimation } from "../decorations/useEmoteAnimation";
import { inStepChoices } from "../inStep/inStepChoice";

function GearIcon() {
  return (
    <svg viewBox="0 0 24 24" className="h-5 w-5" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
      <path
        strokeLinecap="round"
        strokeLinejoin="round"
        d="M10.3 4.3c.4-1.7 2.9-1.7 3.4 0a1.7 1.7 0 0 0 2.6 1.1c1.5-.9 3.3.8 2.4 2.4a1.7 1.7 0 0 0 1 2.5c1.8.5 1.8 2.9 0 3.4a1.7 1.7 0 0 0-1 2.6c.9 1.5-.9 3.3-2.4 2.4a1.7 1.7 0 0 0-2.6 1c-.5 1.8-2.9 1.8-3.4 0a1.7 1.7 0 0 0-2.5-1c-1.6.9-3.3-.9-2.4-2.4a1.7 1.7 0 0 0-1.1-2.6c-1.7-.5-1.7-2.9 0-3.4a1.7 1.7 0 0 0 1.1-2.5c-.9-1.6.8-3.3 2.4-2.4a1.7 1.7 0 0 0 2.5-1.1z"
      />
      <circle cx="12" cy="12" r="3" />
    </svg>
  );
}

/**
 * The highlight list as text. It is taken on Enter or when the field loses focus,
 * not on every key: each new list has every open chat prepare its messages again.
 */
function HighlightWordsField({ words, store }: { words: readonly string[]; store: ChatSettingsStore }) {
  const saved = formatHighlightWords(words);
  const [draft, setDraft] = useState(saved);
  // A list changed elsewhere (another window's storage is not watched; a test's store
  // is) shows as soon as the field is not being edited.
  const [editing, setEditing] = useState(false);
  const id = useId();
  // The menu closes (a press outside, Escape) without the field always losing focus
  // first: what was typed is kept then too.
  const pending = useRef<string | null>(null);
  pending.current = editing ? draft : null;
  useEffect(
    () => () => {
      if (pending.current !== null) store.setHighlightWords(pending.current);
    },
    [store],
  );
  return (
    <div className="px-1 py-1.5">
      <label htmlFor={id} className="block text-sm text-white">
        Highlight words
      </label>
      <input
        id={id}
        type="text"
        value={editing ? draft : saved}
        placeholder="e.g. giveaway, good game"
        onFocus={() => {
          setDraft(saved);
          setEditing(true);
        }}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={() => {
          setEditing(false);
          store.setHighlightWords(draft);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") store.setHighlightWords(draft);
        }}
        className="mt-1 w-full rounded bg-border-grey px-2 py-1 text-xs text-white placeholder:text-faint focus:ring-2 focus:ring-ring-purple focus:outline-none"
      />
      <p className="mt-1 text-xs text-secondary">Comma-separated; whole words, any case.</p>
    </div>
  );
}

export function ChatSettingsMenu() {
  const [settings, store] = useChatSettings();
  const animation = useEmoteAnimation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const panelId = useId();

  // Closes on a press outside the menu or on Escape, as popovers do.
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        title="Chat settings"
        aria-label="Chat settings"
        aria-expanded={open}
        aria-controls={panelId}
        onClick={() => setOpen((value) => !value)}
        className={`rounded p-2 transition-colors ${
          open ? "bg-accent text-white" : "text-secondary hover:bg-border-grey hover:text-white"
        }`}
      >
        <GearIcon />
      </button>
      {open && (
        <div
          id={panelId}
          role="group"
          aria-label="Chat settings"
          className="absolute top-full right-0 z-50 mt-2 w-56 rounded-lg border border-border-grey bg-panel p-2 shadow-xl"
        >
          <div className="px-1 pb-1 text-xs font-medium text-secondary">Emotes in chat</div>
          {EMOTE_SERVICES.map((service) => (
            <label
              key={service}
              className="flex cursor-pointer items-center gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey"
            >
              <input
                type="checkbox"
                checked={settings.services[service]}
                onChange={(event) => store.setService(service, event.target.checked)}
                className="h-4 w-4 accent-accent"
              />
              {SERVICE_LABELS[service]} emotes
            </label>
          ))}
          <label className="flex cursor-pointer items-center gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey">
            <input
              type="checkbox"
              checked={settings.showUnlistedSevenTv}
              disabled={!settings.services.seventv}
              onChange={(event) => store.update({ showUnlistedSevenTv: event.target.checked })}
              className="h-4 w-4 accent-accent"
            />
            Show unlisted 7TV emotes
          </label>
          <label className="flex cursor-pointer items-center gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey">
            <input
              type="checkbox"
              checked={settings.liveEmoteUpdates}
              disabled={!settings.services.seventv}
              onChange={(event) => store.update({ liveEmoteUpdates: event.target.checked })}
              className="h-4 w-4 accent-accent"
            />
            Live emote updates
          </label>
          <label className="flex cursor-pointer items-center gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey">
            <input
              type="checkbox"
              checked={animation.animate}
              onChange={(event) => store.update({ animateEmotes: event.target.checked })}
              className="h-4 w-4 accent-accent"
            />
            Animate emotes
          </label>
          {animation.chosenByProgram && animation.path === "software" && (
            <p className="px-1 pb-1 text-xs text-secondary">Off by default: this computer draws without a GPU.</p>
          )}
          <div role="group" aria-label="Reading chat" className="mt-1 border-t border-border-grey pt-1">
            <div className="px-1 pb-1 text-xs font-medium text-secondary">Reading chat</div>
            <label className="flex cursor-pointer items-center gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey">
              <input
                type="checkbox"
                checked={settings.showTimestamps}
                onChange={(event) => store.update({ showTimestamps: event.target.checked })}
                className="h-4 w-4 accent-accent"
              />
              Show timestamps
            </label>
            <label
              className="flex cursor-pointer items-center gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey"
              title={`Earlier messages come from ${historySource}: Twitch keeps none to ask for`}
            >
              <input
                type="checkbox"
                checked={settings.loadRecentMessages}
                onChange={(event) => store.update({ loadRecentMessages: event.target.checked })}
                className="h-4 w-4 accent-accent"
              />
              Load recent messages
            </label>
            <HighlightWordsField words={settings.highlightWords} store={store} />
          </div>
          <div className="mt-1 border-t border-border-grey px-1 pt-2 pb-1 text-xs font-medium text-secondary">Every tile</div>
          <label className="flex cursor-pointer items-center gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey">
            <input
              type="checkbox"
              checked={settings.inStep}
              onChange={(event) => inStepChoices().setEverywhere(event.target.checked)}
              className="h-4 w-4 accent-accent"
            />
            Chat in step with the picture
          </label>
          <p className="px-1 pb-1 text-xs text-secondary">Holds each message until the tile&apos;s video shows its moment.</p>
        </div>
      )}
    </div>
  );
}
