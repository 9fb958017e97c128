import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Simulator } from "./server";
import { controlCall } from "./controlClient";
import { helix, sleep, startTestSim, TestSocket, type Frame } from "./testClient";

let sim: Simulator;
let call: ReturnType<typeof helix>;
let world: any;
let userId: string;
const sockets: TestSocket[] = [];

function connect(query = ""): TestSocket {
  const s = new TestSocket(`${sim.url.replace("http", "ws")}/ws${query}`);
  sockets.push(s);
  return s;
}

function subscribe(sessionId: string, broadcasterId: string, overrides: Record<string, unknown> = {}) {
  return call("POST", "/helix/eventsub/subscriptions", {
    type: "channel.chat.message",
    version: "1",
    condition: { broadcaster_user_id: broadcasterId, user_id: userId },
    transport: { method: "websocket", session_id: sessionId },
    ...overrides,
  });
}

const isChat = (f: Frame) => f.metadata.message_type === "notification";

beforeEach(async () => {
  sim = await startTestSim();
  world = await controlCall(sim, "GET", "/control/world");
  userId = world.users[0].id;
  call = helix(sim, (await controlCall(sim, "POST", "/control/tokens/issue", {})).access_token);
});
afterEach(async () => {
  for (const s of sockets.splice(0)) s.close();
  await sim.close();
});

describe("sessions", () => {
  it("welcomes with the session and the keepalive asked for, moved into 10..600", async () => {
    for (const [query, expected] of [
      ["", 10],
      ["?keepalive_timeout_seconds=30", 30],
      ["?keepalive_timeout_seconds=5", 10],
      ["?keepalive_timeout_seconds=900", 600],
    ] as const) {
      const s = connect(query);
      const welcome = await s.waitFor((f) => f.metadata.message_type === "session_welcome");
      expect(welcome.metadata).toEqual({
        message_id: expect.any(String),
        message_type: "session_welcome",
        message_timestamp: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z$/),
      });
      expect(welcome.payload.session).toEqual({
        id: expect.any(String),
        status: "connected",
        connected_at: expect.any(String),
        keepalive_timeout_seconds: expected,
        reconnect_url: null,
        recovery_url: null,
      });
    }
  });

  it("sends keepalives in silence and closes with the documented codes", async () => {
    await controlCall(sim, "POST", "/control/settings", {
      keepaliveSeconds: 0.1,
      welcomeTimeoutSeconds: 0.3,
      reconnectGraceSeconds: 0.2,
    });

    const idle = connect();
    await idle.waitFor((f) => f.metadata.message_type === "session_keepalive");
    expect((await idle.closed).code).toBe(4003);

    const chatty = connect();
    await chatty.welcome();
    chatty.ws.send("hello");
    expect((await chatty.closed).code).toBe(4001);

    const lingering = connect();
    await subscribe(await lingering.welcome(), world.channels[0].id);
    await controlCall(sim, "POST", "/control/eventsub/reconnect", {});
    await lingering.waitFor((f) => f.metadata.message_type === "session_reconnect");
    expect((await lingering.closed).code).toBe(4004);

    const stranger = connect("?reconnect_id=not-a-real-one");
    expect((await stranger.closed).code).toBe(4007);
  });
});

describe("subscriptions", () => {
  it("validates requests and refuses a duplicate with 409", async () => {
    const s = connect();
    const sessionId = await s.welcome();
    const channelId = world.channels[0].id;
    const ok = await subscribe(sessionId, channelId);
    expect(ok.status).toBe(202);
    expect(ok.body).toMatchObject({ total: 1, total_cost: 0, max_total_cost: 10 });
    expect(ok.body.data[0]).toMatchObject({
      status: "enabled",
      type: "channel.chat.message",
      version: "1",
      condition: { broadcaster_user_id: channelId, user_id: userId },
      transport: { method: "websocket", session_id: sessionId },
      cost: 0,
    });

    const cases: Array<[Record<string, unknown>, number, string]> = [
      [{}, 409, "subscription already exists"],
      [
        { transport: { method: "websocket", session_id: "gone" } },
        400,
        "websocket transport session does not exist or has already disconnected",
      ],
      [
        { condition: { broadcaster_user_id: world.channels[1].id, user_id: world.users[1].id } },
        403,
        "subscription missing proper authorization",
      ],
      [{ version: "2" }, 400, "The combination of values in the type and version fields is not valid"],
      [{ type: "channel.follow" }, 400, "The combination of values in the type and version fields is not valid"],
    ];
    for (const [overrides, status, message] of cases) {
      const res = await subscribe(sessionId, channelId, overrides);
      expect({ overrides, body: res.body }).toEqual({ overrides, body: { error: expect.any(String), status, message } });
    }
  });

  it("limits subscriptions per session", async () => {
    await controlCall(sim, "POST", "/control/settings", { maxSubscriptionsPerSession: 2 });
    const sessionId = await connect().welcome();
    expect((await subscribe(sessionId, world.channels[0].id)).status).toBe(202);
    expect((await subscribe(sessionId, world.channels[1].id)).status).toBe(202);
    expect((await subscribe(sessionId, world.channels[2].id)).status).toBe(429);
  });

  it("delivers generated chat with the full event shape to a subscribed session", async () => {
    const s = connect();
    const channel = world.channels[2];
    const sub = await subscribe(await s.welcome(), channel.id);
    await controlCall(sim, "POST", "/control/chat/rate", { login: channel.login, perSecond: 200 });
    await s.waitFor(() => s.ofType("notification").length >= 60);
    const notes = s.ofType("notification");
    expect(notes[0]!.metadata).toMatchObject({
      message_type: "notification",
      subscription_type: "channel.chat.message",
      subscription_version: "1",
    });
    expect(notes[0]!.payload.subscription.id).toBe(sub.body.data[0].id);
    const event = notes[0]!.payload.event;
    expect(Object.keys(event).sort()).toEqual(
      [
        "broadcaster_user_id",
        "broadcaster_user_login",
        "broadcaster_user_name",
        "source_broadcaster_user_id",
        "source_broadcaster_user_login",
        "source_broadcaster_user_name",
        "chatter_user_id",
        "chatter_user_login",
        "chatter_user_name",
        "message_id",
        "source_message_id",
        "is_source_only",
        "message",
        "color",
        "badges",
        "source_badges",
        "message_type",
        "cheer",
        "reply",
        "channel_points_custom_reward_id",
        "channel_points_animation_id",
      ].sort(),
    );
    expect(event).toMatchObject({
      broadcaster_user_id: channel.id,
      broadcaster_user_login: channel.login,
      broadcaster_user_name: channel.display_name,
    });

    const fragments = notes.flatMap((n) => n.payload.event.message.fragments);
    for (const f of fragments) expect(Object.keys(f).sort()).toEqual(["cheermote", "emote", "mention", "text", "type"]);
    for (const n of notes)
      expect(n.payload.event.message.fragments.map((f: any) => f.text).join("")).toBe(n.payload.event.message.text);
    const emote = fragments.find((f: any) => f.type === "emote");
    expect(emote.emote).toEqual({
      id: expect.any(String),
      emote_set_id: expect.any(String),
      owner_id: expect.any(String),
      format: expect.any(Array),
    });
    const image = await fetch(`${sim.url}/emoticons/v2/${emote.emote.id}/default/dark/1.0`);
    expect(image.status).toBe(200);

    // Other channels stay quiet: chat only flows where someone listens.
    expect(notes.every((n) => n.payload.event.broadcaster_user_id === channel.id)).toBe(true);
  });

  it("counts the chat it sent, per channel and per receiving session, until a reset", async () => {
    const [a, b] = [world.channels[0], world.channels[1]];
    const first = connect();
    const second = connect();
    await subscribe(await first.welcome(), a.id);
    const secondSession = await second.welcome();
    await subscribe(secondSession, a.id);
    await subscribe(secondSession, b.id);
    for (const login of [a.login, a.login, b.login])
      await controlCall(sim, "POST", "/control/chat/send", { login, text: "counted" });
    await second.waitFor(() => second.ofType("notification").length === 3);
    await first.waitFor(() => first.ofType("notification").length === 2);
    expect(await controlCall(sim, "GET", "/control/chat/delivered")).toEqual({
      [a.login]: { messages: 2, notifications: 4 },
      [b.login]: { messages: 1, notifications: 1 },
    });

    await controlCall(sim, "POST", "/control/reset", {});
    expect(await controlCall(sim, "GET", "/control/chat/delivered")).toEqual({});
  });

  it("hands over on reconnect: same subscriptions, no message lost or doubled", async () => {
    const old = connect();
    const sessionId = await old.welcome();
    const channel = world.channels[0];
    await subscribe(sessionId, channel.id);

    let sent = 0;
    let sending = true;
    const pump = (async () => {
      while (sending) {
        await controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: `n${sent++}` });
      }
    })();
    await sleep(30);
    await controlCall(sim, "POST", "/control/eventsub/reconnect", {});
    const notice = await old.waitFor((f) => f.metadata.message_type === "session_reconnect");
    expect(notice.payload.session).toMatchObject({ id: sessionId, status: "reconnecting", keepalive_timeout_seconds: null });
    await sleep(30);
    const fresh = connect(notice.payload.session.reconnect_url.replace(/^ws:\/\/[^/]+\/ws/, ""));
    expect(await fresh.welcome()).toBe(sessionId);
    expect((await old.closed).code).toBe(1000);
    await sleep(30);
    sending = false;
    await pump;

    const texts = [...old.ofType("notification"), ...fresh.ofType("notification")].map((f) => f.payload.event.message.text);
    expect(texts).toEqual(Array.from({ length: sent }, (_, i) => `n${i}`));
    expect(old.ofType("notification").length).toBeGreaterThan(0);
    expect(fresh.ofType("notification").length).toBeGreaterThan(0);
    const listed = await call("GET", "/helix/eventsub/subscriptions");
    expect(listed.body.data).toHaveLength(1);
  });

  it("forgets a dropped socket's subscriptions", async () => {
    const s = connect();
    const sessionId = await s.welcome();
    const sub = await subscribe(sessionId, world.channels[0].id);
    await controlCall(sim, "POST", "/control/eventsub/drop", {});
    await s.closed;
    expect((await call("GET", "/helix/eventsub/subscriptions")).body.data).toEqual([]);
    expect((await call("DELETE", `/helix/eventsub/subscriptions?id=${sub.body.data[0].id}`)).status).toBe(404);
    expect((await subscribe(sessionId, world.channels[0].id)).status).toBe(400);
  });

  it("sends a revocation and stops delivering", async () => {
    const s = connect();
    const channel = world.channels[0];
    const sub = await subscribe(await s.welcome(), channel.id);
    expect((await controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: "before" })).delivered).toBe(1);
    await s.waitFor((f) => f.metadata.message_type === "notification");
    await controlCall(sim, "POST", "/control/eventsub/revoke", { login: channel.login });
    const revocation = await s.waitFor((f) => f.metadata.message_type === "revocation");
    expect(revocation.payload.subscription).toMatchObject({
      id: sub.body.data[0].id,
      status: "authorization_revoked",
      type: "channel.chat.message",
    });
    expect(revocation.metadata.subscription_type).toBe("channel.chat.message");
    // The control call says whether anyone got the message: nobody, once revoked.
    expect(await controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: "after" })).toEqual({
      message_id: expect.any(String),
      delivered: 0,
      copies: [],
    });
    await sleep(50);
    expect(s.ofType("notification").map((f) => f.payload.event.message.text)).toEqual(["before"]);
  });
});

describe("failures a client must recover from", () => {
  it("revokes one type of a channel's subscriptions with the status given, in the service's shape", async () => {
    const s = connect();
    const channel = world.channels[1];
    const sessionId = await s.welcome();
    const chat = await subscribe(sessionId, channel.id);
    await subscribe(sessionId, channel.id, { type: "channel.chat.message_delete" });

    const revoked = await controlCall(sim, "POST", "/control/eventsub/revoke", {
      login: channel.login,
      type: "channel.chat.message",
      status: "user_removed",
    });
    expect(revoked).toEqual({ revoked: 1 });
    const frame = await s.waitFor((f) => f.metadata.message_type === "revocation");
    expect(frame.metadata).toMatchObject({ subscription_type: "channel.chat.message", subscription_version: "1" });
    expect(frame.payload.subscription).toEqual({
      id: chat.body.data[0].id,
      status: "user_removed",
      type: "channel.chat.message",
      version: "1",
      cost: 0,
      condition: { broadcaster_user_id: channel.id, user_id: userId },
      transport: { method: "websocket", session_id: sessionId, connected_at: expect.any(String) },
      created_at: expect.any(String),
    });
    // The session and the channel's other subscription stay.
    expect(await controlCall(sim, "POST", "/control/chat/clear", { login: channel.login })).toEqual({ delivered: 0 });
    const sent = await controlCall<any>(sim, "POST", "/control/chat/send", { login: channel.login, text: "x" });
    expect(sent.delivered).toBe(0);
    expect(await controlCall(sim, "POST", "/control/chat/delete", { login: channel.login, message_id: sent.message_id })).toEqual(
      {
        delivered: 1,
      },
    );
    expect(s.ws.readyState).toBe(s.ws.OPEN);

    await expect(controlCall(sim, "POST", "/control/eventsub/revoke", { status: "Not A Status" })).rejects.toThrow(/400/);
  });

  it("holds a socket that is never welcomed, and closes one right after its welcome when told", async () => {
    await controlCall(sim, "POST", "/control/settings", { keepaliveSeconds: 0.1, welcomeTimeoutSeconds: 0.3 });
    await controlCall(sim, "POST", "/control/settings", { withholdWelcome: true });
    const silent = connect();
    await new Promise<void>((resolve) => silent.ws.once("open", () => resolve()));
    await controlCall(sim, "POST", "/control/settings", { withholdWelcome: false });
    // A welcomed socket beside it gets its keepalive and its 4003 meanwhile.
    const unused = connect();
    expect((await unused.closed).code).toBe(4003);
    expect(silent.frames).toEqual([]);
    expect(silent.ws.readyState).toBe(silent.ws.OPEN);
    await controlCall(sim, "POST", "/control/eventsub/drop", {});
    await silent.closed;

    await controlCall(sim, "POST", "/control/settings", { closeAfterWelcomeCode: 4000 });
    const brief = connect();
    expect((await brief.closed).code).toBe(4000);
    expect(brief.frames.map((f) => f.metadata.message_type)).toEqual(["session_welcome"]);
    expect((await subscribe(brief.frames[0]!.payload.session.id, world.channels[0].id)).status).toBe(400);
    await expect(controlCall(sim, "POST", "/control/settings", { closeAfterWelcomeCode: 1006 })).rejects.toThrow(/400/);
  });
});

describe("sending chat", () => {
  it("echoes a sent message to subscribers and checks sender, length and slow mode", async () => {
    const s = connect();
    const channel = world.channels[4];
    await subscribe(await s.welcome(), channel.id);
    const send = (message: string, sender = userId) =>
      call("POST", "/helix/chat/messages", { broadcaster_id: channel.id, sender_id: sender, message });

    const sent = await send("hello @" + channel.login + " GlowUp");
    expect(sent.body).toEqual({ data: [{ message_id: expect.any(String), is_sent: true, drop_reason: null }] });
    const echo = await s.waitFor(isChat);
    expect(echo.payload.event).toMatchObject({ message_id: sent.body.data[0].message_id, chatter_user_id: userId });
    expect(echo.payload.event.message.fragments.map((f: any) => f.type)).toEqual(["text", "mention", "text", "emote"]);

    expect((await send("x".repeat(501))).status).toBe(422);
    expect((await send("x".repeat(500))).status).toBe(200);
    expect((await send("hi", world.users[1].id)).status).toBe(403);

    await controlCall(sim, "POST", `/control/channels/${channel.login}`, { slow_mode: 30 });
    const slow = await send("too soon");
    expect(slow.body.data[0]).toMatchObject({
      is_sent: false,
      message_id: "",
      drop_reason: { code: "msg_slowmode", message: expect.any(String) },
    });
  });

  it("drops an identical message sent again within 30 seconds", async () => {
    const channelId = world.channels[4].id;
    const body = { broadcaster_id: channelId, sender_id: userId, message: "same" };
    expect((await call("POST", "/helix/chat/messages", body)).body.data[0].is_sent).toBe(true);
    expect((await call("POST", "/helix/chat/messages", body)).body.data[0].drop_reason.code).toBe("msg_duplicate");
  });
});

describe("moderation, notices and modes", () => {
  const CHAT_TYPES = [
    "channel.chat.message",
    "channel.chat.message_delete",
    "channel.chat.clear_user_messages",
    "channel.chat.clear",
    "channel.chat.notification",
    "channel.chat_settings.update",
  ];

  /** Subscribes a session to every chat type of a channel; answers the frames of one type. */
  async function subscribeAll(s: TestSocket, sessionId: string, broadcasterId: string) {
    for (const type of CHAT_TYPES) expect((await subscribe(sessionId, broadcasterId, { type })).status).toBe(202);
    return (type: string) => s.frames.filter((f) => f.metadata.subscription_type === type).map((f) => f.payload.event);
  }

  it("nine channels of every chat type fit one socket, at no cost", async () => {
    const sessionId = await connect().welcome();
    let last: any;
    for (const channel of world.channels.slice(0, 9))
      for (const type of CHAT_TYPES) {
        last = await subscribe(sessionId, channel.id, { type });
        expect(last.status).toBe(202);
      }
    expect(last.body).toMatchObject({ total: 54, total_cost: 0, max_total_cost: 10 });
    expect(last.body.data[0].cost).toBe(0);
  });

  it("delivers a deletion, a user's clearing and a chat clearing with the service's fields", async () => {
    const s = connect();
    const channel = world.channels[0];
    const of = await subscribeAll(s, await s.welcome(), channel.id);
    const chatter = world.chatters[1];
    const sent = await controlCall(sim, "POST", "/control/chat/send", {
      login: channel.login,
      text: "gone soon",
      chatter: chatter.login,
    });
    const broadcaster = {
      broadcaster_user_id: channel.id,
      broadcaster_user_login: channel.login,
      broadcaster_user_name: channel.display_name,
    };
    const target = { target_user_id: chatter.id, target_user_login: chatter.login, target_user_name: chatter.display_name };

    expect(await controlCall(sim, "POST", "/control/chat/delete", { login: channel.login, message_id: sent.message_id })).toEqual(
      {
        delivered: 1,
      },
    );
    await s.waitFor(() => of("channel.chat.message_delete").length === 1);
    expect(of("channel.chat.message_delete")[0]).toEqual({ ...broadcaster, ...target, message_id: sent.message_id });

    await controlCall(sim, "POST", "/control/chat/clear-user", { login: channel.login, chatter: chatter.login });
    await s.waitFor(() => of("channel.chat.clear_user_messages").length === 1);
    expect(of("channel.chat.clear_user_messages")[0]).toEqual({ ...broadcaster, ...target });

    await controlCall(sim, "POST", "/control/chat/clear", { login: channel.login });
    await s.waitFor(() => of("channel.chat.clear").length === 1);
    expect(of("channel.chat.clear")[0]).toEqual(broadcaster);

    // A message the simulator never held needs its author named.
    await expect(controlCall(sim, "POST", "/control/chat/delete", { login: channel.login, message_id: "nope" })).rejects.toThrow(
      /404/,
    );
  });

  it("sends each notice kind with its own object set and the others null", async () => {
    const s = connect();
    const channel = world.channels[0];
    const of = await subscribeAll(s, await s.welcome(), channel.id);
    const cases: Array<[string, Record<string, unknown>, RegExp]> = [
      ["sub", {}, /subscribed at Tier 1\.$/],
      ["resub", { count: 14, text: "still here" }, /subscribed for 14 months!/],
      [
        "sub_gift",
        { recipient: world.chatters[2].login },
        new RegExp(`gifted a Tier 1 sub to ${world.chatters[2].display_name}!`),
      ],
      ["community_sub_gift", { count: 5 }, /is gifting 5 Tier 1 Subs/],
      ["raid", { count: 321 }, /^321 raiders from /],
      ["announcement", { text: "stream starts at 8", color: "BLUE" }, /^$/],
    ];
    for (const [noticeType, extra] of cases)
      await controlCall(sim, "POST", "/control/chat/notify", { login: channel.login, notice_type: noticeType, ...extra });
    await s.waitFor(() => of("channel.chat.notification").length === cases.length);
    const events = of("channel.chat.notification");
    cases.forEach(([noticeType, extra, system], i) => {
      const event = events[i];
      expect(event.notice_type).toBe(noticeType);
      expect(event.system_message).toMatch(system);
      expect(event[noticeType]).not.toBeNull();
      for (const other of ["sub", "resub", "sub_gift", "community_sub_gift", "raid", "announcement"])
        if (other !== noticeType) expect(event[other]).toBeNull();
      expect(event.message.text).toBe((extra.text as string | undefined) ?? "");
    });
    expect(events[5].announcement).toEqual({ color: "BLUE" });
    expect(events[4].raid.viewer_count).toBe(321);
    await expect(
      controlCall(sim, "POST", "/control/chat/notify", { login: channel.login, notice_type: "bogus" }),
    ).rejects.toThrow(/400/);
  });

  it("changes modes: the event and Helix's chat settings agree", async () => {
    const s = connect();
    const channel = world.channels[0];
    const of = await subscribeAll(s, await s.welcome(), channel.id);
    await controlCall(sim, "POST", "/control/chat/modes", {
      login: channel.login,
      slow_mode: 30,
      follower_mode_duration: 10,
      subscriber_mode: true,
      emote_mode: true,
    });
    await s.waitFor(() => of("channel.chat_settings.update").length === 1);
    expect(of("channel.chat_settings.update")[0]).toMatchObject({
      emote_mode: true,
      follower_mode: true,
      follower_mode_duration_minutes: 10,
      slow_mode: true,
      slow_mode_wait_time_seconds: 30,
      subscriber_mode: true,
    });
    const settings = await call("GET", `/helix/chat/settings?broadcaster_id=${channel.id}`);
    expect(settings.body.data[0]).toMatchObject({
      emote_mode: true,
      follower_mode: true,
      follower_mode_duration: 10,
      slow_mode: true,
      slow_mode_wait_time: 30,
      subscriber_mode: true,
    });

    await controlCall(sim, "POST", "/control/chat/modes", { login: channel.login, slow_mode: 0, follower_mode_duration: null });
    await s.waitFor(() => of("channel.chat_settings.update").length === 2);
    expect(of("channel.chat_settings.update")[1]).toMatchObject({
      follower_mode: false,
      follower_mode_duration_minutes: null,
      slow_mode: false,
      slow_mode_wait_time_seconds: null,
    });
  });
});

describe("Shared Chat", () => {
  const chatOf = (s: TestSocket, broadcasterId: string) =>
    s
      .ofType("notification")
      .filter(
        (f) => f.metadata.subscription_type === "channel.chat.message" && f.payload.event.broadcaster_user_id === broadcasterId,
      );

  it("copies a message to every other channel of the session, with its source, and keeps a source-only one at home", async () => {
    const [a, b, c] = world.channels;
    const s = connect();
    const sessionId = await s.welcome();
    for (const channel of [a, b, c]) expect((await subscribe(sessionId, channel.id)).status).toBe(202);
    await controlCall(sim, "POST", "/control/chat/shared", { logins: [a.login, b.login, c.login] });

    const sent = await controlCall(sim, "POST", "/control/chat/send", {
      login: a.login,
      text: "hello all",
      badges: [{ set_id: "moderator", id: "1" }],
    });
    expect(sent.copies.map((copy: any) => copy.login)).toEqual([b.login, c.login]);
    await s.waitFor(() => chatOf(s, b.id).length === 1 && chatOf(s, c.id).length === 1);
    const original = chatOf(s, a.id)[0]!.payload.event;
    expect(original).toMatchObject({ message_id: sent.message_id, source_broadcaster_user_id: null, is_source_only: false });
    const copy = chatOf(s, b.id)[0]!.payload.event;
    expect(copy).toMatchObject({
      message_id: sent.copies[0].message_id,
      source_broadcaster_user_id: a.id,
      source_broadcaster_user_login: a.login,
      source_broadcaster_user_name: a.display_name,
      source_message_id: sent.message_id,
      source_badges: [{ set_id: "moderator", id: "1", info: "" }],
      badges: [],
      is_source_only: false,
      message: { text: "hello all" },
    });
    expect(copy.message_id).not.toBe(sent.message_id);

    const home = await controlCall(sim, "POST", "/control/chat/send", { login: b.login, text: "just us", source_only: true });
    expect(home.copies).toEqual([]);
    await s.waitFor(() => chatOf(s, b.id).length === 2);
    expect(chatOf(s, b.id)[1]!.payload.event).toMatchObject({ is_source_only: true, source_broadcaster_user_id: null });
    expect(chatOf(s, a.id)).toHaveLength(1);
  });

  it("tells the other channels of a notice as its shared_chat_ kind, with its source", async () => {
    const [a, b, c] = world.channels;
    const s = connect();
    const sessionId = await s.welcome();
    for (const channel of [a, b, c])
      expect((await subscribe(sessionId, channel.id, { type: "channel.chat.notification" })).status).toBe(202);
    const noticesOf = (broadcasterId: string) =>
      s
        .ofType("notification")
        .map((f) => f.payload.event)
        .filter((event) => event.notice_type !== undefined && event.broadcaster_user_id === broadcasterId);
    await controlCall(sim, "POST", "/control/chat/shared", { logins: [a.login, b.login] });

    const raid = await controlCall(sim, "POST", "/control/chat/notify", { login: a.login, notice_type: "raid", count: 7 });
    expect(raid.copies.map((copy: any) => copy.login)).toEqual([b.login]);
    await s.waitFor(() => noticesOf(a.id).length === 1 && noticesOf(b.id).length === 1);
    const original = noticesOf(a.id)[0];
    expect(original).toMatchObject({ notice_type: "raid", source_broadcaster_user_id: null, shared_chat_raid: null });
    const copy = noticesOf(b.id)[0];
    expect(copy).toMatchObject({
      notice_type: "shared_chat_raid",
      message_id: raid.copies[0].message_id,
      source_broadcaster_user_id: a.id,
      source_broadcaster_user_login: a.login,
      source_message_id: raid.message_id,
      system_message: original.system_message,
      raid: null,
      shared_chat_raid: original.raid,
    });
    expect(copy.message_id).not.toBe(raid.message_id);
    // A channel outside the session hears nothing of it.
    expect(noticesOf(c.id)).toEqual([]);
  });

  it("tells the session's begin, update and end, answers it on Helix, and counts those subscriptions' cost", async () => {
    const [a, b, c] = world.channels;
    const s = connect();
    const sessionId = await s.welcome();
    const shared = (type: string, channel: any) =>
      call("POST", "/helix/eventsub/subscriptions", {
        type,
        version: "1",
        condition: { broadcaster_user_id: channel.id },
        transport: { method: "websocket", session_id: sessionId },
      });
    const begin = await shared("channel.shared_chat.begin", c);
    expect(begin.status).toBe(202);
    expect(begin.body).toMatchObject({ data: [{ cost: 1 }], total_cost: 1, max_total_cost: 10 });
    expect((await shared("channel.shared_chat.update", a)).status).toBe(202);
    expect((await shared("channel.shared_chat.end", a)).status).toBe(202);

    expect((await call("GET", `/helix/shared_chat/session?broadcaster_id=${a.id}`)).body).toEqual({ data: [] });
    const { session_id } = await controlCall(sim, "POST", "/control/chat/shared", { logins: [a.login, b.login] });
    const helixSession = (await call("GET", `/helix/shared_chat/session?broadcaster_id=${b.id}`)).body.data[0];
    expect(helixSession).toMatchObject({
      session_id,
      host_broadcaster_id: a.id,
      participants: [{ broadcaster_id: a.id }, { broadcaster_id: b.id }],
    });

    await controlCall(sim, "POST", "/control/chat/shared/join", { login: c.login, to: a.login });
    const events = () => s.ofType("notification").map((f) => [f.metadata.subscription_type, f.payload.event]);
    await s.waitFor(() => events().length === 2);
    expect(events()).toEqual([
      [
        "channel.shared_chat.begin",
        expect.objectContaining({
          session_id,
          broadcaster_user_id: c.id,
          host_broadcaster_user_id: a.id,
          participants: [a, b, c].map((ch) => expect.objectContaining({ broadcaster_user_id: ch.id })),
        }),
      ],
      ["channel.shared_chat.update", expect.objectContaining({ session_id, broadcaster_user_id: a.id })],
    ]);
    expect(await controlCall(sim, "POST", "/control/chat/shared/end", { login: b.login })).toEqual({ ended: true });
    await s.waitFor(() => events().length === 3);
    expect(events()[2]).toEqual(["channel.shared_chat.end", expect.not.objectContaining({ participants: expect.anything() })]);
    expect((await call("GET", `/helix/shared_chat/session?broadcaster_id=${a.id}`)).body).toEqual({ data: [] });
  });

  it("refuses subscriptions past the user's total cost, and sessions that are no sessions", async () => {
    const s = connect();
    const sessionId = await s.welcome();
    const statuses: number[] = [];
    for (const channel of world.channels.slice(0, 11))
      statuses.push(
        (
          await call("POST", "/helix/eventsub/subscriptions", {
            type: "channel.shared_chat.begin",
            version: "1",
            condition: { broadcaster_user_id: channel.id },
            transport: { method: "websocket", session_id: sessionId },
          })
        ).status,
      );
    expect(statuses.filter((status) => status === 202)).toHaveLength(10);
    expect(statuses.at(-1)).toBe(429);
    const [a] = world.channels;
    await expect(controlCall(sim, "POST", "/control/chat/shared", { logins: [a.login] })).rejects.toThrow(/400/);
    await expect(controlCall(sim, "POST", "/control/chat/shared", { logins: [a.login, a.login] })).rejects.toThrow(/400/);
  });
});
