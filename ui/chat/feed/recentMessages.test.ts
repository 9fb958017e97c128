import { describe, expect, it } from "vitest";
import { EMPTY_DECOR } from "../decorations/chatDecorations";
import { prepareLine } from "./chatLine";
import { HISTORY_LIMIT, fragmentsOf, historyMessage, historyNote, parseRecentMessages, withHistory } from "./recentMessages";
import { chatMessage } from "../testing/chatMessage";

const ROOM = "11148817";
const tags = (extra: Record<string, string> = {}) =>
  Object.entries({
    "rm-received-ts": "1566417979914",
    historical: "1",
    badges: "moderator/1,subscriber/12",
    color: "#9ACD32",
    "display-name": "Leppunen",
    emotes: "",
    id: "3c33033a-e957-4ffe-a426-5334f8161127",
    "room-id": ROOM,
    "tmi-sent-ts": "1566417979702",
    "user-id": "42239452",
    ...extra,
  })
    .map(([k, v]) => `${k}=${v}`)
    .join(";");
const privmsg = (text: string, extra: Record<string, string> = {}, nick = "leppunen", channel = "pajlada") =>
  `@${tags(extra)} :${nick}!${nick}@${nick}.tmi.twitch.tv PRIVMSG #${channel} :${text}`;

describe("history lines", () => {
  it("reads a chat line as the channel's message, as its notification would", () => {
    expect(historyMessage(privmsg("hello Kappa", { emotes: "25:6-10" }), ROOM)).toEqual({
      id: "3c33033a-e957-4ffe-a426-5334f8161127",
      userId: "42239452",
      userName: "leppunen",
      userDisplayName: "Leppunen",
      userColor: "#9ACD32",
      fragments: [
        { type: "text", text: "hello " },
        { type: "emote", text: "Kappa", emoteId: "25" },
      ],
      timestamp: new Date(1566417979702),
      badges: [
        { setId: "moderator", id: "1" },
        { setId: "subscriber", id: "12" },
      ],
      broadcasterId: ROOM,
      reply: null,
      history: true,
    });
  });

  it.each<[string, string, unknown]>([
    ["an escaped display name", privmsg("hi", { "display-name": "A\\sB\\:C\\\\" }), { userDisplayName: "A B;C\\" }],
    ["no display name: the login", privmsg("hi", { "display-name": "" }), { userDisplayName: "leppunen" }],
    ["a colour that is none: the default", privmsg("hi", { color: "red;x" }), { userColor: "#9146FF" }],
    ["/me", privmsg("\u0001ACTION waves\u0001"), { fragments: [{ type: "text", text: "waves" }] }],
    ["a cheer's bits", privmsg("Cheer100", { bits: "100" }), { cheerBits: 100 }],
    ["no sent time: when the service heard it", privmsg("hi", { "tmi-sent-ts": "" }), { timestamp: new Date(1566417979914) }],
    [
      "a reply's parent and thread",
      privmsg("@bo yes", {
        "reply-parent-msg-id": "p1",
        "reply-parent-display-name": "Bo",
        "reply-parent-msg-body": "is\\sit?",
        "reply-parent-user-login": "bo",
        "reply-thread-parent-msg-id": "t1",
      }),
      {
        reply: {
          parentMessageId: "p1",
          parentUserName: "Bo",
          parentMessageBody: "is it?",
          parentUserLogin: "bo",
          threadMessageId: "t1",
        },
      },
    ],
  ])("%s", (_, line, expected) => {
    expect(historyMessage(line, ROOM)).toMatchObject(expected as object);
  });

  it.each<[string, string]>([
    ["a deleted message", privmsg("gone", { "rm-deleted": "1" })],
    ["another channel's", privmsg("hi", { "room-id": "999" })],
    ["without an id", privmsg("hi", { id: "" })],
    ["an oversized id", privmsg("hi", { id: "x".repeat(65) })],
    ["without a sender", privmsg("hi", { "user-id": "" })],
    ["a sender whose login is none", privmsg("hi", {}, "../x")],
    ["without any time", privmsg("hi", { "tmi-sent-ts": "", "rm-received-ts": "soon" })],
    ["a timeout", `@${tags()} :tmi.twitch.tv CLEARCHAT #pajlada :leppunen`],
    ["a notice", `@msg-id=rm-timeout :tmi.twitch.tv NOTICE #pajlada :x has been timed out.`],
    ["no IRC at all", "hello there"],
    ["tags without an end", "@a=b;c=d"],
    ["an oversized line", privmsg("x".repeat(20_000))],
    ["an oversized text", privmsg("x".repeat(1001))],
    ["too many tags", `@${Array.from({ length: 100 }, (_, i) => `k${i}=v`).join(";")};${tags()} :a!a@a PRIVMSG #c :hi`],
  ])("leaves out %s", (_, line) => {
    expect(historyMessage(line, ROOM)).toBeNull();
  });

  it.each<[string, string, string, string[]]>([
    ["two emotes, one twice", "Kappa hi Kappa LUL", "25:0-4,9-13/425618:15-17", ["[Kappa]", " hi ", "[Kappa]", " ", "[LUL]"]],
    // Ranges count code points, not UTF-16 units.
    ["after an emoji", "😀 Kappa", "25:2-6", ["😀 ", "[Kappa]"]],
    ["a range past the end is left out", "hi Kappa", "25:3-9", ["hi Kappa"]],
    ["overlapping ranges keep the first", "Kappa", "25:0-4/26:2-4", ["[Kappa]"]],
    ["ranges that are none are left out", "Kappa", "25:4-0,x-y,/:/26", ["Kappa"]],
  ])("emotes: %s", (_, text, emotesTag, expected) => {
    expect(fragmentsOf(text, emotesTag).map((f) => (f.type === "emote" ? `[${f.text}]` : f.text))).toEqual(expected);
  });
});

describe("the recent-messages answer", () => {
  it.each<[string, unknown, unknown]>([
    ["no object", "nope", null],
    ["no messages", { error: null }, null],
    [
      "lines that are no text, and a line twice",
      { messages: [7, null, privmsg("a"), privmsg("a")], error: null },
      { count: 1, error: null },
    ],
    ["the service's own error, kept short", { messages: [], error: "x".repeat(1000) }, { count: 0, error: "x".repeat(200) }],
  ])("%s", (_, body, expected) => {
    const parsed = parseRecentMessages(body, ROOM);
    expect(parsed === null ? null : { count: parsed.messages.length, error: parsed.error }).toEqual(expected);
  });

  it("keeps the last hundred messages of an oversized answer, oldest first", () => {
    const lines = Array.from({ length: 1000 }, (_, i) => privmsg(`m${i}`, { id: `id-${i}` }));
    const messages = parseRecentMessages({ messages: lines, error: null }, ROOM)!.messages;
    expect(messages).toHaveLength(HISTORY_LIMIT);
    expect([messages[0]!.id, messages.at(-1)!.id]).toEqual(["id-900", "id-999"]);
  });
});

describe("history before the live lines", () => {
  const line = (id: string, history = false) =>
    prepareLine(chatMessage(id, { ...(history ? { history: true as const } : {}) }), EMPTY_DECOR, null);

  it("puts its note and every earlier message in front, each message once, in the page's order before the live lines", () => {
    const live = [line("b"), line("c")];
    const merged = withHistory([line("a", true), line("b", true)], live, historyNote("100", "history.test"));
    expect(merged.map((l) => l.notice?.text ?? l.id)).toEqual(["Earlier messages, from history.test", "a", "b", "c"]);
    expect(merged[2]).toBe(live[0]);
    const arrivals = merged.map((l) => l.arrival);
    expect([...arrivals].sort((x, y) => x - y)).toEqual(arrivals);
    expect(arrivals[1]!).toBeLessThan(live[0]!.arrival);
    expect(arrivals[0]!).toBeGreaterThan(live[0]!.arrival - 1);
  });

  it.each<[string, () => readonly ReturnType<typeof line>[], number]>([
    ["an empty live list", () => [], 3],
    ["a full one: the newest are kept", () => Array.from({ length: 499 }, (_, i) => line(`l${i}`)), 500],
  ])("into %s", (_, live, length) => {
    const merged = withHistory([line("h1", true), line("h2", true)], live(), historyNote("100", "x"));
    expect(merged).toHaveLength(length);
  });

  it("adds nothing twice, and nothing it already has", () => {
    const live = [line("a")];
    expect(withHistory([line("a", true)], live, historyNote("100", "x"))).toBe(live);
    const once = withHistory([line("h", true)], live, historyNote("100", "x"));
    expect(withHistory([line("h2", true)], once, historyNote("100", "x"))).toBe(once);
  });
});
