// The chat column of a stream tile: the channel's feed, an error strip and the
// in-step strip over the list, and the input bar with its emote picker. The list and
// its reading aids are `ChatView` (ChatView.tsx), which the shared chat column draws too.
import { useCallback, useEffect, useMemo, type ReactNode } from "react";
import { ChatInputBar, type ReplyTarget } from "./input/ChatInputBar";
import { ChatView } from "./ChatView";
import type { ChatLine } from "./feed/chatLine";
import type { RowMark } from "./list/rowElement";
import { sessionLineKey, type SessionChannel } from "./sharedColumn/sessionChat";
import { useSessionChat } from "./sharedColumn/useSessionChat";
import { chatFeeds } from "./feed/feedRegistry";
import { InStepBar } from "./inStep/InStepBar";
import { useChatFeed, type ChatFeed } from "./feed/useChatFeed";
import { useRecentMessages } from "./feed/useRecentMessages";

export interface ChatPanelProps {
  channel: string;
  broadcasterId: string;
  compact?: boolean;
  /**
   * The shared chat column shows this channel: the panel keeps its feed running
   * (and published) but draws nothing.
   */
  away?: boolean;
  /**
   * The panel shows its Shared Chat session's chat once: the session's tiles, this
   * one first, and what the strip's button does to give each its own chat back.
   */
  session?: { channels: readonly SessionChannel[]; onSeparate: () => void };
}

type Send = (text: string, reply?: ReplyTarget) => Promise<void>;

interface ViewParts {
  lines: readonly ChatLine[];
  send: Send;
  markOf?: (line: ChatLine) => RowMark | undefined;
  keyOf?: (line: ChatLine) => string;
  strip?: ReactNode;
}

export function ChatPanel({ channel, broadcasterId, compact = false, away = false, session }: ChatPanelProps) {
  const live = useChatFeed(broadcasterId);
  useRecentMessages(channel, broadcasterId, live.addHistory);
  const { messages, isConnected, error, sendMessage, clearMessages, modes } = live;
  const feed: ChatFeed = useMemo(
    () => ({ messages, isConnected, error, sendMessage, clearMessages, modes }),
    [messages, isConnected, error, sendMessage, clearMessages, modes],
  );
  useEffect(() => chatFeeds.publish(broadcasterId, feed), [broadcasterId, feed]);
  useEffect(() => () => chatFeeds.withdraw(broadcasterId, feed), [broadcasterId, feed]);
  const send = useCallback(
    (text: string, reply?: ReplyTarget) => (reply ? sendMessage(text, reply.messageId) : sendMessage(text)),
    [sendMessage],
  );
  if (away) return null;
  const view = ({ lines, send: onSend, markOf, keyOf, strip }: ViewParts) => (
    <ChatView
      lines={lines}
      isConnected={isConnected}
      compact={compact}
      label={`Chat of ${channel}`}
      markOf={markOf}
      keyOf={keyOf}
      top={
        <>
          {strip}
          {error && (
            <div className="bg-dark-red/50 px-3 py-2 text-xs text-pale-red" role="alert">
              {error}
            </div>
          )}
          <InStepBar channelId={broadcasterId} />
        </>
      }
      input={(ref, chatters) => (
        <ChatInputBar
          ref={ref}
          isConnected={isConnected}
          broadcasterId={broadcasterId}
          onSend={onSend}
          modes={modes}
          chatters={chatters}
        />
      )}
    />
  );
  if (session && session.channels.length >= 2)
    return <SessionChatView ownLines={messages} sendOwn={sendMessage} session={session} view={view} />;
  return view({ lines: messages, send });
}

function SessionChatView({
  ownLines,
  sendOwn,
  session,
  view,
}: {
  ownLines: readonly ChatLine[];
  sendOwn: ChatFeed["sendMessage"];
  session: NonNullable<ChatPanelProps["session"]>;
  view: (parts: ViewParts) => ReactNode;
}) {
  const { lines, markOf, feedOf } = useSessionChat(ownLines, session.channels);
  // A message goes to this tile's channel, and Shared Chat carries it to the others;
  // a reply goes to the channel of the message it answers.
  const send = useCallback<Send>(
    (text, reply) => {
      if (!reply) return sendOwn(text);
      const feed = feedOf(reply.broadcasterId);
      return feed ? feed.sendMessage(text, reply.messageId) : sendOwn(text, reply.messageId);
    },
    [sendOwn, feedOf],
  );
  const names = session.channels.map((c) => c.name).join(", ");
  const strip = (
    <div
      className="flex items-center gap-2 border-b border-border-grey bg-panel px-3 py-1 text-xs text-soft"
      data-testid="session-chat-strip"
    >
      <span className="min-w-0 flex-1 truncate" title={`Shared Chat of ${names}, each message once`}>
        Shared Chat · {names}
      </span>
      <button
        type="button"
        className="shrink-0 rounded px-1.5 py-0.5 font-medium text-secondary hover:bg-border-grey hover:text-white"
        onClick={session.onSeparate}
        title="Give each tile its own chat back"
      >
        Separate
      </button>
    </div>
  );
  return view({ lines, send, markOf, keyOf: sessionLineKey, strip });
}
