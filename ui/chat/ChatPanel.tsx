// The chat column of a stream tile: the channel's feed, an error strip and the
// in-step strip over the list, and the input bar with its emote picker. The list and
// its reading aids are `ChatView` (ChatView.tsx), which the shared chat column draws too.
import { useEffect, useMemo } from "react";
import { ChatInputBar } from "./ChatInputBar";
import { ChatView } from "./ChatView";
import { chatFeeds } from "./feedRegistry";
import { InStepBar } from "./InStepBar";
import { useChatFeed, type ChatFeed } from "./useChatFeed";

export interface ChatPanelProps {
  channel: string;
  broadcasterId: string;
  compact?: boolean;
  /**
   * The shared chat column shows this channel: the panel keeps its feed running
   * (and published) but draws nothing.
   */
  away?: boolean;
}

export function ChatPanel({ channel, broadcasterId, compact = false, away = false }: ChatPanelProps) {
  const live = useChatFeed(broadcasterId);
  const { messages, isConnected, error, sendMessage, clearMessages, modes } = live;
  const feed: ChatFeed = useMemo(
    () => ({ messages, isConnected, error, sendMessage, clearMessages, modes }),
    [messages, isConnected, error, sendMessage, clearMessages, modes],
  );
  useEffect(() => chatFeeds.publish(broadcasterId, feed), [broadcasterId, feed]);
  useEffect(() => () => chatFeeds.withdraw(broadcasterId, feed), [broadcasterId, feed]);
  if (away) return null;
  return (
    <ChatView
      lines={messages}
      isConnected={isConnected}
      compact={compact}
      label={`Chat of ${channel}`}
      top={
        <>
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
          onSend={sendMessage}
          modes={modes}
          chatters={chatters}
        />
      )}
    />
  );
}
