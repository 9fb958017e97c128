// The chat column of a stream tile: the channel's messages with automatic scrolling,
// an error strip, and the input bar with its emote picker.
import { useCallback, useEffect, useRef, useState } from "react";
import { formatUptime } from "../lib/format";
import { ChatHeader } from "./ChatHeader";
import { ChatInputBar } from "./ChatInputBar";
import { ChatMessageRow } from "./ChatMessageRow";
import { InStepBar } from "./InStepBar";
import { AnimateEmotes, useEmoteAnimation } from "./emoteAnimation";
import { useStreamInfo } from "./streamInfo";
import { useChatFeed } from "./useChatFeed";
import { useFollowEnd } from "./useFollowEnd";
import { useRowWindow } from "./useRowWindow";

export interface ChatPanelProps {
  channel: string;
  broadcasterId: string;
  compact?: boolean;
  hideHeader?: boolean;
}

/** The uptime text is refreshed this often once a start time is known. */
const UPTIME_REFRESH_MS = 60_000;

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
  const { messages, isConnected, error, sendMessage, modes } = useChatFeed(broadcasterId);
  const { viewerCount, startedAt } = useStreamInfo(broadcasterId);
  const uptime = useUptime(startedAt);

  const listRef = useRef<HTMLDivElement>(null);
  const { animate } = useEmoteAnimation();
  const follow = useFollowEnd(listRef, messages);
  const rows = useRowWindow(listRef, messages, compact, follow.atBottom);
  const { onScroll: followOnScroll } = follow;
  const { onScroll: rowsOnScroll } = rows;
  const onScroll = useCallback(() => rowsOnScroll(followOnScroll()), [followOnScroll, rowsOnScroll]);

  return (
    <div className="relative flex h-full min-h-0 flex-col bg-page">
      {!hideHeader && <ChatHeader channel={channel} uptime={uptime} viewerCount={viewerCount} isConnected={isConnected} />}

      {error && (
        <div className="bg-dark-red/50 px-3 py-2 text-xs text-pale-red" role="alert">
          {error}
        </div>
      )}

      <InStepBar channelId={broadcasterId} />

      {/* Focusable, so that keys pressed after a click into the chat scroll this list
          and reach its handlers rather than the page's. */}
      <div
        ref={listRef}
        tabIndex={0}
        aria-label={`Chat of ${channel}`}
        onScroll={onScroll}
        onWheel={follow.onUserScrollIntent}
        onTouchStart={follow.onUserScrollIntent}
        onKeyDown={follow.onUserScrollIntent}
        onPointerDown={follow.onUserScrollIntent}
        className={`min-h-0 flex-1 overflow-y-auto [overflow-anchor:none] outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring-purple ${compact ? "text-xs" : "text-sm"}`}
        data-testid="chat-list"
      >
        {messages.length === 0 && isConnected && (
          <div className="flex h-full items-center justify-center text-faint">Waiting for messages...</div>
        )}
        <div data-row-spacer="" style={{ paddingTop: rows.padTop, paddingBottom: rows.padBottom }}>
          <AnimateEmotes value={animate}>
            {rows.drawn.map((msg) => (
              <ChatMessageRow key={msg.id} msg={msg} compact={compact} ref={rows.observeRow} />
            ))}
          </AnimateEmotes>
        </div>
        {/* The end marker: the list's last child, which following brings into view. */}
        <div />
      </div>

      {!follow.atBottom && messages.length > 0 && (
        <button
          type="button"
          onClick={follow.jumpToBottom}
          className="absolute bottom-16 left-1/2 -translate-x-1/2 rounded-full bg-accent px-3 py-1 text-xs text-white shadow-lg hover:bg-ring-purple"
        >
          Scroll to bottom
        </button>
      )}

      <ChatInputBar isConnected={isConnected} broadcasterId={broadcasterId} onSend={sendMessage} modes={modes} />
    </div>
  );
}
