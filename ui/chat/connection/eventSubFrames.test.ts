import { describe, expect, it } from "vitest";
import {
  DEFAULT_USER_COLOR,
  MAX_SYSTEM_TEXT_LENGTH,
  parseChannelEvent,
  parseChatModes,
  parseEventSubFrame,
  type ChatMessage,
} from "./eventSubFrames";

function chatNotification(event: Record<string, unknown>, subscriptionType = "channel.chat.message") {
  return JSON.stringify({
    metadata: { message_type: "notification", message_timestamp: "2026-01-02T03:04:05.123Z" },
    payload: { subscription: { id: "sub-1", type: subscriptionType }, event },
  });
}

const fullEvent = {
  broadcaster_user_id: "100",
  chatter_user_id: "7",
  chatter_user_login: "ana",
  chatter_user_name: "Ana",
  message_id: "m-1",
  color: "#00FF7F",
  badges: [{ set_id: "subscriber", id: "12", info: "12" }],
  message: {
    text: "hi Kappa",
    fragments: [
      { type: "text", text: "hi ", emote: null },
      { type: "emote", text: "Kappa", emote: { id: "25", emote_set_id: "0" } },
    ],
  },
};

describe("parseEventSubFrame", () => {
  it("builds a ChatMessage from a chat notification", () => {
    const frame = parseEventSubFrame(chatNotification(fullEvent));
    expect(frame).toEqual({
      kind: "notification",
      subscriptionType: "channel.chat.message",
      message: {
        id: "m-1",
        userId: "7",
        userName: "ana",
        userDisplayName: "Ana",
        userColor: "#00FF7F",
        fragments: [
          { type: "text", text: "hi " },
          { type: "emote", text: "Kappa", emoteId: "25" },
        ],
        timestamp: new Date("2026-01-02T03:04:05.123Z"),
        badges: [{ setId: "subscriber", id: "12" }],
        broadcasterId: "100",
        reply: null,
      },
    });
  });

  it("keeps a mention's user id and what a reply answers", () => {
    const frame = parseEventSubFrame(
      chatNotification({
        ...fullEvent,
        message: {
          text: "@Bo yes",
          fragments: [
            { type: "mention", text: "@Bo", mention: { user_id: "42", user_login: "bo", user_name: "Bo" } },
            { type: "text", text: " yes", mention: null },
          ],
        },
        reply: {
          parent_message_id: "m-0",
          parent_message_body: "is this <b>it</b>?",
          parent_user_id: "42",
          parent_user_name: "Bo",
          parent_user_login: "bo",
        },
      }),
    );
    const message = frame?.kind === "notification" ? frame.message : null;
    expect(message?.fragments).toEqual([
      { type: "mention", text: "@Bo", mentionUserId: "42" },
      { type: "text", text: " yes" },
    ]);
    expect(message?.reply).toEqual({
      parentMessageId: "m-0",
      parentUserName: "Bo",
      parentMessageBody: "is this <b>it</b>?",
      parentUserLogin: "bo",
    });
  });

  it.each([
    ["missing", undefined],
    ["empty", ""],
  ])("gives a sender whose colour is %s the default purple", (_label, color) => {
    const frame = parseEventSubFrame(chatNotification({ ...fullEvent, color }));
    expect(frame?.kind === "notification" && frame.message?.userColor).toBe("#9146FF");
  });

  it("reports other subscription types without a message", () => {
    expect(parseEventSubFrame(chatNotification(fullEvent, "channel.follow"))).toEqual({
      kind: "notification",
      subscriptionType: "channel.follow",
      message: null,
    });
  });

  it.each([
    ["not JSON", "{nope"],
    ["not an object", "[1,2]"],
    ["binary data", new ArrayBuffer(4)],
    ["no metadata", JSON.stringify({ payload: {} })],
    ["welcome without session", JSON.stringify({ metadata: { message_type: "session_welcome" }, payload: {} })],
    ["chat without event", chatNotification(undefined as never)],
    ["chat without fragments", chatNotification({ ...fullEvent, message: { text: "x" } })],
    ["chat without badges", chatNotification({ ...fullEvent, badges: undefined })],
  ])("drops a frame that is %s", (_label, data) => {
    expect(parseEventSubFrame(data)).toBeNull();
  });

  it("reads the session parts of welcome, reconnect and revocation frames", () => {
    const welcome = {
      metadata: { message_type: "session_welcome" },
      payload: { session: { id: "s-1", keepalive_timeout_seconds: 10 } },
    };
    const reconnect = {
      metadata: { message_type: "session_reconnect" },
      payload: { session: { id: "s-1", reconnect_url: "wss://example.test/ws?x=1" } },
    };
    // As Twitch sends it: the subscription as it was, with the reason in `status`.
    const revocation = {
      metadata: { message_type: "revocation", subscription_type: "channel.chat.message", subscription_version: "1" },
      payload: {
        subscription: {
          id: "sub-9",
          status: "authorization_revoked",
          type: "channel.chat.message",
          version: "1",
          cost: 0,
          condition: { broadcaster_user_id: "1971641", user_id: "12826" },
          transport: { method: "websocket", session_id: "s-1" },
          created_at: "2027-01-05T04:00:00.123456789Z",
        },
      },
    };
    const bare = { metadata: { message_type: "revocation" }, payload: { subscription: { condition: "x" } } };
    expect(parseEventSubFrame(JSON.stringify(welcome))).toEqual({
      kind: "session_welcome",
      sessionId: "s-1",
      keepaliveTimeoutSeconds: 10,
    });
    expect(parseEventSubFrame(JSON.stringify(reconnect))).toEqual({
      kind: "session_reconnect",
      reconnectUrl: "wss://example.test/ws?x=1",
    });
    expect(parseEventSubFrame(JSON.stringify(revocation))).toEqual({
      kind: "revocation",
      subscriptionId: "sub-9",
      status: "authorization_revoked",
      subscriptionType: "channel.chat.message",
      broadcasterId: "1971641",
    });
    // A revocation that names nothing is still one: the client finds no subscription for it.
    expect(parseEventSubFrame(JSON.stringify(bare))).toEqual({
      kind: "revocation",
      subscriptionId: null,
      status: null,
      subscriptionType: null,
      broadcasterId: null,
    });
    expect(parseEventSubFrame(JSON.stringify({ metadata: { message_type: "mystery" } }))).toEqual({
      kind: "other",
      messageType: "mystery",
    });
  });
});

describe("channel events", () => {
  const broadcaster = { broadcaster_user_id: "7", broadcaster_user_login: "chan", broadcaster_user_name: "Chan" };
  const target = { target_user_id: "9", target_user_login: "bob", target_user_name: "Bob" };

  it.each([
    [
      "channel.chat.message_delete",
      { ...broadcaster, ...target, message_id: "m1" },
      { kind: "messageDeleted", broadcasterId: "7", messageId: "m1" },
    ],
    ["channel.chat.message_delete", { ...broadcaster, ...target }, null],
    [
      "channel.chat.clear_user_messages",
      { ...broadcaster, ...target },
      { kind: "userCleared", broadcasterId: "7", userId: "9", userName: "Bob" },
    ],
    ["channel.chat.clear_user_messages", broadcaster, null],
    ["channel.chat.clear", broadcaster, { kind: "chatCleared", broadcasterId: "7" }],
    ["channel.chat.clear", {}, null],
    // A kind we do not know shows only with the service's own sentence.
    ["channel.chat.notification", { ...broadcaster, notice_type: "bits_please" }, null],
    ["channel.chat.notification", { ...broadcaster, notice_type: "bits_please", system_message: "  " }, null],
  ])("%s %j parses to %j", (type, event, expected) => {
    expect(parseChannelEvent(type, event, "2026-01-01T00:00:00Z")).toEqual(expected);
  });

  it("reads a notice's kind (a shared chat's copy as the kind itself), text, colour and words", () => {
    const parsed = parseChannelEvent(
      "channel.chat.notification",
      {
        ...broadcaster,
        chatter_user_id: "3",
        chatter_user_login: "ann",
        chatter_user_name: "Ann",
        chatter_is_anonymous: false,
        color: "",
        badges: [],
        system_message: "",
        message_id: "n1",
        message: { text: "hi all", fragments: [{ type: "text", text: "hi all" }] },
        notice_type: "shared_chat_announcement",
        announcement: null,
        shared_chat_announcement: { color: "GREEN" },
      },
      "2026-01-01T00:00:00Z",
    );
    expect(parsed).toMatchObject({
      kind: "notice",
      notice: { kind: "announcement", systemText: "", color: "GREEN" },
      message: { id: "n1", userDisplayName: "Ann", userColor: DEFAULT_USER_COLOR, fragments: [{ type: "text", text: "hi all" }] },
    });
  });

  it.each([
    [
      "an unknown kind keeps Twitch's sentence",
      { notice_type: "watch_streak", system_message: "Ann watched 5 streams in a row" },
      "other",
      "Ann watched 5 streams in a row",
    ],
    [
      "an oversized sentence is cut",
      { notice_type: "watch_streak", system_message: "x".repeat(5000) },
      "other",
      "x".repeat(MAX_SYSTEM_TEXT_LENGTH),
    ],
    [
      "a known kind keeps its own",
      { notice_type: "raid", system_message: "5 raiders from X have joined!" },
      "raid",
      "5 raiders from X have joined!",
    ],
  ])("notice: %s", (_, fields, kind, systemText) => {
    const parsed = parseChannelEvent(
      "channel.chat.notification",
      { ...broadcaster, message_id: "n2", ...fields },
      "2026-01-01T00:00:00Z",
    );
    expect(parsed).toMatchObject({ kind: "notice", notice: { kind, systemText } });
  });

  it.each([
    // The EventSub event's names
    [
      {
        slow_mode: true,
        slow_mode_wait_time_seconds: 30,
        follower_mode: true,
        follower_mode_duration_minutes: 0,
        subscriber_mode: true,
        emote_mode: false,
      },
      { slowSeconds: 30, followersMinutes: 0, subscribersOnly: true, emoteOnly: false },
    ],
    // Helix's chat settings names
    [
      {
        slow_mode: true,
        slow_mode_wait_time: 5,
        follower_mode: false,
        follower_mode_duration: null,
        subscriber_mode: false,
        emote_mode: true,
      },
      { slowSeconds: 5, followersMinutes: null, subscribersOnly: false, emoteOnly: true },
    ],
    // Values that are no count, or modes flagged off, read as off
    [
      { slow_mode: false, slow_mode_wait_time: 30, follower_mode: true, follower_mode_duration: "ten", subscriber_mode: "yes" },
      { slowSeconds: null, followersMinutes: 0, subscribersOnly: false, emoteOnly: false },
    ],
  ])("modes %j read as %j", (raw, expected) => {
    expect(parseChatModes(raw)).toEqual(expected);
  });
});

function messageOf(event: Record<string, unknown>): ChatMessage | null {
  const frame = parseEventSubFrame(chatNotification({ ...fullEvent, ...event }));
  return frame?.kind === "notification" ? frame.message : null;
}

describe("Shared Chat copies", () => {
  const copy = {
    broadcaster_user_id: "100",
    source_broadcaster_user_id: "200",
    source_broadcaster_user_login: "alpha",
    source_broadcaster_user_name: "Alpha",
    source_message_id: "orig-1",
    source_badges: [{ set_id: "moderator", id: "1", info: "" }],
    is_source_only: false,
  };

  it.each<[string, Record<string, unknown>, unknown]>([
    [
      "a copy names its source, the original's id and the badges there",
      copy,
      { broadcasterId: "200", login: "alpha", name: "Alpha", messageId: "orig-1", badges: [{ setId: "moderator", id: "1" }] },
    ],
    [
      "outside a session every source field is null",
      { source_broadcaster_user_id: null, source_message_id: null, source_badges: null },
      undefined,
    ],
    ["a source that is the channel itself is no copy", { ...copy, source_broadcaster_user_id: "100" }, undefined],
    ["without the original's id nothing can be matched", { ...copy, source_message_id: "" }, undefined],
    ["an oversized channel id is not Twitch's", { ...copy, source_broadcaster_user_id: "9".repeat(65) }, undefined],
    ["an oversized message id is not Twitch's", { ...copy, source_message_id: "m".repeat(65) }, undefined],
    [
      "a malformed login is dropped and the name falls back to the id; badges that are no list are none",
      { ...copy, source_broadcaster_user_login: "../x y", source_broadcaster_user_name: "", source_badges: "moderator" },
      { broadcasterId: "200", login: "", name: "200", messageId: "orig-1", badges: [] },
    ],
    [
      "an oversized name and badge list are cut",
      {
        ...copy,
        source_broadcaster_user_name: "N".repeat(500),
        source_badges: Array.from({ length: 100 }, (_, i) => ({ set_id: "s", id: String(i) })),
      },
      expect.objectContaining({ name: "N".repeat(100), badges: expect.any(Array) as unknown }),
    ],
  ])("%s", (_, event, expected) => {
    const message = messageOf(event);
    expect(message).not.toBeNull();
    expect(message?.source).toEqual(expected);
    expect(message?.source?.badges.length ?? 0).toBeLessThanOrEqual(32);
  });

  it("keeps a copy's own id and badges apart from the source's, and reads is_source_only", () => {
    const message = messageOf({ ...copy, message_id: "copy-1" });
    expect(message).toMatchObject({ id: "copy-1", broadcasterId: "100", badges: [{ setId: "subscriber", id: "12" }] });
    expect(message?.sourceOnly).toBeUndefined();
    expect(messageOf({ is_source_only: true })?.sourceOnly).toBe(true);
    expect(messageOf({ is_source_only: "yes" })?.sourceOnly).toBeUndefined();
  });

  it("reads the source of a shared notice too", () => {
    const parsed = parseChannelEvent(
      "channel.chat.notification",
      { ...copy, message_id: "n-copy", notice_type: "shared_chat_sub", system_message: "Ann subscribed." },
      "2026-01-01T00:00:00Z",
    );
    expect(parsed).toMatchObject({ kind: "notice", message: { source: { broadcasterId: "200", messageId: "orig-1" } } });
  });
});

describe("message kinds and cheers", () => {
  it.each<[unknown, string | undefined]>([
    ["text", undefined],
    ["channel_points_highlighted", "channel_points_highlighted"],
    ["channel_points_sub_only", "channel_points_sub_only"],
    ["user_intro", "user_intro"],
    ["power_ups_message_effect", "power_ups_message_effect"],
    ["power_ups_gigantified_emote", "power_ups_gigantified_emote"],
    // Kinds we do not know, and values that are no kind, are plain messages.
    ["animated_message", undefined],
    [42, undefined],
    [null, undefined],
  ])("message_type %j reads as %j", (messageType, expected) => {
    expect(messageOf({ message_type: messageType })?.messageType).toBe(expected);
  });

  it.each<[Record<string, unknown>, string | undefined]>([
    [{ message_type: "power_ups_message_effect", channel_points_animation_id: "simmer" }, "simmer"],
    [{ message_type: "power_ups_message_effect", channel_points_animation_id: "e".repeat(65) }, undefined],
    [{ message_type: "power_ups_message_effect", channel_points_animation_id: null }, undefined],
    // An animation id on another kind is not an effect.
    [{ message_type: "text", channel_points_animation_id: "simmer" }, undefined],
  ])("effect of %j is %j", (event, effect) => {
    expect(messageOf(event)?.effect).toBe(effect);
  });

  it.each<[unknown, number | undefined]>([
    [{ bits: 100 }, 100],
    [{ bits: 0 }, undefined],
    [{ bits: -5 }, undefined],
    [{ bits: 1.5 }, undefined],
    [{ bits: "100" }, undefined],
    [{ bits: 1e12 }, undefined],
    [null, undefined],
  ])("cheer %j gives %j bits", (cheer, bits) => {
    expect(messageOf({ cheer })?.cheerBits).toBe(bits);
  });

  it.each<[Record<string, unknown>, unknown]>([
    [
      { prefix: "Cheer", bits: 100, tier: 100 },
      { prefix: "cheer", bits: 100, tier: 100 },
    ],
    [{ prefix: "cheer", bits: 0, tier: 1 }, undefined],
    [{ prefix: "", bits: 5, tier: 1 }, undefined],
    [{ prefix: "../../x", bits: 5, tier: 1 }, undefined],
    [{ prefix: "p".repeat(33), bits: 5, tier: 1 }, undefined],
    [{ prefix: "cheer", bits: 5, tier: "1" }, undefined],
  ])("cheermote %j reads as %j", (cheermote, expected) => {
    const message = messageOf({
      message: { text: "Cheer100", fragments: [{ type: "cheermote", text: "Cheer100", cheermote, emote: null }] },
    });
    expect(message?.fragments[0]).toEqual({ type: "cheermote", text: "Cheer100", ...(expected ? { cheermote: expected } : {}) });
  });

  it("keeps a reply's thread and the parent's login, and drops a login that is not one", () => {
    const reply = { parent_message_id: "p", parent_user_name: "Bo", parent_message_body: "hi", thread_message_id: "t-1" };
    expect(messageOf({ reply: { ...reply, parent_user_login: "Bo" } })?.reply).toMatchObject({
      threadMessageId: "t-1",
      parentUserLogin: "bo",
    });
    expect(messageOf({ reply: { ...reply, parent_user_login: "b o", thread_message_id: "t".repeat(65) } })?.reply).toEqual({
      parentMessageId: "p",
      parentUserName: "Bo",
      parentMessageBody: "hi",
    });
  });
});
