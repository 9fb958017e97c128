// Binds one chat view to one channel on the page's shared EventSub client.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAuth } from "../session/AuthProvider";
import { mentionTargetOf, prepareLine, type ChatLine } from "./chatLine";
import { helixFetch } from "../lib/helix";
import { firstHelixRecord, readJson } from "../lib/json";
import { applyChannelEvent } from "./channelEvents";
import { EventSubChatClient, type ChannelEventListener, type MessageListener } from "./EventSubChatClient";
import { NO_MODES, parseChatModes, type ChatModes } from "./eventSubFrames";
import { chatFrames } from "./chatFrames";
import { appendMessage } from "./messageWindow";
import { useChannelDecor, type DecorationSource } from "./useChannelDecor";
import { useChatSettings } from "./chatSettings";
import { highlightMatcher } from "./highlightWords";

/** The operations of the shared client that a feed calls. */
export type ChatFeedClient = Pick<
  EventSubChatClient,
  "setCredentials" | "subscribe" | "unsubscribe" | "onConnectionChange" | "onError" | "sendMessage"
>;

export interface ChatFeed {
  /** The messages, each prepared for drawing as it arrived. */
  messages: readonly ChatLine[];
  isConnected: boolean;
  error: string | null;
  sendMessage: (text: string) => Promise<void>;
  clearMessages: () => void;
  /** The chat's modes as they bind the signed-in user: none in the user's own channel. */
  modes: ChatModes;
}

/** The channel's chat modes as Helix reports them now; null when it cannot tell. */
export async function fetchChatModes(broadcasterId: string, token: string): Promise<ChatModes | null> {
  try {
    const response = await helixFetch("/helix/chat/settings", { query: { broadcaster_id: broadcasterId }, token });
    if (!response.ok) return null;
    return parseChatModes(firstHelixRecord(await readJson(response)));
  } catch (failure) {
    console.warn("Failed to fetch chat settings:", failure);
    return null;
  }
}

const EMPTY: readonly ChatLine[] = [];

export function useChatFeed(
  broadcasterId: string | null | undefined,
  client: ChatFeedClient = EventSubChatClient.getInstance(),
  decorations?: DecorationSource,
): ChatFeed {
  const { accessToken, user } = useAuth();
  const userId = user?.id ?? null;
  const signedIn = accessToken !== null && userId !== null;
  const [messages, setMessages] = useState<readonly ChatLine[]>(EMPTY);
  const [isConnected, setIsConnected] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [modes, setModes] = useState<ChatModes>(NO_MODES);

  // Badges and community emotes start loading with the binding below; messages that
  // arrive before they are loaded are drawn without them, and prepared again then.
  const decor = useChannelDecor(broadcasterId, accessToken, decorations);
  const userLogin = typeof user?.login === "string" ? user.login : undefined;
  const me = useMemo(() => (userId === null ? null : mentionTargetOf({ id: userId, login: userLogin })), [userId, userLogin]);
  const [{ highlightWords }] = useChatSettings();
  const highlight = useMemo(() => highlightMatcher(highlightWords), [highlightWords]);
  const preparation = useRef({ decor, me, highlight });
  // Read when the binding starts; a renewed token must not restart the binding.
  const accessTokenRef = useRef(accessToken);
  accessTokenRef.current = accessToken;

  // The list as of the latest delivery; `messages` catches up when the page's chat
  // schedule gives this feed its turn (see chatFrames.ts).
  const latest = useRef<readonly ChatLine[]>(EMPTY);
  // This feed's identity in the schedule.
  const turn = useRef({});

  const replaceMessages = useCallback((list: readonly ChatLine[]) => {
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
      // Matched once, here, as it arrives; the row only draws the parts.
      const { decor: current, me: target, highlight: words } = preparation.current;
      const next = appendMessage(latest.current, prepareLine(message, current, target, words));
      if (next === latest.current) return;
      latest.current = next;
      chatFrames.request(turn.current, () => setMessages(latest.current));
    };
    // A mode change heard on the socket is newer than whatever the settings request answers.
    let modesHeard = false;
    setModes(NO_MODES);
    const onEvent: ChannelEventListener = (event) => {
      if (event.kind === "modes") {
        modesHeard = true;
        setModes(event.modes);
        return;
      }
      const { decor: current, me: target } = preparation.current;
      const next = applyChannelEvent(latest.current, event, current, target);
      if (next === latest.current) return;
      latest.current = next;
      chatFrames.request(turn.current, () => setMessages(latest.current));
    };
    void client.subscribe(broadcasterId, listener, onEvent);
    let bound = true;
    if (accessTokenRef.current)
      void fetchChatModes(broadcasterId, accessTokenRef.current).then((found) => {
        if (bound && found && !modesHeard) setModes(found);
      });
    return () => {
      bound = false;
      client.unsubscribe(broadcasterId, listener);
    };
  }, [broadcasterId, signedIn, userId, client, replaceMessages]);

  // New badges or emotes for the channel, another service choice, another user or
  // other highlight words: the held messages are prepared again, once.
  useEffect(() => {
    const previous = preparation.current;
    if (previous.decor === decor && previous.me === me && previous.highlight === highlight) return;
    preparation.current = { decor, me, highlight };
    if (latest.current.length > 0) replaceMessages(latest.current.map((line) => prepareLine(line, decor, me, highlight)));
  }, [decor, me, highlight, replaceMessages]);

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

  // Modes bind viewers; the broadcaster's own chat lets them talk whatever is set.
  const ownChannel = userId !== null && userId === broadcasterId;
  return { messages, isConnected, error, sendMessage, clearMessages, modes: ownChannel ? NO_MODES : modes };
}
