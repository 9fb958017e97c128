import { describe, expect, it } from "vitest";
import { parseEventSubFrame } from "./eventSubFrames";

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
    const revocation = { metadata: { message_type: "revocation" }, payload: { subscription: { id: "sub-9" } } };
    expect(parseEventSubFrame(JSON.stringify(welcome))).toEqual({
      kind: "session_welcome",
      sessionId: "s-1",
      keepaliveTimeoutSeconds: 10,
    });
    expect(parseEventSubFrame(JSON.stringify(reconnect))).toEqual({
      kind: "session_reconnect",
      reconnectUrl: "wss://example.test/ws?x=1",
    });
    expect(parseEventSubFrame(JSON.stringify(revocation))).toEqual({ kind: "revocation", subscriptionId: "sub-9" });
    expect(parseEventSubFrame(JSON.stringify({ metadata: { message_type: "mystery" } }))).toEqual({
      kind: "other",
      messageType: "mystery",
    });
  });
});
