// Binds one chat view to one channel on the page's shared EventSub client.
import { useCallback, useEffect, useRef, useState } from "react";
import { useAuth } from "../session/AuthProvider";
import { EventSubChatClient, type MessageListener } from "./EventSubChatClient";
import type { ChatMessage } from "./eventSubFrames";
import { chatFrames } from "./chatFrames";
import { appendMessage } from "./messageWindow";

/** The operations of the shared client that a feed calls. */
export type ChatFeedClient = Pick<
  EventSubChatClient,
  "setCredentials" | "subscribe" | "unsubscribe" | "onConnectionChange" | "onError" | "sendMessage"
>;

export interface ChatFeed {
  messages: readonly ChatMessage[];
  isConnected: boolean;
  error: string | null;
  sendMessage: (text: string) => Promise<void>;
  clearMessages: () => void;
}

const EMPTY: readonly ChatMessage[] = [];

export function useChatFeed(
  broadcasterId: string | null | undefined,
  client: ChatFeedClient = EventSubChatClient.getInstance(),
): ChatFeed {
  const { accessToken, user } = useAuth();
  const userId = user?.id ?? null;
  const signedIn = accessToken !== null && userId !== null;
  const [messages, setMessages] = useState<readonly ChatMessage[]>(EMPTY);
  const [isConnected, setIsConnected] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // The list as of the latest delivery; `messages` catches up when the page's chat
  // schedule gives this feed its turn (see chatFrames.ts).
  const latest = useRef<readonly ChatMessage[]>(EMPTY);
  // This feed's identity in the schedule.
  const turn = useRef({});

  const replaceMessages = useCallback((list: readonly ChatMessage[]) => {
    chatFrames.cancel(turn.current);
    latest.current = list;
    setMessages(list);
  }, []);

  // Credentials first: React runs effects in declaration order, so the client holds
  // the current token when the binding below subscribes.
  useEffect(() => {
    if (accessToken && userId) client.setCredentials(accessToken, userId);
  }, [accessToken, userId, client]);

  // A refreshed token is not a reason to subscribe again: the binding lives as long
  // as the channel, the user and the sign-in, so the feed keeps its messages and the
  // channel keeps its subscription while the token underneath is renewed.
  useEffect(() => {
    if (!broadcasterId || !signedIn) return;
    replaceMessages(EMPTY);
    const listener: MessageListener = (message) => {
      const next = appendMessage(latest.current, message);
      if (next === latest.current) return;
      latest.current = next;
      chatFrames.request(turn.current, () => setMessages(latest.current));
    };
    void client.subscribe(broadcasterId, listener);
    return () => {
      client.unsubscribe(broadcasterId, listener);
    };
  }, [broadcasterId, signedIn, userId, client, replaceMessages]);

  useEffect(() => client.onConnectionChange(setIsConnected), [client]);
  useEffect(() => client.onError(setError), [client]);

  // A turn that is still due when the feed goes away must not touch its state.
  useEffect(() => {
    const panel = turn.current;
    return () => chatFrames.cancel(panel);
  }, []);

  const sendMessage = useCallback(
    async (text: string) => {
      if (!broadcasterId) return;
      try {
        await client.sendMessage(broadcasterId, text);
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
        setError(message.length > 0 ? message : "Failed to send message");
      }
    },
    [broadcasterId, client],
  );

  const clearMessages = useCallback(() => replaceMessages(EMPTY), [replaceMessages]);

  return { messages, isConnected, error, sendMessage, clearMessages };
}
