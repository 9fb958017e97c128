// The header's channel search: a text field with a dropdown of live channels, used by
// pointer or keyboard: the arrows move through the results, Enter adds the
// highlighted one (or the channel whose login was typed whole), Escape closes.
import { useEffect, useId, useRef, useState, type ChangeEvent, type KeyboardEvent, type Ref } from "react";
import { startChannelDrag } from "../lib/channelDrag";
import { formatCount } from "../lib/format";
import type { Channel } from "../lib/types";
import { useStreams } from "../wall/StreamProvider";
import { typedLogin } from "./searchChannels";
import { useChannelSearch } from "./useChannelSearch";

/** Which row a key leaves highlighted among `count` rows (-1: none); null for a key the list does not take. */
export function highlightAfterKey(current: number, count: number, key: string): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return current < 0 || current >= count - 1 ? 0 : current + 1;
    case "ArrowUp":
      return current <= 0 ? count - 1 : current - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

function ResultRow({
  id,
  channel,
  viewers,
  highlighted,
  onChoose,
  onPoint,
}: {
  id: string;
  channel: Channel;
  viewers: number | undefined;
  highlighted: boolean;
  onChoose: (channel: Channel) => void;
  onPoint: () => void;
}) {
  const about = [channel.game_name, channel.title].filter((part) => part !== "").join(" · ");
  return (
    <button
      id={id}
      type="button"
      // The field keeps the keyboard; the rows are reached by the arrows, not by Tab.
      tabIndex={-1}
      onClick={() => onChoose(channel)}
      onMouseMove={onPoint}
      // Dropped on a tile, the channel takes that tile's place.
      draggable
      onDragStart={(event) => startChannelDrag(event.dataTransfer, channel)}
      title="Click or Enter to add, or drag onto a tile to show it there instead"
      aria-current={highlighted ? "true" : undefined}
      data-highlighted={highlighted ? "true" : undefined}
      className={`flex w-full items-center gap-3 px-3 py-2 text-left transition-colors hover:bg-border-grey ${
        highlighted ? "bg-border-grey ring-2 ring-ring-purple ring-inset" : ""
      }`}
    >
      <img src={channel.thumbnail_url} alt={channel.display_name} className="h-8 w-8 shrink-0 rounded-full" />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate font-medium text-white">{channel.display_name}</span>
          {channel.is_live && <span className="shrink-0 rounded bg-alert px-1.5 py-0.5 text-xs text-white">LIVE</span>}
          {viewers !== undefined && (
            <span className="ml-auto shrink-0 text-xs font-medium text-live" data-testid="result-viewers">
              {formatCount(viewers)} viewers
            </span>
          )}
        </div>
        {about !== "" && (
          <p className="truncate text-sm text-secondary" title={about}>
            {about}
          </p>
        )}
      </div>
    </button>
  );
}

/** `inputRef` reaches the text field, so a keyboard shortcut can put the focus there. */
export function ChannelSearchBox({ inputRef }: { inputRef?: Ref<HTMLInputElement> } = {}) {
  const { results, viewerCounts, isLoading, search, searchNow, clearResults } = useChannelSearch();
  const { addStream, isAtMaxCapacity } = useStreams();
  const [text, setText] = useState("");
  const [isOpen, setIsOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const box = useRef<HTMLDivElement>(null);
  const listId = useId();

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) setIsOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

  // New results: the exact login, ranked first, is the one Enter takes; otherwise
  // nothing is highlighted until the arrows say.
  const [seenResults, setSeenResults] = useState(results);
  if (seenResults !== results) {
    setSeenResults(results);
    const login = typedLogin(text);
    setHighlight(login !== null && results[0]?.broadcaster_login.toLowerCase() === login ? 0 : -1);
  }

  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    const value = event.target.value;
    setText(value);
    search(value);
    setIsOpen(true);
  };

  // The field empties whether or not the stream set takes the channel: a refused
  // duplicate or a tenth stream is reported by the stream set itself.
  const choose = (channel: Channel) => {
    addStream(channel);
    setText("");
    clearResults();
    setIsOpen(false);
    setHighlight(-1);
  };

  const chooseTyped = async () => {
    const login = typedLogin(text);
    if (login === null) return;
    const exact = (list: readonly Channel[]) => list.find((c) => c.broadcaster_login.toLowerCase() === login);
    // Enter may come before the pause that sends the search: ask now.
    const found = exact(results) ?? exact((await searchNow(text)) ?? []);
    if (found) choose(found);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      if (isOpen) {
        event.preventDefault();
        setIsOpen(false);
        setHighlight(-1);
      } else {
        event.currentTarget.blur();
      }
      return;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      const row = isOpen && !isLoading ? results[highlight] : undefined;
      if (row) choose(row);
      else void chooseTyped();
      return;
    }
    const next = highlightAfterKey(highlight, isLoading ? 0 : results.length, event.key);
    if (next === null || (!isOpen && event.key !== "ArrowDown")) return;
    event.preventDefault();
    setIsOpen(true);
    setHighlight(next);
  };

  const showDropdown = isOpen && (text !== "" || isLoading);
  const rowId = (index: number) => `${listId}-row-${index}`;

  return (
    // The header narrows the field on small windows (its container query), down to a
    // width that still shows its placeholder.
    <div ref={box} className="relative w-64 @max-[75rem]:w-48 @max-[60rem]:w-40">
      <input
        ref={inputRef}
        type="text"
        value={text}
        onChange={onChange}
        onFocus={() => setIsOpen(true)}
        onKeyDown={onKeyDown}
        disabled={isAtMaxCapacity}
        placeholder={isAtMaxCapacity ? "Max 9 streams" : "Add channel..."}
        aria-label="Search channels"
        aria-expanded={showDropdown}
        aria-controls={showDropdown ? listId : undefined}
        aria-activedescendant={showDropdown && highlight >= 0 ? rowId(highlight) : undefined}
        className="w-full rounded-lg border border-border-grey bg-panel px-3 py-2 text-white placeholder:text-faint focus:border-ring-purple focus:ring-2 focus:ring-ring-purple/60 focus:outline-none disabled:cursor-not-allowed disabled:opacity-50"
      />
      {showDropdown && (
        <div
          id={listId}
          data-testid="search-dropdown"
          className="absolute top-full left-0 z-50 mt-1 w-[max(100%,22rem)] overflow-hidden rounded-lg border border-border-grey bg-panel shadow-lg"
        >
          {isLoading ? (
            <div className="px-3 py-2 text-secondary">Searching...</div>
          ) : results.length > 0 ? (
            results.map((channel, index) => (
              <ResultRow
                key={`${channel.id}:${index}`}
                id={rowId(index)}
                channel={channel}
                viewers={viewerCounts.get(channel.id)}
                highlighted={index === highlight}
                onChoose={choose}
                onPoint={() => setHighlight(index)}
              />
            ))
          ) : (
            <div className="px-3 py-2 text-secondary">No channels found</div>
          )}
        </div>
      )}
    </div>
  );
}
