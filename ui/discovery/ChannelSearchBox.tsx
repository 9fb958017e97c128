// The header's channel search: a text field with a dropdown of live channels.
import { useEffect, useRef, useState, type ChangeEvent, type Ref } from "react";
import { startChannelDrag } from "../lib/channelDrag";
import type { Channel } from "../lib/types";
import { useStreams } from "../wall/StreamProvider";
import { useChannelSearch } from "./useChannelSearch";

function ResultRow({ channel, onChoose }: { channel: Channel; onChoose: (channel: Channel) => void }) {
  return (
    <button
      type="button"
      onClick={() => onChoose(channel)}
      // Dropped on a tile, the channel takes that tile's place.
      draggable
      onDragStart={(event) => startChannelDrag(event.dataTransfer, channel)}
      title="Click to add, or drag onto a tile to show it there instead"
      className="flex w-full items-center gap-3 px-3 py-2 text-left transition-colors hover:bg-border-grey"
    >
      <img src={channel.thumbnail_url} alt={channel.display_name} className="h-8 w-8 shrink-0 rounded-full" />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate font-medium text-white">{channel.display_name}</span>
          {channel.is_live && <span className="shrink-0 rounded bg-alert px-1.5 py-0.5 text-xs text-white">LIVE</span>}
        </div>
        {channel.game_name !== "" && <p className="truncate text-sm text-secondary">{channel.game_name}</p>}
      </div>
    </button>
  );
}

/** `inputRef` reaches the text field, so a keyboard shortcut can put the focus there. */
export function ChannelSearchBox({ inputRef }: { inputRef?: Ref<HTMLInputElement> } = {}) {
  const { results, isLoading, search, clearResults } = useChannelSearch();
  const { addStream, isAtMaxCapacity } = useStreams();
  const [text, setText] = useState("");
  const [isOpen, setIsOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) setIsOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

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
  };

  const showDropdown = isOpen && (text !== "" || isLoading);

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
        disabled={isAtMaxCapacity}
        placeholder={isAtMaxCapacity ? "Max 9 streams" : "Add channel..."}
        aria-label="Search channels"
        className="w-full rounded-lg border border-border-grey bg-panel px-3 py-2 text-white placeholder:text-faint focus:border-ring-purple focus:outline-none disabled:cursor-not-allowed disabled:opacity-50"
      />
      {showDropdown && (
        <div
          data-testid="search-dropdown"
          className="absolute top-full left-0 z-50 mt-1 w-[max(100%,16rem)] overflow-hidden rounded-lg border border-border-grey bg-panel shadow-lg"
        >
          {isLoading ? (
            <div className="px-3 py-2 text-secondary">Searching...</div>
          ) : results.length > 0 ? (
            results.map((channel, index) => <ResultRow key={`${channel.id}:${index}`} channel={channel} onChoose={choose} />)
          ) : (
            <div className="px-3 py-2 text-secondary">No channels found</div>
          )}
        </div>
      )}
    </div>
  );
}
