import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "../connection/eventSubFrames";
import type { ChannelEventListener, ConnectionListener, ErrorListener, MessageListener } from "../connection/EventSubChatClient";

const auth = vi.hoisted(() => ({
  accessToken: "tok" as string | null,
  user: { id: "u1", display_name: "U", profile_image_url: "" } as { id: string } | null,
}));
vi.mock("../../session/AuthProvider", () => ({ useAuth: () => auth }));

import { useChatFeed, type ChatFeedClient } from "./useChatFeed";
import { PlayerLatencies } from "../../lib/playerLatency";
import { chatMessage } from "../testing/chatMessage";
import { EMPTY_DECOR, type ChannelDecor } from "../decorations/chatDecorations";
import type { DecorationSource } from "../decorations/useChannelDecor";
import { badgeKey } from "../decorations/chatBadges";
import { chatSettings } from "../settings/chatSettings";
import { sharedModeration, type SourceModeration } from "./sharedModeration";

/** Plays the page's decorations store: the test says when the channel's emotes arrive. */
class FakeDecorations implements DecorationSource {
  decor: ChannelDecor = EMPTY_DECOR;
  watched: string[] = [];
  private listeners = new Set<() => void>();
  watch(id: string, _token: string | null, onChange: () => void) {
    this.watched.push(id);
    this.listeners.add(onChange);
    return () => void this.listeners.delete(onChange);
  }
  getDecor() {
    return this.decor;
  }
  load(decor: ChannelDecor) {
    this.decor = decor;
    this.listeners.forEach((listener) => listener());
  }
}

/** Records what a feed asks of the shared client and lets a test play the client's part. */
class FakeClient implements ChatFeedClient {
  calls: string[] = [];
  listeners = new Map<string, MessageListener>();
  events = new Map<string, ChannelEventListener>();
  connection = new Set<ConnectionListener>();
  errors = new Set<ErrorListener>();
  send = vi.fn(async (_id: string, _text: string): Promise<void> => {});

  setCredentials(token: string, userId: string) {
    this.calls.push(`credentials ${token} ${userId}`);
  }
  subscribe(id: string, listener: MessageListener, onEvent?: ChannelEventListener) {
    this.calls.push(`subscribe ${id}`);
    this.listeners.set(id, listener);
    if (onEvent) this.events.set(id, onEvent);
    const unsubscribe = () => {
      this.calls.push(`unsubscribe ${id}`);
      if (this.listeners.get(id) === listener) this.listeners.delete(id);
    };
    return Object.assign(unsubscribe, { ready: Promise.resolve() });
  }
  onConnectionChange(listener: ConnectionListener) {
    this.connection.add(listener);
    listener(true);
    return () => void this.connection.delete(listener);
  }
  onError(listener: ErrorListener) {
    this.errors.add(listener);
    return () => void this.errors.delete(listener);
  }
  sendMessage(id: string, text: string) {
    return this.send(id, text);
  }
  deliver(id: string, messageId: string) {
    this.listeners.get(id)?.(chat(messageId, id));
  }
}

/** For tests about other things: a channel without badges or community emotes. */
const noDecorations = new FakeDecorations();

function chat(id: string, broadcasterId = "100"): ChatMessage {
  return chatMessage(id, { broadcasterId });
}

beforeEach(() => {
  auth.accessToken = "tok";
  auth.user = { id: "u1" };
});

describe("useChatFeed", () => {
  it("passes credentials before subscribing and moves the subscription with the channel", async () => {
    const client = new FakeClient();
    const { result, rerender, unmount } = renderHook(({ id }) => useChatFeed(id, client, noDecorations), {
      initialProps: { id: "100" },
    });
    expect(client.calls).toEqual(["credentials tok u1", "subscribe 100"]);
    expect(result.current.isConnected).toBe(true);

    act(() => {
      client.deliver("100", "a");
      client.deliver("100", "a");
      client.deliver("100", "b");
    });
    await waitFor(() => expect(result.current.messages.map((m) => m.id)).toEqual(["a", "b"]));

    rerender({ id: "200" });
    expect(client.calls.slice(2)).toEqual(["unsubscribe 100", "subscribe 200"]);
    expect(result.current.messages).toEqual([]);

    unmount();
    expect(client.calls.at(-1)).toBe("unsubscribe 200");
    expect(client.connection.size).toBe(0);
    expect(client.errors.size).toBe(0);
  });

  it("subscribes nothing without a token or user, and keeps the list after sign-out", async () => {
    auth.accessToken = null;
    const client = new FakeClient();
    const { result, rerender } = renderHook(() => useChatFeed("100", client, noDecorations));
    expect(client.calls).toEqual([]);

    auth.accessToken = "tok";
    rerender();
    act(() => client.deliver("100", "a"));
    await waitFor(() => expect(result.current.messages).toHaveLength(1));

    auth.accessToken = null;
    auth.user = null;
    rerender();
    expect(client.calls.at(-1)).toBe("unsubscribe 100");
    expect(result.current.messages).toHaveLength(1);
  });

  it("hands a refreshed token to the client without subscribing again or losing messages", async () => {
    const client = new FakeClient();
    const { result, rerender } = renderHook(() => useChatFeed("100", client));
    act(() => client.deliver("100", "a"));
    await waitFor(() => expect(result.current.messages).toHaveLength(1));

    auth.accessToken = "tok2";
    rerender();
    act(() => client.deliver("100", "b"));
    await waitFor(() => expect(result.current.messages.map((m) => m.id)).toEqual(["a", "b"]));
    expect(client.calls).toEqual(["credentials tok u1", "subscribe 100", "credentials tok2 u1"]);
  });

  it("mirrors client errors and turns failed sends into the error text", async () => {
    const client = new FakeClient();
    const { result } = renderHook(() => useChatFeed("100", client, noDecorations));

    act(() => client.errors.forEach((listener) => listener("Failed to subscribe to chat")));
    expect(result.current.error).toBe("Failed to subscribe to chat");
    act(() => client.errors.forEach((listener) => listener(null)));
    expect(result.current.error).toBeNull();

    const failures: Array<[unknown, string]> = [
      [new Error("Your message is being held for review"), "Your message is being held for review"],
      [new Error(""), "Failed to send message"],
      [{ unexpected: true }, "Failed to send message"],
    ];
    for (const [failure, shown] of failures) {
      client.send.mockRejectedValueOnce(failure);
      await act(() => result.current.sendMessage("hi"));
      expect(result.current.error).toBe(shown);
    }
    // A later success leaves the error in place.
    await act(() => result.current.sendMessage("hi again"));
    expect(result.current.error).toBe("Failed to send message");
    expect(client.send).toHaveBeenLastCalledWith("100", "hi again");
  });

  it("prepares each message as it arrives, and the held ones again once the channel's emotes load", async () => {
    const client = new FakeClient();
    const decorations = new FakeDecorations();
    auth.user = { id: "u1", login: "Me" } as { id: string };
    const { result } = renderHook(() => useChatFeed("100", client, decorations));
    expect(decorations.watched).toEqual(["100"]);
    const say = (id: string, text: string) =>
      client.listeners.get("100")?.(chatMessage(id, { fragments: [{ type: "text", text }] }));

    act(() => say("a", "Frog @me"));
    await waitFor(() => expect(result.current.messages).toHaveLength(1));
    const first = result.current.messages[0]!;
    expect(first.parts).toEqual(["Frog @me"]);
    expect(first.mentionsMe).toBe(true);

    const frog = { service: "seventv" as const, id: "f", name: "Frog", src: "http://img/frog", zeroWidth: false };
    act(() => decorations.load({ ...EMPTY_DECOR, emotes: new Map([["Frog", frog]]) }));
    await waitFor(() => expect(result.current.messages[0]!.parts[0]).toMatchObject({ name: "Frog", src: "http://img/frog" }));
    act(() => say("b", "Frog"));
    await waitFor(() => expect(result.current.messages).toHaveLength(2));
    expect(result.current.messages[1]!.parts).toEqual([expect.objectContaining({ name: "Frog" })]);
    // A line is prepared again only when the decor changes, not when the list grows.
    const held = result.current.messages[0];
    act(() => say("c", "x"));
    await waitFor(() => expect(result.current.messages).toHaveLength(3));
    expect(result.current.messages[0]).toBe(held);
  });

  it("draws a Shared Chat copy with its source channel's badges and emotes, and takes its words when the source deletes it", async () => {
    const client = new FakeClient();
    const byChannel = new Map<string, ChannelDecor>();
    const changes = new Map<string, () => void>();
    const decorations: DecorationSource = {
      watch: (id, _token, onChange) => {
        changes.set(id, onChange);
        return () => void changes.delete(id);
      },
      getDecor: (id) => byChannel.get(id) ?? EMPTY_DECOR,
    };
    const copy = chatMessage("copy-1", {
      broadcasterId: "100",
      fragments: [{ type: "text", text: "Frog" }],
      badges: [{ setId: "subscriber", id: "0" }],
      source: {
        broadcasterId: "200",
        login: "alpha",
        name: "Alpha",
        messageId: "orig-1",
        badges: [{ setId: "moderator", id: "1" }],
      },
    });
    const { result } = renderHook(() => useChatFeed("100", client, decorations));
    const source = renderHook(() => useChatFeed("200", client, decorations));
    act(() => client.listeners.get("100")?.(copy));
    await waitFor(() => expect(result.current.messages).toHaveLength(1));
    expect(changes.has("200")).toBe(true);
    expect(result.current.messages[0]!.parts).toEqual(["Frog"]);

    const frog = { service: "seventv" as const, id: "f", name: "Frog", src: "http://img/frog", zeroWidth: false };
    byChannel.set("100", {
      ...EMPTY_DECOR,
      badges: new Map([[badgeKey("subscriber", "0"), { title: "Sub", src: "http://img/sub" }]]),
    });
    byChannel.set("200", {
      ...EMPTY_DECOR,
      emotes: new Map([["Frog", frog]]),
      badges: new Map([[badgeKey("moderator", "1"), { title: "Moderator", src: "http://img/mod" }]]),
    });
    act(() => changes.get("200")?.());
    await waitFor(() => expect(result.current.messages[0]!.parts[0]).toMatchObject({ name: "Frog" }));
    expect(result.current.messages[0]!.badgeImages.map((b) => b.title)).toEqual(["Moderator"]);

    act(() => client.events.get("200")?.({ kind: "messageDeleted", broadcasterId: "200", messageId: "orig-1" }));
    await waitFor(() => expect(result.current.messages[0]!.deleted).toBe(true));
    source.unmount();
  });

  it("sends nothing without a channel", async () => {
    const client = new FakeClient();
    const { result } = renderHook(() => useChatFeed("", client, noDecorations));
    await act(() => result.current.sendMessage("hi"));
    expect(client.send).not.toHaveBeenCalled();
    expect(client.calls).toEqual(["credentials tok u1"]);
  });

  describe("in step with the tile's picture", () => {
    /** A feed in step over its own latency board, and a way to say things in its channel now. */
    function inStep(latencySeconds: number) {
      const client = new FakeClient();
      const latencies = new PlayerLatencies();
      latencies.report("100", latencySeconds);
      const hook = renderHook(() => useChatFeed("100", client, noDecorations, { latencies, enabled: true }));
      const say = (id: string, userId = "2") =>
        act(() => client.listeners.get("100")?.(chatMessage(id, { userId, timestamp: new Date() })));
      const ids = () => hook.result.current.messages.map((m) => m.id);
      return { client, latencies, say, ids, ...hook };
    }

    it("holds others' messages for the latency, shows the user's own at once, and a deletion reaches the held", async () => {
      const { client, say, ids } = inStep(0.4);
      const sentAt = Date.now();
      say("theirs");
      say("doomed", "3");
      say("mine", "u1");
      await waitFor(() => expect(ids()).toEqual(["mine"]));
      act(() => client.events.get("100")?.({ kind: "messageDeleted", broadcasterId: "100", messageId: "doomed" }));
      await waitFor(() => expect(ids()).toEqual(["mine", "theirs"]));
      expect(Date.now() - sentAt).toBeGreaterThanOrEqual(400);
      // The deleted line never shows, not even as a deleted row.
      await new Promise((resolve) => setTimeout(resolve, 100));
      expect(ids()).toEqual(["mine", "theirs"]);
    });

    it("keeps a held message's highlight: a mention of the user and a highlight word", async () => {
      auth.user = { id: "u1", login: "Me" } as { id: string };
      chatSettings().setHighlightWords("frog");
      try {
        const { client, ids, result } = inStep(0.3);
        const say = (id: string, text: string) =>
          act(() =>
            client.listeners.get("100")?.(
              chatMessage(id, { userId: "2", timestamp: new Date(), fragments: [{ type: "text", text }] }),
            ),
          );
        say("mention", "hi @me");
        say("word", "a FROG here");
        say("plain", "nothing");
        await waitFor(() => expect(ids()).toEqual(["mention", "word", "plain"]));
        const [mention, word, plain] = result.current.messages;
        expect(mention!.mentionsMe).toBe(true);
        expect(word!.highlighted).toBe(true);
        expect(Boolean(plain!.mentionsMe || plain!.highlighted)).toBe(false);
      } finally {
        chatSettings().setHighlightWords("");
      }
    });

    it("shows what it held at once when the player goes offline, and holds nothing while it is", async () => {
      const { latencies, say, ids } = inStep(20);
      say("a");
      say("b");
      act(() => latencies.ended("100"));
      await waitFor(() => expect(ids()).toEqual(["a", "b"]));
      say("c");
      await waitFor(() => expect(ids()).toEqual(["a", "b", "c"]));
    });

    // Held: a message of the channel's own, and copies from channels 200 and 300 of its
    // Shared Chat session. "last" is released after all of them, so once it shows
    // whatever the moderation spared has shown too.
    it.each<[string, SourceModeration, string[]]>([
      [
        "a deletion in the source drops the held copy of it",
        { kind: "messageDeleted", broadcasterId: "200", messageId: "o1" },
        ["own", "b", "c"],
      ],
      [
        "a timeout in the source drops its user's held copies from there",
        { kind: "userCleared", broadcasterId: "200", userId: "8", userName: "eight" },
        ["own", "a", "c"],
      ],
      ["a clear in the source drops every held copy from there", { kind: "chatCleared", broadcasterId: "200" }, ["own", "c"]],
      [
        "a deletion of a message no copy is of drops nothing",
        { kind: "messageDeleted", broadcasterId: "300", messageId: "o2" },
        ["own", "a", "b", "c"],
      ],
    ])("%s", async (_, event, shown) => {
      const { client, say, ids } = inStep(0.3);
      const copy = (id: string, userId: string, from: string, messageId: string) =>
        act(() =>
          client.listeners.get("100")?.(
            chatMessage(id, {
              userId,
              timestamp: new Date(),
              source: { broadcasterId: from, login: "", name: from, messageId, badges: [] },
            }),
          ),
        );
      say("own", "7");
      copy("a", "7", "200", "o1");
      copy("b", "8", "200", "o2");
      copy("c", "7", "300", "o1");
      act(() => sharedModeration.publish(event));
      say("last");
      await waitFor(() => expect(ids()).toContain("last"));
      expect(ids()).toEqual([...shown, "last"]);
    });

    it("holds a notice row like a message, and a timeout removes the user's held lines", async () => {
      const { client, say, ids } = inStep(0.3);
      say("x", "5");
      const raid = chatMessage("raid", { userId: "6", timestamp: new Date() });
      act(() =>
        client.events.get("100")?.({
          kind: "notice",
          broadcasterId: "100",
          message: raid,
          notice: { kind: "raid", systemText: "", color: null },
        }),
      );
      act(() => client.events.get("100")?.({ kind: "userCleared", broadcasterId: "100", userId: "5", userName: "five" }));
      await waitFor(() => expect(ids()).toHaveLength(1));
      expect(ids()[0]).toMatch(/^moderation-/);
      await waitFor(() => expect(ids().slice(1)).toEqual(["raid"]));
    });
  });
});
