import { describe, expect, it } from "vitest";
import { DEFAULT_USER_COLOR, parseChannelEvent, parseChatModes, parseEventSubFrame } from "./eventSubFrames";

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
    expect(message?.reply).toEqual({ parentMessageId: "m-0", parentUserName: "Bo", parentMessageBody: "is this <b>it</b>?" });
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
    ["channel.chat.notification", { ...broadcaster, notice_type: "bits_please" }, null],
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
