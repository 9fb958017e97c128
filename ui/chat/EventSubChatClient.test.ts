// @vitest-environment node
// The client against the simulator's real EventSub WebSocket and Helix endpoints.
// Timers are played by hand so the reconnect delay and the keepalive watchdog can be
// stepped through without waiting; sockets and requests are real.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { controlCall } from "../../sim/src/controlClient";
import { startSimulator } from "../../sim/src/server";
import { setHelixTokenSource } from "../lib/helix";
import {
  EventSubChatClient,
  KEEPALIVE_MARGIN_MS,
  RECONNECT_DELAY_MS,
  isEventSubReconnectUrl,
  keepaliveWatchdogMs,
  type SocketLike,
  type TimerApi,
} from "./EventSubChatClient";
import type { ChannelEvent, ChatMessage } from "./eventSubFrames";

type Sim = Awaited<ReturnType<typeof startSimulator>>;

let sim: Sim;
let world: { users: Array<{ id: string; login: string }>; channels: Array<{ id: string; login: string }> };

const control = <T = unknown>(method: string, route: string, body?: unknown) => controlCall<T>(sim, method, route, body);

/** Timers the test fires by hand. */
class ManualTimers implements TimerApi {
  private nextId = 1;
  readonly armed = new Map<number, { callback: () => void; delayMs: number }>();
  set(callback: () => void, delayMs: number): unknown {
    const id = this.nextId++;
    this.armed.set(id, { callback, delayMs });
    return id;
  }
  clear(handle: unknown): void {
    this.armed.delete(handle as number);
  }
  delays(): number[] {
    return [...this.armed.values()].map((entry) => entry.delayMs).sort((a, b) => a - b);
  }
  fire(delayMs: number): void {
    const found = [...this.armed.entries()].find(([, entry]) => entry.delayMs === delayMs);
    if (!found) throw new Error(`No timer of ${delayMs} ms armed (armed: ${this.delays().join(", ")})`);
    this.armed.delete(found[0]);
    found[1].callback();
  }
}

interface Recorded {
  method: string;
  url: URL;
  body: Record<string, any> | null;
  authorization: string | null;
}

/** A client wired to the simulator, with every socket, welcome and request recorded. */
function harness() {
  const timers = new ManualTimers();
  const sockets: WebSocket[] = [];
  const welcomes: string[] = [];
  const requests: Recorded[] = [];
  const client = new EventSubChatClient({
    eventSubUrl: sim.url.replace(/^http/, "ws"),
    helixUrl: sim.url,
    timers,
    createSocket: (url) => {
      const socket = new WebSocket(url);
      sockets.push(socket);
      socket.on("message", (data) => {
        try {
          const frame = JSON.parse(String(data));
          if (frame?.metadata?.message_type === "session_welcome") welcomes.push(frame.payload.session.id);
        } catch {
          // Recorded frames are the simulator's; a broken one is the client's business.
        }
      });
      return socket as unknown as SocketLike;
    },
    fetch: async (input, init) => {
      const body = typeof init?.body === "string" ? JSON.parse(init.body) : null;
      const authorization = new Headers(init?.headers).get("Authorization");
      requests.push({ method: init?.method ?? "GET", url: new URL(String(input)), body, authorization });
      return fetch(input, init);
    },
  });
  const connection: boolean[] = [];
  const errors: Array<string | null> = [];
  client.onConnectionChange((value) => connection.push(value));
  client.onError((value) => errors.push(value));
  const subscriptionPosts = () =>
    requests.filter((r) => r.method === "POST" && r.url.pathname === "/helix/eventsub/subscriptions");
  return { client, timers, sockets, welcomes, requests, connection, errors, subscriptionPosts };
}

type Harness = ReturnType<typeof harness>;
const harnesses: Harness[] = [];

async function issueToken(): Promise<string> {
  const tokens = await control<{ access_token: string }>("POST", "/control/tokens/issue", { user: "primary" });
  return tokens.access_token;
}

async function signedIn(): Promise<Harness & { token: string }> {
  const h = harness();
  harnesses.push(h);
  const token = await issueToken();
  h.client.setCredentials(token, world.users[0].id);
  return { ...h, token };
}

function collector() {
  const received: ChatMessage[] = [];
  return { received, listener: (message: ChatMessage) => received.push(message) };
}

async function say(login: string, text: string): Promise<void> {
  await control("POST", "/control/chat/send", { login, text });
}

/** Connected, and every subscription request answered. */
async function settled(h: Harness, subscriptions: number): Promise<void> {
  await vi.waitFor(() => expect(h.connection.at(-1)).toBe(true));
  await vi.waitFor(async () => {
    const posts = (await control<unknown[]>("GET", "/control/log?path=/helix/eventsub/subscriptions")).length;
    expect(posts).toBeGreaterThanOrEqual(subscriptions);
  });
  // The answer reaches the client a moment after the simulator logged the request.
  await new Promise((resolve) => setTimeout(resolve, 50));
}

beforeAll(async () => {
  sim = await startSimulator({ port: 0, seed: 1 });
});

afterAll(async () => {
  await sim.close();
});

beforeEach(async () => {
  await control("POST", "/control/reset", { seed: 1 });
  await control("POST", "/control/chat/rate", { perSecond: 0 });
  world = await control("GET", "/control/world");
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  for (const h of harnesses.splice(0)) {
    h.client.disconnect();
    for (const socket of h.sockets) socket.terminate();
  }
  vi.restoreAllMocks();
});

describe("EventSubChatClient against the simulator", () => {
  it("is one instance per page", () => {
    expect(EventSubChatClient.getInstance()).toBe(EventSubChatClient.getInstance());
  });

  it("subscribes pending channels at the welcome, with the new session id, once each", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    const { listener } = collector();
    await h.client.subscribe(a.id, listener);
    await h.client.subscribe(b.id, listener);
    expect(h.subscriptionPosts()).toHaveLength(0);
    expect(h.connection).toEqual([false]);

    await settled(h, 2);
    expect(h.sockets).toHaveLength(1);
    expect(h.connection).toEqual([false, true]);
    const posts = h.subscriptionPosts();
    expect(posts.map((p) => p.body?.condition.broadcaster_user_id)).toEqual([a.id, b.id]);
    for (const post of posts) {
      expect(post.body).toEqual({
        type: "channel.chat.message",
        version: "1",
        condition: { broadcaster_user_id: post.body?.condition.broadcaster_user_id, user_id: world.users[0].id },
        transport: { method: "websocket", session_id: h.welcomes[0] },
      });
    }

    // A channel that already holds a subscription only gains a listener.
    await h.client.subscribe(a.id, () => {});
    expect(h.subscriptionPosts()).toHaveLength(2);
  });

  it("hands every message to each listener of its channel in order, and drops what nobody hears", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    const order: string[] = [];
    await h.client.subscribe(a.id, (m) => order.push(`first ${m.fragments.map((f) => f.text).join("")}`));
    await h.client.subscribe(a.id, (m) => order.push(`second ${m.fragments.map((f) => f.text).join("")}`));
    await settled(h, 1);

    await say(b.login, "nobody listens here");
    await say(a.login, "one");
    await say(a.login, "two");
    await vi.waitFor(() => expect(order).toHaveLength(4));
    expect(order).toEqual(["first one", "second one", "first two", "second two"]);
  });

  it("sends DELETE for the last listener's subscription and then closes", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    const { listener } = collector();
    await h.client.subscribe(a.id, listener);
    await settled(h, 1);

    h.client.unsubscribe(a.id, listener);
    const deletes = h.requests.filter((r) => r.method === "DELETE");
    expect(deletes).toHaveLength(1);
    expect(deletes[0].url.pathname).toBe("/helix/eventsub/subscriptions");
    expect(deletes[0].url.searchParams.get("id")).toMatch(/.+/);
    expect(deletes[0].url.searchParams.get("id")).not.toBe("existing");
    await vi.waitFor(() => expect(h.sockets[0].readyState).toBe(WebSocket.CLOSED));
    // A planned close tells nobody and plans no reconnect.
    expect(h.connection).toEqual([false, true]);
    expect(h.timers.delays()).toEqual([]);
  });

  it("after a drop, reconnects 3000 ms later and subscribes both channels on the new session", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    const fromA = collector();
    const fromB = collector();
    await h.client.subscribe(a.id, fromA.listener);
    await h.client.subscribe(b.id, fromB.listener);
    await settled(h, 2);

    await control("POST", "/control/eventsub/drop", {});
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(false));
    expect(h.timers.delays()).toEqual([RECONNECT_DELAY_MS]);
    expect(h.sockets).toHaveLength(1);

    await control("DELETE", "/control/log");
    h.timers.fire(RECONNECT_DELAY_MS);
    expect(h.sockets).toHaveLength(2);
    await settled(h, 2);
    const posts = h.subscriptionPosts().slice(2);
    expect(posts.map((p) => p.body?.condition.broadcaster_user_id).sort()).toEqual([a.id, b.id].sort());
    expect(posts.every((p) => p.body?.transport.session_id === h.welcomes[1])).toBe(true);
    expect(h.welcomes[1]).not.toBe(h.welcomes[0]);

    await say(a.login, "back on a");
    await say(b.login, "back on b");
    await vi.waitFor(() => expect(fromA.received.length + fromB.received.length).toBe(2));
    expect(h.connection).toEqual([false, true, false, true]);
  });

  it("connects at once when a channel is subscribed during the reconnect wait", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    await h.client.subscribe(a.id, () => {});
    await settled(h, 1);
    await control("POST", "/control/eventsub/drop", {});
    await vi.waitFor(() => expect(h.timers.delays()).toEqual([RECONNECT_DELAY_MS]));

    await h.client.subscribe(b.id, () => {});
    expect(h.sockets).toHaveLength(2);
    expect(h.timers.delays()).toEqual([]);
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(true));
  });

  it("does not reconnect after a drop when no channel has listeners", async () => {
    const h = await signedIn();
    h.client.connect();
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(true));
    await control("POST", "/control/eventsub/drop", {});
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(false));
    expect(h.timers.delays()).toEqual([]);
  });

  it("records 'existing' when Helix says the subscription already exists, and clears the error", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    await control("POST", "/control/fail", {
      method: "POST",
      path: "/helix/eventsub/subscriptions",
      status: 400,
      count: 1,
      body: { error: "Bad Request", status: 400, message: "no permission" },
    });
    await h.client.subscribe(a.id, () => {});
    await settled(h, 1);
    await vi.waitFor(() => expect(h.errors).toEqual(["no permission"]));

    await control("POST", "/control/fail", {
      method: "POST",
      path: "/helix/eventsub/subscriptions",
      status: 409,
      count: 1,
      body: { error: "Conflict", status: 409, message: "subscription already exists" },
    });
    const listener = () => {};
    await h.client.subscribe(b.id, listener);
    expect(h.errors).toEqual(["no permission", null]);
    expect(console.log).toHaveBeenCalledWith("Subscription already exists for", b.id);

    h.client.unsubscribe(b.id, listener);
    const deleted = h.requests.find((r) => r.method === "DELETE");
    expect(deleted?.url.searchParams.get("id")).toBe("existing");
  });

  it("reports a subscription answer that names no id and records nothing, so the next subscribe asks again", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    await control("POST", "/control/fail", {
      method: "POST",
      path: "/helix/eventsub/subscriptions",
      status: 202,
      count: 1,
      body: { data: [{ status: "enabled" }] },
    });
    await h.client.subscribe(a.id, () => {});
    await settled(h, 1);
    await vi.waitFor(() => expect(h.errors).toEqual(["Failed to subscribe to chat"]));

    await h.client.subscribe(a.id, () => {});
    expect(h.subscriptionPosts()).toHaveLength(2);
    expect(h.errors).toEqual(["Failed to subscribe to chat", null]);
  });

  it("treats a socket that stays silent past the keepalive timeout as dropped", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    await h.client.subscribe(a.id, () => {});
    await settled(h, 1);
    const [watchdog] = h.timers.delays();
    expect(watchdog).toBeGreaterThan(KEEPALIVE_MARGIN_MS);

    // Any frame re-arms the watchdog.
    const armedBefore = [...h.timers.armed.keys()];
    await say(a.login, "still here");
    await vi.waitFor(() => expect([...h.timers.armed.keys()]).not.toEqual(armedBefore));
    expect(h.timers.delays()).toEqual([watchdog]);

    h.timers.fire(watchdog);
    expect(h.connection.at(-1)).toBe(false);
    expect(h.timers.delays()).toEqual([RECONNECT_DELAY_MS]);
    await vi.waitFor(() => expect(h.sockets[0].readyState).toBe(WebSocket.CLOSED));

    h.timers.fire(RECONNECT_DELAY_MS);
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(true));
    expect(h.sockets).toHaveLength(2);
  });

  it("moves to the reconnect URL without a disconnect, a new subscription or a lost message", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    const { received, listener } = collector();
    await h.client.subscribe(a.id, listener);
    await settled(h, 1);

    await control("POST", "/control/eventsub/reconnect", {});
    await say(a.login, "during handover");
    await vi.waitFor(() => expect(h.welcomes).toHaveLength(2));
    await vi.waitFor(() => expect(h.sockets[0].readyState).toBe(WebSocket.CLOSED));
    await say(a.login, "after handover");

    await vi.waitFor(() => expect(received.map((m) => m.fragments[0]?.text)).toContain("after handover"));
    expect(received.map((m) => m.fragments[0]?.text)).toEqual(["during handover", "after handover"]);
    expect(h.connection).toEqual([false, true]);
    expect(h.subscriptionPosts()).toHaveLength(1);
    expect(h.timers.delays()).toHaveLength(1); // only the watchdog
  });

  it("refuses a reconnect URL off the EventSub host with one line, and reconnects as after a drop", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    const { received, listener } = collector();
    await h.client.subscribe(a.id, listener);
    await settled(h, 1);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const current = h.sockets[0] as unknown as SocketLike;
    current.onmessage?.({
      data: JSON.stringify({
        metadata: { message_type: "session_reconnect", message_timestamp: new Date().toISOString() },
        payload: { session: { id: "x", status: "reconnecting", reconnect_url: "wss://eventsub.evil.example/ws?x=1" } },
      }),
    });
    expect(warn.mock.calls).toEqual([
      ["EventSub reconnect URL refused, not on the EventSub host:", "wss://eventsub.evil.example/ws?x=1"],
    ]);
    warn.mockRestore();
    log.mockRestore();
    expect(h.sockets).toHaveLength(1);
    expect(h.connection.at(-1)).toBe(false);
    expect(h.timers.delays()).toEqual([RECONNECT_DELAY_MS]);

    h.timers.fire(RECONNECT_DELAY_MS);
    await settled(h, 2);
    expect(new URL(h.sockets[1].url).host).toBe(new URL(sim.url).host);
    await say(a.login, "back again");
    await vi.waitFor(() => expect(received.map((m) => m.fragments[0]?.text)).toEqual(["back again"]));
  });

  it("ignores the late events of a socket it has let go", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    const { received, listener } = collector();
    await h.client.subscribe(a.id, listener);
    await settled(h, 1);
    const old = h.sockets[0] as unknown as SocketLike;
    const oldHandlers = { onmessage: old.onmessage, onclose: old.onclose };

    h.client.setCredentials("another-token", world.users[1].id);
    await vi.waitFor(() => expect(h.sockets[0].readyState).toBe(WebSocket.CLOSED));
    // Even if a handler of the old socket still ran, it would find the socket replaced.
    oldHandlers.onclose?.({});
    oldHandlers.onmessage?.({
      data: JSON.stringify({
        metadata: { message_type: "notification", message_timestamp: new Date().toISOString() },
        payload: {
          subscription: { type: "channel.chat.message" },
          event: { message_id: "late", broadcaster_user_id: a.id, message: { fragments: [] }, badges: [] },
        },
      }),
    });
    expect(h.connection).toEqual([false, true]);
    expect(h.timers.delays()).toEqual([]);
    expect(received).toEqual([]);
  });

  it("takes a refreshed token for the same user without dropping the socket or its subscriptions", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    const { received, listener } = collector();
    await h.client.subscribe(a.id, listener);
    await settled(h, 1);

    const fresh = await issueToken();
    await control("POST", "/control/tokens/expire", { access_token: h.token });
    h.client.setCredentials(fresh, world.users[0].id);

    await h.client.subscribe(b.id, listener);
    await h.client.sendMessage(a.id, "still here");
    await say(a.login, "after the refresh");
    await say(b.login, "new channel");
    // The sent message comes back through the subscription, as Twitch echoes it.
    await vi.waitFor(() =>
      expect(received.map((m) => m.fragments[0]?.text)).toEqual(["still here", "after the refresh", "new channel"]),
    );
    expect(h.sockets).toHaveLength(1);
    expect(h.sockets[0].readyState).toBe(WebSocket.OPEN);
    expect(h.connection).toEqual([false, true]);
    const [, subscribeB, send] = h.requests;
    expect([subscribeB.authorization, send.authorization]).toEqual([`Bearer ${fresh}`, `Bearer ${fresh}`]);
  });

  it("renews a refused token through the page's session once and retries with the new one", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    const { received, listener } = collector();
    await h.client.subscribe(a.id, listener);
    await settled(h, 1);

    let current = h.token;
    const renew = vi.fn(async () => {
      current = await issueToken();
      return current;
    });
    const unregister = setHelixTokenSource({ current: () => current, renew });
    try {
      await control("POST", "/control/tokens/expire", { access_token: h.token });
      await h.client.subscribe(b.id, listener);
      await say(b.login, "heard after renewal");
      await vi.waitFor(() => expect(received.map((m) => m.fragments[0]?.text)).toEqual(["heard after renewal"]));
      expect(renew).toHaveBeenCalledExactlyOnceWith(h.token);
      const forB = h.subscriptionPosts().filter((p) => p.body?.condition.broadcaster_user_id === b.id);
      expect(forB.map((p) => p.authorization)).toEqual([`Bearer ${h.token}`, `Bearer ${current}`]);
      expect(h.errors.filter((e) => e !== null)).toEqual([]);
    } finally {
      unregister();
    }
  });

  it("with an event listener, subscribes the channel's moderation, notices and modes too, hears them and deletes all six", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    const messages = collector();
    const events: ChannelEvent[] = [];
    await h.client.subscribe(a.id, messages.listener, (event) => events.push(event));
    // A listener without one costs its channel a single subscription.
    await h.client.subscribe(b.id, () => {});
    await settled(h, 7);
    const types = (id: string) =>
      h
        .subscriptionPosts()
        .filter((r) => r.body?.condition.broadcaster_user_id === id)
        .map((r) => r.body?.type);
    expect(types(a.id).sort()).toEqual([
      "channel.chat.clear",
      "channel.chat.clear_user_messages",
      "channel.chat.message",
      "channel.chat.message_delete",
      "channel.chat.notification",
      "channel.chat_settings.update",
    ]);
    expect(types(b.id)).toEqual(["channel.chat.message"]);

    const sent = await control<{ message_id: string }>("POST", "/control/chat/send", { login: a.login, text: "soon gone" });
    await control("POST", "/control/chat/delete", { login: a.login, message_id: sent.message_id });
    await control("POST", "/control/chat/notify", { login: a.login, notice_type: "raid", count: 12 });
    await control("POST", "/control/chat/modes", { login: a.login, slow_mode: 20 });
    await control("POST", "/control/chat/clear", { login: b.login });
    await vi.waitFor(() => expect(events).toHaveLength(3));
    expect(events[0]).toEqual({ kind: "messageDeleted", broadcasterId: a.id, messageId: sent.message_id });
    expect(events[1]).toMatchObject({
      kind: "notice",
      broadcasterId: a.id,
      notice: { kind: "raid", systemText: expect.stringMatching(/^12 raiders/) },
    });
    expect(events[2]).toEqual({
      kind: "modes",
      broadcasterId: a.id,
      modes: { slowSeconds: 20, followersMinutes: null, subscribersOnly: false, emoteOnly: false },
    });
    expect(messages.received.map((m) => m.id)).toEqual([sent.message_id]);

    h.client.unsubscribe(a.id, messages.listener);
    // Every one of the channel's six goes, and the simulator holds none of them after.
    await vi.waitFor(async () => {
      const log = await control<Array<{ method: string }>>("GET", "/control/log?path=/helix/eventsub/subscriptions");
      expect(log.filter((e) => e.method === "DELETE")).toHaveLength(6);
    });
    const held = await h.client["helix"]("/helix/eventsub/subscriptions", { token: h.token });
    const body = (await held.json()) as { data: Array<{ condition: { broadcaster_user_id: string } }> };
    expect(body.data.map((sub) => sub.condition.broadcaster_user_id)).toEqual([b.id]);
  });

  it("drops malformed frames and keeps the connection", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    const { received, listener } = collector();
    await h.client.subscribe(a.id, listener);
    await settled(h, 1);
    const socket = h.sockets[0] as unknown as SocketLike;
    const broken = [
      "not json",
      JSON.stringify({ payload: {} }),
      JSON.stringify({ metadata: { message_type: "session_welcome" }, payload: {} }),
      JSON.stringify({
        metadata: { message_type: "notification" },
        payload: { subscription: { type: "channel.chat.message" }, event: { message: {} } },
      }),
    ];
    for (const data of broken) expect(() => socket.onmessage?.({ data })).not.toThrow();

    await say(a.login, "still flowing");
    await vi.waitFor(() => expect(received).toHaveLength(1));
    expect(h.connection).toEqual([false, true]);
    expect(h.sockets[0].readyState).toBe(WebSocket.OPEN);
  });

  it("sends trimmed messages and reports refusals and dropped messages", async () => {
    const h = await signedIn();
    const [a] = world.channels;

    await h.client.sendMessage(a.id, "   ");
    expect(h.requests).toEqual([]);

    await h.client.sendMessage(a.id, "  hello there  ");
    expect(h.requests[0].body).toEqual({ broadcaster_id: a.id, sender_id: world.users[0].id, message: "hello there" });

    await control("POST", "/control/fail", {
      method: "POST",
      path: "/helix/chat/messages",
      status: 403,
      count: 1,
      body: { error: "Forbidden", status: 403, message: "You are banned" },
    });
    await expect(h.client.sendMessage(a.id, "hi")).rejects.toThrow("You are banned");

    await control("POST", "/control/fail", { method: "POST", path: "/helix/chat/messages", status: 500, count: 1, body: {} });
    await expect(h.client.sendMessage(a.id, "hi")).rejects.toThrow("Failed to send message");

    // Helix answers OK for a message its filters dropped; that is a failure too, and
    // the reason is the one Twitch gave.
    const b = world.channels[1];
    await control("POST", "/control/channels/" + b.login, { slow_mode: true });
    await h.client.sendMessage(b.id, "first");
    await expect(h.client.sendMessage(b.id, "second")).rejects.toThrow(/^This room is in slow mode/);
  });
});

describe("rules for what a frame may ask", () => {
  it.each<[number | null, number | null]>([
    [null, null],
    [10, 10_000 + KEEPALIVE_MARGIN_MS],
    [600, 600_000 + KEEPALIVE_MARGIN_MS],
    [1, 10_000 + KEEPALIVE_MARGIN_MS],
    // A period above 24.8 days would overflow the browser's timer and fire at once.
    [2_200_000, 600_000 + KEEPALIVE_MARGIN_MS],
    [1e300, 600_000 + KEEPALIVE_MARGIN_MS],
    [Number.POSITIVE_INFINITY, null],
  ])("keepalive of %s seconds: the watchdog waits %s ms", (seconds, ms) => {
    expect(keepaliveWatchdogMs(seconds)).toBe(ms);
  });

  it.each<[string, boolean]>([
    ["wss://eventsub.wss.twitch.tv/ws?reconnect_id=abc", true],
    ["wss://eventsub.wss.twitch.tv:443/ws", true],
    ["ws://eventsub.wss.twitch.tv/ws", false],
    ["wss://eventsub.wss.twitch.tv.evil.example/ws", false],
    ["wss://evil.example/ws", false],
    ["wss://user:pw@eventsub.wss.twitch.tv/ws", false],
    ["wss://eventsub.wss.twitch.tv:8443/ws", false],
    ["https://eventsub.wss.twitch.tv/ws", false],
    ["not a url", false],
  ])("reconnect URL %s against the configured endpoint: %s", (url, allowed) => {
    expect(isEventSubReconnectUrl(url, "wss://eventsub.wss.twitch.tv/ws")).toBe(allowed);
  });
});
