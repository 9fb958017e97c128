// The chat column of a stream tile: the channel's messages with automatic scrolling,
// an error strip, and the input bar with its emote picker.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { formatUptime } from "../lib/format";
import { ChatHeader } from "./ChatHeader";
import { ChatInputBar } from "./ChatInputBar";
import { ChatMessageRow } from "./ChatMessageRow";
import type { ChatMessage } from "./eventSubFrames";
import { followScroll, nextAtBottom } from "./panelRules";
import { rowWindow } from "./rowWindow";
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

// Rows are measured once drawn; these first guesses only stand in for rows never drawn.
const ESTIMATED_ROW_PX = 28;
const ESTIMATED_COMPACT_ROW_PX = 20;
/** Pixels of rows drawn beyond each edge of the visible part, so a short scroll shows no gap. */
const OVERSCAN_PX = 200;
/**
 * Height assumed before the list has been measured (and in engines that never lay
 * out, such as test DOMs), so the newest rows are drawn from the first frame.
 */
const INITIAL_LIST_HEIGHT = 640;
/**
 * Rows that fall off the top of a full feed leave their height behind as padding, so
 * the rows still held keep their place in the list and the browser does not repaint
 * them all on every message. Once that padding passes this height the list starts
 * again from zero, at a moment when it is following the end anyway.
 */
const REBASE_PX = 1_000_000;
/** Measured heights of rows that have left the feed are forgotten once this many pile up. */
const STALE_HEIGHTS_SLACK = 200;
/**
 * How long after the panel scrolls towards the end its scroll events count as its
 * own: long enough for a short smooth scroll to finish.
 */
const FOLLOW_CLAIM_MS = 400;
/** The same for the longer smooth scroll of a "Scroll to bottom" click; following waits for it. */
const JUMP_CLAIM_MS = 1000;
/** After wheel, touch, key or pointer input on the list, the panel does not scroll for this long. */
const USER_SCROLL_MS = 400;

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

  const [atBottom, setAtBottom] = useState(true);

  const listRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const atBottomRef = useRef(true);

  // Row heights by message id, written by the resize observer. Nine busy panels add
  // rows on every frame: a measurement is only kept here for the next redraw, never
  // a reason for one, and the observer hands over sizes the browser has already laid
  // out, so measuring forces no extra layout.
  const rowHeights = useRef(new Map<string, number>());
  const [viewHeight, setViewHeight] = useState(INITIAL_LIST_HEIGHT);
  // The scroll offset matters only away from the bottom (at the bottom the drawn rows
  // are pinned to the end), so the panel's own following never causes a redraw.
  const [viewTop, setViewTop] = useState(0);
  /** Height of the rows that have fallen off the top of the feed, and the list it was worked out for. */
  const dropped = useRef<{ list: readonly ChatMessage[]; px: number }>({ list: messages, px: 0 });
  const resizeObserver = useRef<ResizeObserver | null>(null);
  if (resizeObserver.current === null && typeof ResizeObserver !== "undefined") {
    resizeObserver.current = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const target = entry.target as HTMLElement;
        const id = target.dataset.messageId;
        const height = entry.borderBoxSize?.[0]?.blockSize ?? target.offsetHeight;
        if (id !== undefined) rowHeights.current.set(id, height);
        else if (entry.contentRect.height > 0) setViewHeight(entry.contentRect.height);
      }
    });
  }
  useEffect(() => {
    const observer = resizeObserver.current;
    const list = listRef.current;
    if (!observer || !list) return;
    observer.observe(list);
    // Rows stop being observed as they leave (see observeRow), so only the list is left.
    return () => observer.unobserve(list);
  }, []);
  const observeRow = useCallback((row: HTMLDivElement | null) => {
    const observer = resizeObserver.current;
    if (!row || !observer) return;
    observer.observe(row);
    return () => observer.unobserve(row);
  }, []);
  // Heights measured in the other density say nothing about this one.
  const measuredCompact = useRef(compact);
  if (measuredCompact.current !== compact) {
    measuredCompact.current = compact;
    rowHeights.current.clear();
  }

  // Scroll events until ownScrollUntil are taken as the panel's own scrolling towards
  // the end. Until holdUntil the panel does not start a new scroll: the user is
  // scrolling, or the smooth scroll of a "Scroll to bottom" click is under way.
  const ownScrollUntil = useRef(0);
  const holdUntil = useRef(0);

  /** Scrolls the list so that the end marker, its last child, is in view. */
  const scrollListToEnd = useCallback((mode: "smooth" | "instant", claimMs: number) => {
    const list = listRef.current;
    if (!list || !endRef.current) return;
    ownScrollUntil.current = performance.now() + claimMs;
    // Scrolling the list itself (rather than endRef.scrollIntoView) leaves the tile and
    // the page around the list where they are.
    const top = Math.max(0, list.scrollHeight - list.clientHeight);
    // "auto" is an instant jump here (the list sets no CSS scroll-behavior) and, unlike
    // "instant", every engine we run in knows it.
    if (typeof list.scrollTo === "function") list.scrollTo({ top, behavior: mode === "smooth" ? "smooth" : "auto" });
    else list.scrollTop = top;
  }, []);

  // A follow that falls into a hold is made up for when the hold ends, so a list left
  // at the bottom by the user catches up even if no further message arrives.
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const followEnd = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const wait = holdUntil.current - performance.now();
    if (wait > 0) {
      if (retryTimer.current === null) {
        retryTimer.current = setTimeout(() => {
          retryTimer.current = null;
          if (atBottomRef.current) followEndRef.current();
        }, wait);
      }
      return;
    }
    const behavior = followScroll(list.scrollHeight - list.clientHeight - list.scrollTop, list.clientHeight);
    if (behavior !== "none") scrollListToEnd(behavior, FOLLOW_CLAIM_MS);
  }, [scrollListToEnd]);
  const followEndRef = useRef(followEnd);
  followEndRef.current = followEnd;

  useEffect(
    () => () => {
      if (retryTimer.current !== null) clearTimeout(retryTimer.current);
    },
    [],
  );

  useLayoutEffect(() => {
    if (atBottom) followEnd();
  }, [messages, atBottom, followEnd]);

  // Away from the bottom the rows under the user stay where they are while older ones
  // fall off the feed; once every row in view has fallen off, the list shows the
  // oldest rows it still holds rather than empty space.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || atBottomRef.current) return;
    const oldest = dropped.current.px;
    if (oldest > 0 && list.scrollTop + list.clientHeight < oldest) list.scrollTop = oldest;
  }, [messages]);

  const onScroll = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const metrics = { scrollHeight: list.scrollHeight, scrollTop: list.scrollTop, clientHeight: list.clientHeight };
    const next = nextAtBottom(atBottomRef.current, performance.now() < ownScrollUntil.current, metrics);
    atBottomRef.current = next;
    setAtBottom(next);
    if (!next) setViewTop(list.scrollTop);
  }, []);

  // Wheel, touch, keys and the scroll bar are the user's: the scroll events they cause
  // are judged by the bottom rule alone, and the panel stops scrolling for a moment so
  // that it does not pull the list back under the user's hand.
  const onUserScrollIntent = useCallback(() => {
    ownScrollUntil.current = 0;
    holdUntil.current = performance.now() + USER_SCROLL_MS;
  }, []);

  const jumpToBottom = () => {
    atBottomRef.current = true;
    setAtBottom(true);
    holdUntil.current = performance.now() + JUMP_CLAIM_MS;
    scrollListToEnd("smooth", JUMP_CLAIM_MS);
  };

  const textSize = compact ? "text-xs" : "text-sm";
  const estimate = compact ? ESTIMATED_COMPACT_ROW_PX : ESTIMATED_ROW_PX;
  const heights = rowHeights.current;
  const gone = dropped.current;
  if (gone.list !== messages) {
    // Keyed by the list it was worked out for, so a second render of the same list
    // adds nothing.
    let px = gone.px;
    if (messages.length === 0 || gone.list.length === 0) px = 0;
    else if (messages[0].id !== gone.list[0].id) {
      const kept = gone.list.findIndex((m) => m.id === messages[0].id);
      if (kept < 0) px = 0;
      else for (let i = 0; i < kept; i++) px += heights.get(gone.list[i].id) ?? estimate;
    }
    if (atBottom && px > REBASE_PX) px = 0;
    dropped.current = { list: messages, px };
  }
  const droppedPx = dropped.current.px;
  if (heights.size > messages.length + STALE_HEIGHTS_SLACK) {
    const held = new Set(messages.map((m) => m.id));
    for (const id of heights.keys()) if (!held.has(id)) heights.delete(id);
  }
  // A list that follows new messages may be up to a screen behind the end while its
  // smooth scroll catches up, so at the bottom one more screen of rows is drawn.
  const drawn = rowWindow(
    messages.map((m) => heights.get(m.id) ?? estimate),
    { top: viewTop - droppedPx, height: viewHeight },
    atBottom ? viewHeight + OVERSCAN_PX : OVERSCAN_PX,
    atBottom,
  );

  return (
    <div className="relative flex h-full min-h-0 flex-col bg-page">
      {!hideHeader && (
        <ChatHeader channel={channel} uptime={uptime} viewerCount={viewerCount} isConnected={isConnected} />
      )}

      {error && <div className="bg-dark-red/50 px-3 py-2 text-xs text-pale-red" role="alert">{error}</div>}

      <div
        ref={listRef}
        onScroll={onScroll}
        onWheel={onUserScrollIntent}
        onTouchStart={onUserScrollIntent}
        onKeyDown={onUserScrollIntent}
        onPointerDown={onUserScrollIntent}
        className={`min-h-0 flex-1 overflow-y-auto [overflow-anchor:none] ${textSize}`}
        data-testid="chat-list"
      >
        {messages.length === 0 && isConnected && (
          <div className="flex h-full items-center justify-center text-faint">Waiting for messages...</div>
        )}
        <div style={{ paddingTop: droppedPx + drawn.before, paddingBottom: drawn.after }}>
          {messages.slice(drawn.first, drawn.end).map((msg) => (
            <ChatMessageRow key={msg.id} msg={msg} compact={compact} ref={observeRow} />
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

      <ChatInputBar isConnected={isConnected} onSend={sendMessage} />
    </div>
  );
}
