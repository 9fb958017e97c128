// Binds one chat view to one channel on the page's shared EventSub client.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useAuth } from "../../session/AuthProvider";
import { mentionTargetOf, prepareLine, type ChatLine } from "./chatLine";
import { helixFetch } from "../../lib/helix";
import { firstHelixRecord, readJson } from "../../lib/json";
import { playerLatencies, type PlayerLatencies } from "../../lib/playerLatency";
import { applyChannelEvent } from "./channelEvents";
import { EventSubChatClient, type ChannelEventListener, type MessageListener } from "../connection/EventSubChatClient";
import { NO_MODES, parseChatModes, type ChannelEvent, type ChatMessage, type ChatModes } from "../connection/eventSubFrames";
import { chatFrames } from "./chatFrames";
import { renderingPath } from "../decorations/emoteAnimation";
import { useInStep } from "../inStep/useInStep";
import { InStepGate } from "../inStep/inStepGate";
import { FeedLines } from "./messageWindow";
import { useChannelDecor, type DecorationSource } from "../decorations/useChannelDecor";
import { ChatDecorations } from "../decorations/chatDecorations";
import { applySourceModeration, copyReachedBy, sharedModeration } from "./sharedModeration";
import { SourceDecors } from "../decorations/sourceDecor";
import { historyNote, withHistory } from "./recentMessages";
import { useSharedSessionWatch } from "./useSharedSessionWatch";
import { useChatSettings } from "../settings/useChatSettings";
import { highlightMatcher } from "../readingAids/highlightWords";

/** The operations of the shared client that a feed calls. */
export type ChatFeedClient = Pick<
  EventSubChatClient,
  "setCredentials" | "subscribe" | "onConnectionChange" | "onError" | "sendMessage"
>;

export interface ChatFeed {
  /** The messages, each prepared for drawing as it arrived. */
  messages: readonly ChatLine[];
  isConnected: boolean;
  error: string | null;
  /** `replyParentId`: the message of this channel the text answers. */
  sendMessage: (text: string, replyParentId?: string) => Promise<void>;
  clearMessages: () => void;
  /** The chat's modes as they bind the signed-in user: none in the user's own channel. */
  modes: ChatModes;
  /** Puts the channel's earlier messages in front of the live ones, once per binding (recentMessages.ts). */
  addHistory?: (messages: readonly ChatMessage[], source: string) => void;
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

/** What waits for the picture while chat is in step: a message, or a notice row (a raid, a sub...). */
interface HeldItem {
  id: string;
  userId: string;
  message: ChatMessage;
  notice?: Extract<ChannelEvent, { kind: "notice" }>;
}

/** Where a feed reads its tile's latency and its in-step choice; tests hand in their own. */
export interface InStepSource {
  latencies?: PlayerLatencies;
  /** Overrides the page's choice for this channel. */
  enabled?: boolean;
}

let pathAsked = false;
/** The page's chat schedule learns once how the shell draws (see chatFrames.ts). */
function spaceOutOnCpu(): void {
  if (pathAsked) return;
  pathAsked = true;
  void renderingPath().then((path) => chatFrames.setDrawnOnCpu(path === "software"));
}

export function useChatFeed(
  broadcasterId: string | null | undefined,
  client: ChatFeedClient = EventSubChatClient.getInstance(),
  decorations?: DecorationSource,
  inStepSource: InStepSource = {},
): ChatFeed {
  useEffect(spaceOutOnCpu, []);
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
  // Shared Chat copies are drawn with their source channel's badges and emotes; a
  // source's decor that changes has its copies prepared again, as the own one does.
  const [sourcesChanged, setSourcesChanged] = useState(0);
  const [sources] = useState(
    () => new SourceDecors(decorations ?? ChatDecorations.getInstance(), () => setSourcesChanged((n) => n + 1)),
  );
  sources.setToken(accessToken);
  // Read when the binding starts; a renewed token must not restart the binding.
  const accessTokenRef = useRef(accessToken);
  accessTokenRef.current = accessToken;

  // The list as of the latest delivery; `messages` catches up when the page's chat
  // schedule gives this feed its turn (see chatFrames.ts).
  const [latest] = useState(() => new FeedLines<ChatLine>());
  // This feed's identity in the schedule.
  const turn = useRef({});
  // Drawn at once when the schedule asks, so that it can tell what the turn cost.
  const showLatest = useCallback(
    (now: boolean) => (now ? flushSync(() => setMessages(latest.lines)) : setMessages(latest.lines)),
    [latest],
  );

  // The one step that prepares a message and adds it to the list, for the socket's
  // listener and the in-step gate alike, so a held message is drawn as it would have
  // been at once (its highlight words included). It reads the current preparation, so
  // the gate, made once, may keep the first render's copy.
  const addMessage = useCallback(
    (message: ChatMessage): boolean => {
      const { decor: current, me: target, highlight: words } = preparation.current;
      return latest.add(prepareLine(message, sources.decorFor(message, current), target, words));
    },
    [latest, sources],
  );

  // Chat in step with the tile's picture: held here, shown when the picture gets there.
  const latencies = inStepSource.latencies ?? playerLatencies;
  const [chosenInStep] = useInStep(broadcasterId ?? "");
  const inStep = inStepSource.enabled ?? chosenInStep;
  const channelRef = useRef(broadcasterId);
  channelRef.current = broadcasterId;
  const gateRef = useRef<InStepGate<HeldItem> | null>(null);
  gateRef.current ??= new InStepGate<HeldItem>({
    latency: () => (channelRef.current ? latencies.current(channelRef.current) : null),
    show: (items) => {
      const { decor: current, me: target } = preparation.current;
      let changed = false;
      for (const item of items) {
        if (!item.notice) {
          changed = addMessage(item.message) || changed;
          continue;
        }
        const before = latest.lines;
        const after = applyChannelEvent(before, item.notice, current, target);
        if (after !== before) {
          latest.lines = after;
          changed = true;
        }
      }
      if (changed) chatFrames.request(turn.current, showLatest);
    },
  });

  const replaceMessages = useCallback(
    (list: readonly ChatLine[]) => {
      chatFrames.cancel(turn.current);
      latest.lines = list;
      setMessages(list);
    },
    [latest],
  );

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
    const gate = gateRef.current!;
    const listener: MessageListener = (message) => {
      // The user's own words show at once: they know what they said, and when.
      if (
        message.userId !== userId &&
        gate.offer({ id: message.id, userId: message.userId, message }, message.timestamp.getTime())
      )
        return;
      // Matched once, here, as it arrives; the row only draws the parts.
      if (!addMessage(message)) return;
      chatFrames.request(turn.current, showLatest);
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
      // Other channels of a Shared Chat session hold copies of this one's messages.
      if (event.kind === "messageDeleted" || event.kind === "userCleared" || event.kind === "chatCleared")
        sharedModeration.publish(event);
      // Moderation reaches what is still held, too; a notice row waits like a message.
      if (event.kind === "messageDeleted") gate.remove(event.messageId);
      else if (event.kind === "userCleared") gate.removeUser(event.userId);
      else if (event.kind === "chatCleared") gate.clear();
      // A chat that stopped says so at once: it is about now, not about the picture.
      else if (
        event.kind !== "subscriptionEnded" &&
        gate.offer(
          { id: event.message.id, userId: event.message.userId, message: event.message, notice: event },
          event.message.timestamp.getTime(),
        )
      )
        return;
      const { decor: current, me: target } = preparation.current;
      const before = latest.lines;
      const next = applyChannelEvent(before, event, current, target);
      if (next === before) return;
      latest.lines = next;
      chatFrames.request(turn.current, showLatest);
    };
    const unsubscribe = client.subscribe(broadcasterId, listener, onEvent);
    let bound = true;
    if (accessTokenRef.current)
      void fetchChatModes(broadcasterId, accessTokenRef.current).then((found) => {
        if (bound && found && !modesHeard) setModes(found);
      });
    // A moderator's action in another channel reaches this one's copies of its messages.
    const stopModeration = sharedModeration.listen((event) => {
      if (event.broadcasterId === broadcasterId) return;
      gate.removeWhere((item) => !item.notice && copyReachedBy(item.message, event));
      const before = latest.lines;
      const next = applySourceModeration(before, event);
      if (next === before) return;
      latest.lines = next;
      chatFrames.request(turn.current, showLatest);
    });
    return () => {
      bound = false;
      stopModeration();
      sources.release();
      unsubscribe();
      // What was held for this channel belongs to it; another channel starts afresh.
      gate.clear();
    };
  }, [broadcasterId, signedIn, userId, client, replaceMessages, latest, showLatest, sources, addMessage]);

  useEffect(() => {
    gateRef.current!.setEnabled(inStep);
  }, [inStep]);

  // Each latency report moves the next release; a latency that went away (offline,
  // stale, the player reloaded) shows what was held.
  useEffect(() => {
    if (!broadcasterId) return;
    const gate = gateRef.current!;
    return latencies.subscribe(broadcasterId, () => gate.latencyChanged());
  }, [broadcasterId, latencies]);

  // New badges or emotes for the channel, another service choice, another user or
  // other highlight words: the held messages are prepared again, once.
  const preparedSources = useRef(sourcesChanged);
  useEffect(() => {
    const previous = preparation.current;
    if (
      previous.decor === decor &&
      previous.me === me &&
      previous.highlight === highlight &&
      preparedSources.current === sourcesChanged
    )
      return;
    preparation.current = { decor, me, highlight };
    preparedSources.current = sourcesChanged;
    const held = latest.lines;
    if (held.length > 0) replaceMessages(held.map((line) => prepareLine(line, sources.decorFor(line, decor), me, highlight)));
  }, [decor, me, highlight, replaceMessages, latest, sources, sourcesChanged]);

  // Which channels this one shares its chat with, for the wall's marks.
  useSharedSessionWatch(broadcasterId, accessToken, messages);

  useEffect(() => client.onConnectionChange(setIsConnected), [client]);
  useEffect(() => client.onError(setError), [client]);

  // A turn that is still due when the feed goes away must not touch its state.
  useEffect(() => {
    const panel = turn.current;
    const gate = gateRef.current!;
    return () => {
      chatFrames.cancel(panel);
      gate.dispose();
    };
  }, []);

  const sendMessage = useCallback(
    async (text: string, replyParentId?: string) => {
      if (!broadcasterId) return;
      try {
        await (replyParentId ? client.sendMessage(broadcasterId, text, replyParentId) : client.sendMessage(broadcasterId, text));
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
        setError(message.length > 0 ? message : "Failed to send message");
      }
    },
    [broadcasterId, client],
  );

  const addHistory = useCallback(
    (history: readonly ChatMessage[], source: string) => {
      if (!broadcasterId) return;
      const { decor: current, me: target, highlight: words } = preparation.current;
      const prepared = history.map((message) => prepareLine(message, sources.decorFor(message, current), target, words));
      const before = latest.lines;
      const next = withHistory(prepared, before, historyNote(broadcasterId, source));
      if (next === before) return;
      latest.lines = next;
      chatFrames.request(turn.current, showLatest);
    },
    [broadcasterId, latest, showLatest, sources],
  );

  const clearMessages = useCallback(() => {
    gateRef.current!.clear();
    replaceMessages(EMPTY);
  }, [replaceMessages]);

  // Modes bind viewers; the broadcaster's own chat lets them talk whatever is set.
  const ownChannel = userId !== null && userId === broadcasterId;
  return { messages, isConnected, error, sendMessage, clearMessages, modes: ownChannel ? NO_MODES : modes, addHistory };
}
