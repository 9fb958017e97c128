// A list of chat lines with everything a reader needs, drawn by a tile's chat panel
// and by the shared chat column: the row window, following the newest, pause on
// hover, the user card of a clicked name, and the input bar the caller gives it.
import { useCallback, useRef, useState, type MouseEvent, type ReactNode, type Ref } from "react";
import type { ChatInputHandle } from "./input/ChatInputBar";
import { ChatRows, type RowMark } from "./list/ChatRows";
import type { ChatLine } from "./feed/chatLine";
import { useChatSettings } from "./settings/useChatSettings";
import { recentChatters } from "./input/completion";
import { AnimateEmotes, useEmoteAnimation } from "./decorations/useEmoteAnimation";
import { UserCard, type CardUser } from "./userCard/UserCard";
import { useFollowEnd } from "./list/useFollowEnd";
import { useHoverPause } from "./readingAids/useHoverPause";
import { useRowWindow } from "./list/useRowWindow";

export interface ChatViewProps {
  lines: readonly ChatLine[];
  isConnected: boolean;
  compact: boolean;
  /** The list's accessible name. */
  label: string;
  /** Drawn above the list: a header, error strips, the in-step strip. */
  top?: ReactNode;
  /** The input bar, given the handle the user card's "Mention" writes into and the recent speakers for Tab. */
  input: (ref: Ref<ChatInputHandle>, chatters: () => ReturnType<typeof recentChatters>) => ReactNode;
  /** A mark before each row: whose channel it came from (the shared column). */
  markOf?: (line: ChatLine) => RowMark | undefined;
  /** A key per row where ids alone may repeat (lines of several channels). */
  keyOf?: (line: ChatLine) => string;
}

/**
 * A list of chat lines with everything a reader needs: only the rows near view are
 * drawn, the newest followed unless the reader scrolled up or rests the pointer on
 * it ("Paused"), a user card for a clicked name, and the input bar below.
 */
export function ChatView({ lines: messages, isConnected, compact, label, top, input, markOf, keyOf }: ChatViewProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const inputBar = useRef<ChatInputHandle>(null);
  const { animate } = useEmoteAnimation();
  const [{ showTimestamps }] = useChatSettings();
  const [card, setCard] = useState<CardUser | null>(null);

  // The row window reads the scroll offset only while it does not follow the end; a
  // pause stops following, so the offset is taken in the same event, before the list
  // is drawn paused (see below).
  const syncRowView = useRef<() => void>(() => {});
  // An open card holds the list too: the user is reading it, wherever the pointer is.
  const pause = useHoverPause(
    messages,
    useCallback(() => syncRowView.current(), []),
    card !== null,
  );
  const held = pause.paused;
  const follow = useFollowEnd(listRef, messages, held);
  const following = follow.atBottom && !held;
  const rows = useRowWindow(listRef, messages, compact, following, follow.shifted);
  const { onScroll: followOnScroll } = follow;
  const { onScroll: rowsOnScroll } = rows;
  syncRowView.current = () => rowsOnScroll(false);
  const heldRef = useRef(held);
  heldRef.current = held;
  const onScroll = useCallback(() => rowsOnScroll(followOnScroll() && !heldRef.current), [followOnScroll, rowsOnScroll]);

  // Read by the input bar on Tab, so that new messages do not redraw it.
  const latest = useRef(messages);
  latest.current = messages;
  const chatters = useCallback(() => recentChatters(latest.current), []);

  // One handler for every sender name in the list (each is a button marked
  // data-user-card), so that rows carry none of their own.
  const onListClick = (event: MouseEvent<HTMLDivElement>) => {
    const replyButton = (event.target as Element).closest?.("[data-reply]");
    if (replyButton) {
      const replyId = replyButton.closest<HTMLElement>("[data-message-id]")?.dataset.messageId;
      const answered = replyId === undefined ? undefined : messages.find((m) => m.id === replyId);
      if (answered) reply(answered);
      return;
    }
    const name = (event.target as Element).closest?.("[data-user-card]");
    const id = name?.closest<HTMLElement>("[data-message-id]")?.dataset.messageId;
    const line = id === undefined ? undefined : messages.find((m) => m.id === id);
    const panel = panelRef.current;
    if (!name || !line || !panel) return;
    if (!held) syncRowView.current();
    const at = name.getBoundingClientRect();
    const top = panel.getBoundingClientRect().top;
    setCard({
      userId: line.userId,
      login: line.userName.toLowerCase(),
      displayName: line.userDisplayName,
      color: line.userColor,
      anchorTop: at.top - top,
      anchorBottom: at.bottom - top,
    });
  };
  const closeCard = useCallback(() => setCard(null), []);
  const mention = useCallback((name: string) => inputBar.current?.mention(name), []);
  const reply = useCallback(
    (line: ChatLine) =>
      inputBar.current?.replyTo({ messageId: line.id, broadcasterId: line.broadcasterId, userName: line.userDisplayName }),
    [],
  );

  return (
    <div ref={panelRef} className="relative flex h-full min-h-0 flex-col bg-page">
      {top}

      {/* Focusable, so that keys pressed after a click into the chat scroll this list
          and reach its handlers rather than the page's. Contained (its size never
          comes from its rows), so that new rows lay out and repaint the list alone
          and not its tile, which otherwise repaints whole (see ChatRows). */}
      <div
        ref={listRef}
        tabIndex={0}
        aria-label={label}
        onScroll={onScroll}
        onPointerEnter={pause.onPointerEnter}
        onPointerMove={pause.onPointerMove}
        onPointerLeave={pause.onPointerLeave}
        onClick={onListClick}
        className={`min-h-0 flex-1 overflow-y-auto [contain:strict] [overflow-anchor:none] outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring-purple ${compact ? "text-xs" : "text-sm"}`}
        data-testid="chat-list"
      >
        {messages.length === 0 && isConnected && (
          <div className="flex h-full items-center justify-center text-faint">Waiting for messages...</div>
        )}
        <ChatRows
          lines={rows.drawn}
          look={{ compact, timestamps: showTimestamps, animate }}
          padTop={rows.padTop}
          padBottom={rows.padBottom}
          markOf={markOf}
          keyOf={keyOf}
          observeRow={rows.observeRow}
        />
        {/* The end marker: the list's last child, which following brings into view. */}
        <div />
      </div>

      {/* At the list's head: at its foot it covered the newest line, the one being read.
          The pointer goes through it, so it never ends the hover it reports. */}
      {held && follow.atBottom && (
        <div
          className="pointer-events-none absolute top-2 left-1/2 -translate-x-1/2 rounded-full bg-panel/90 px-3 py-1 text-xs whitespace-nowrap text-soft shadow-lg"
          data-testid="chat-paused"
        >
          Paused{pause.arrived > 0 && ` · ${pause.arrived} new`}
        </div>
      )}

      {card !== null && (
        <AnimateEmotes value={animate}>
          <UserCard
            user={card}
            messages={messages}
            panelHeight={panelRef.current?.clientHeight ?? 0}
            compact={compact}
            onMention={mention}
            onReply={reply}
            onClose={closeCard}
          />
        </AnimateEmotes>
      )}

      {!follow.atBottom && messages.length > 0 && (
        <button
          type="button"
          onClick={(event) => {
            // The button sits over the list: the pointer left on it must not hold the list it asked to follow.
            pause.release(event.clientX, event.clientY);
            follow.jumpToBottom();
          }}
          className="absolute bottom-16 left-1/2 -translate-x-1/2 rounded-full bg-accent px-3 py-1 text-xs text-white shadow-lg hover:bg-ring-purple"
        >
          Scroll to bottom
        </button>
      )}

      {input(inputBar, chatters)}
    </div>
  );
}
