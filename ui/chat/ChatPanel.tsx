// The chat column of a stream tile: the channel's messages with automatic scrolling,
// an error strip, and the input bar with its emote picker.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { formatCount, formatUptime } from "../lib/format";
import { ChatMessageRow } from "./ChatMessageRow";
import { EmotePicker } from "./EmotePicker";
import type { Emote } from "./emoteCatalogue";
import { insertEmoteName, nextAtBottom } from "./panelRules";
import { useStreamInfo } from "./streamInfo";
import { useChatFeed } from "./useChatFeed";

export interface ChatPanelProps {
  channel: string;
  broadcasterId: string;
  compact?: boolean;
  hideHeader?: boolean;
}

/** The uptime text is refreshed this often once a start time is known. */
const UPTIME_REFRESH_MS = 60_000;

// Rows are measured once drawn; these first guesses only place rows not yet drawn.
const ESTIMATED_ROW_PX = 28;
const ESTIMATED_COMPACT_ROW_PX = 20;
/** Rows drawn beyond each edge of the visible part, so a short scroll shows no gap. */
const OVERSCAN_ROWS = 8;
/**
 * Size assumed before the list has been measured (and in engines that never lay
 * out, such as test DOMs), so the newest rows are drawn from the first frame.
 */
const INITIAL_LIST_RECT = { width: 320, height: 640 };

function useUptime(startedAt: string | null): string | null {
  const [uptime, setUptime] = useState<string | null>(null);
  useEffect(() => {
    if (startedAt === null) return;
    setUptime(formatUptime(startedAt));
    const handle = setInterval(() => setUptime(formatUptime(startedAt)), UPTIME_REFRESH_MS);
    return () => clearInterval(handle);
  }, [startedAt]);
  return uptime;
}

export function ChatPanel({ channel, broadcasterId, compact = false, hideHeader = false }: ChatPanelProps) {
  const { messages, isConnected, error, sendMessage } = useChatFeed(broadcasterId);
  const { viewerCount, startedAt } = useStreamInfo(broadcasterId);
  const uptime = useUptime(startedAt);

  const [input, setInput] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const [atBottom, setAtBottom] = useState(true);

  const listRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const atBottomRef = useRef(true);
  const lastScrollTop = useRef(0);

  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => (compact ? ESTIMATED_COMPACT_ROW_PX : ESTIMATED_ROW_PX),
    getItemKey: (index) => messages[index].id,
    overscan: OVERSCAN_ROWS,
    initialRect: INITIAL_LIST_RECT,
  });

  const scrollToEnd = useCallback(() => {
    const list = listRef.current;
    if (!list || !endRef.current) return;
    // The end marker is the list's last child, so scrolling the list to its end brings
    // the marker into view. Scrolling the list itself (rather than
    // endRef.scrollIntoView) leaves the tile and the page around the list where they are.
    const top = Math.max(0, list.scrollHeight - list.clientHeight);
    if (typeof list.scrollTo === "function") list.scrollTo({ top, behavior: "smooth" });
    else list.scrollTop = top;
  }, []);

  useLayoutEffect(() => {
    if (atBottom) scrollToEnd();
  }, [messages, atBottom, scrollToEnd]);

  const onScroll = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const metrics = { scrollHeight: list.scrollHeight, scrollTop: list.scrollTop, clientHeight: list.clientHeight };
    const next = nextAtBottom(atBottomRef.current, lastScrollTop.current, metrics);
    lastScrollTop.current = list.scrollTop;
    atBottomRef.current = next;
    setAtBottom(next);
  }, []);

  const jumpToBottom = () => {
    atBottomRef.current = true;
    setAtBottom(true);
    scrollToEnd();
  };

  const onSelectEmote = (emote: Emote) => {
    setInput((current) => insertEmoteName(current, emote.name));
    inputRef.current?.focus();
  };

  const canSend = isConnected && input.trim().length > 0;

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (input.trim().length === 0) return;
    await sendMessage(input);
    setInput("");
    setPickerOpen(false);
  };

  const textSize = compact ? "text-xs" : "text-sm";
  const rows = virtualizer.getVirtualItems();

  return (
    <div className="relative flex h-full min-h-0 flex-col bg-page">
      {!hideHeader && (
        <div className="flex items-center justify-between gap-2 border-b border-border-grey bg-panel px-3 py-2">
          <div className="flex min-w-0 items-center gap-2">
            <span className="truncate text-xs font-semibold text-white">{channel}</span>
            {uptime !== null && <span className="text-xs text-secondary">{uptime}</span>}
          </div>
          <div className="flex shrink-0 items-center gap-2">
            {viewerCount !== null && (
              <span className="text-xs font-medium text-live">{formatCount(viewerCount)}</span>
            )}
            {isConnected ? (
              <span className="h-2 w-2 rounded-full bg-connected" title="Connected" data-testid="connection-dot" />
            ) : (
              <span
                className="h-2 w-2 animate-pulse rounded-full bg-connecting"
                title="Connecting..."
                data-testid="connection-dot"
              />
            )}
          </div>
        </div>
      )}

      {error && <div className="bg-dark-red/50 px-3 py-2 text-xs text-pale-red" role="alert">{error}</div>}

      <div
        ref={listRef}
        onScroll={onScroll}
        className={`min-h-0 flex-1 overflow-y-auto ${textSize}`}
        data-testid="chat-list"
      >
        {messages.length === 0 && isConnected && (
          <div className="flex h-full items-center justify-center text-faint">Waiting for messages...</div>
        )}
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {rows.map((row) => (
            <div
              key={row.key}
              data-index={row.index}
              ref={virtualizer.measureElement}
              className="absolute left-0 top-0 w-full"
              style={{ transform: `translateY(${row.start}px)` }}
            >
              <ChatMessageRow msg={messages[row.index]} compact={compact} />
            </div>
          ))}
        </div>
        <div ref={endRef} />
      </div>

      {!atBottom && messages.length > 0 && (
        <button
          type="button"
          onClick={jumpToBottom}
          className="absolute bottom-16 left-1/2 -translate-x-1/2 rounded-full bg-accent px-3 py-1 text-xs text-white shadow-lg hover:bg-ring-purple"
        >
          Scroll to bottom
        </button>
      )}

      <form onSubmit={onSubmit} className="relative border-t border-border-grey bg-panel p-2">
        {pickerOpen && <EmotePicker onSelectEmote={onSelectEmote} onClose={() => setPickerOpen(false)} />}
        <div className="flex items-center gap-1">
          <input
            ref={inputRef}
            type="text"
            value={input}
            onChange={(event) => setInput(event.target.value)}
            placeholder="Message"
            disabled={!isConnected}
            className="min-w-0 flex-1 rounded bg-border-grey px-2 py-1.5 text-xs text-white placeholder:text-faint focus:outline-none focus:ring-2 focus:ring-ring-purple disabled:opacity-50"
          />
          <button
            type="button"
            title="Emotes"
            aria-label="Emotes"
            aria-pressed={pickerOpen}
            disabled={!isConnected}
            onClick={() => setPickerOpen((open) => !open)}
            className={`rounded p-1.5 disabled:opacity-50 ${
              pickerOpen ? "bg-accent text-white" : "bg-border-grey text-secondary hover:bg-dim hover:text-white"
            }`}
          >
            <svg className="h-4 w-4" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
              <circle cx="12" cy="12" r="9" />
              <path strokeLinecap="round" d="M8.5 14.5a4.5 4.5 0 0 0 7 0" />
              <circle cx="9" cy="10" r="0.75" fill="currentColor" />
              <circle cx="15" cy="10" r="0.75" fill="currentColor" />
            </svg>
          </button>
          <button
            type="submit"
            title="Send"
            aria-label="Send"
            disabled={!canSend}
            className="rounded bg-accent p-1.5 text-white hover:bg-ring-purple disabled:cursor-not-allowed disabled:opacity-50"
          >
            <svg className="h-4 w-4" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
              <path d="M2.01 21 23 12 2.01 3 2 10l15 2-15 2z" />
            </svg>
          </button>
        </div>
      </form>
    </div>
  );
}
