// @vitest-environment node
// The client against the simulator's real EventSub WebSocket and Helix endpoints.
// Timers are played by hand so the reconnect delay and the keepalive watchdog can be
// stepped through without waiting; sockets and requests are real.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { controlCall } from "../../../sim/src/controlClient";
import { startSimulator } from "../../../sim/src/server";
import { setHelixTokenSource } from "../../lib/helix";
import {
  EventSubChatClient,
  KEEPALIVE_MARGIN_MS,
  RECONNECT_DELAY_MS,
  WELCOME_DEADLINE_MS,
  isEventSubReconnectUrl,
  keepaliveWatchdogMs,
  type EventSubChatClientOptions,
  type SocketLike,
  type TimerApi,
} from "./EventSubChatClient";
import type { ChannelEvent, ChatMessage } from "./eventSubFrames";
import {
  MAX_RESUBSCRIBES,
  NOTICE_AUTHORIZATION_REVOKED,
  NOTICE_CHANNEL_REMOVED,
  NOTICE_CHAT_BANNED,
  NOTICE_REPEATED,
  NOTICE_VERSION_REMOVED,
  RECONNECT_MAX_DELAY_MS,
  SESSION_HOLD_MS,
} from "./eventSubRecovery";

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
function harness(clock: Pick<EventSubChatClientOptions, "now" | "random"> = {}) {
  const timers = new ManualTimers();
  const sockets: WebSocket[] = [];
  const welcomes: string[] = [];
  const requests: Recorded[] = [];
  const client = new EventSubChatClient({
    eventSubUrl: sim.url.replace(/^http/, "ws"),
    helixUrl: sim.url,
    timers,
    ...clock,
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

async function signedIn(clock: Pick<EventSubChatClientOptions, "now" | "random"> = {}): Promise<Harness & { token: string }> {
  const h = harness(clock);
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
    await h.client.subscribe(a.id, listener).ready;
    await h.client.subscribe(b.id, listener).ready;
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
    await h.client.subscribe(a.id, () => {}).ready;
    expect(h.subscriptionPosts()).toHaveLength(2);
  });

  it("hands every message to each listener of its channel in order, and drops what nobody hears", async () => {
    const h = await signedIn();
    const [a, b] = world.channels;
    const order: string[] = [];
    await h.client.subscribe(a.id, (m) => order.push(`first ${m.fragments.map((f) => f.text).join("")}`)).ready;
    await h.client.subscribe(a.id, (m) => order.push(`second ${m.fragments.map((f) => f.text).join("")}`)).ready;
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
    const stop = h.client.subscribe(a.id, listener);
    await stop.ready;
    await settled(h, 1);

    stop();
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
    await h.client.subscribe(a.id, fromA.listener).ready;
    await h.client.subscribe(b.id, fromB.listener).ready;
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
    await h.client.subscribe(a.id, () => {}).ready;
    await settled(h, 1);
    await control("POST", "/control/eventsub/drop", {});
    await vi.waitFor(() => expect(h.timers.delays()).toEqual([RECONNECT_DELAY_MS]));

    await h.client.subscribe(b.id, () => {}).ready;
    expect(h.sockets).toHaveLength(2);
    // Only the new socket's wait for its welcome is armed.
    expect(h.timers.delays()).toEqual([WELCOME_DEADLINE_MS]);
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
    await h.client.subscribe(a.id, () => {}).ready;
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
    const stop = h.client.subscribe(b.id, listener);
    await stop.ready;
    expect(h.errors).toEqual(["no permission", null]);
    expect(console.log).toHaveBeenCalledWith("Subscription already exists for", b.id);

    stop();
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
    await h.client.subscribe(a.id, () => {}).ready;
    await settled(h, 1);
    await vi.waitFor(() => expect(h.errors).toEqual(["Failed to subscribe to chat"]));

    await h.client.subscribe(a.id, () => {}).ready;
    expect(h.subscriptionPosts()).toHaveLength(2);
    expect(h.errors).toEqual(["Failed to subscribe to chat", null]);
  });

  it("treats a socket that stays silent past the keepalive timeout as dropped", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    await h.client.subscribe(a.id, () => {}).ready;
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
    await h.client.subscribe(a.id, listener).ready;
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
    await h.client.subscribe(a.id, listener).ready;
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
    await h.client.subscribe(a.id, listener).ready;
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
    await h.client.subscribe(a.id, listener).ready;
    await settled(h, 1);

    const fresh = await issueToken();
    await control("POST", "/control/tokens/expire", { access_token: h.token });
    h.client.setCredentials(fresh, world.users[0].id);

    await h.client.subscribe(b.id, listener).ready;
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
    await h.client.subscribe(a.id, listener).ready;
    await settled(h, 1);

    let current = h.token;
    const renew = vi.fn(async () => {
      current = await issueToken();
      return current;
    });
    const unregister = setHelixTokenSource({ current: () => current, renew });
    try {
      await control("POST", "/control/tokens/expire", { access_token: h.token });
      await h.client.subscribe(b.id, listener).ready;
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
    const stopA = h.client.subscribe(a.id, messages.listener, (event) => events.push(event));
    await stopA.ready;
    // A listener without one costs its channel a single subscription.
    await h.client.subscribe(b.id, () => {}).ready;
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

    stopA();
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
    await h.client.subscribe(a.id, listener).ready;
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

describe("recovering from what the service does", () => {
  const revocationPosts = (h: Harness, id: string) =>
    h.subscriptionPosts().filter((p) => p.body?.condition.broadcaster_user_id === id && p.body?.type === "channel.chat.message");

  /** The client's record of the channel's message subscription on the open session. */
  const recorded = (h: Harness, id: string): string | null => h.client["channels"].get(id)?.subscription ?? null;

  /** Until the client holds a message subscription for the channel other than `previous`. */
  async function subscribedAgain(h: Harness, id: string, previous: string | null): Promise<string> {
    await vi.waitFor(() => {
      expect(recorded(h, id)).not.toBeNull();
      expect(recorded(h, id)).not.toBe(previous);
    });
    return recorded(h, id)!;
  }

  /** Two channels, each with a feed that also hears its events; every subscription answered. */
  async function twoChannels(clock: Pick<EventSubChatClientOptions, "now" | "random"> = {}) {
    const h = await signedIn(clock);
    const [a, b] = world.channels;
    const feeds = [a, b].map((channel) => {
      const messages = collector();
      const events: ChannelEvent[] = [];
      h.client.subscribe(channel.id, messages.listener, (event) => events.push(event));
      return { channel, messages, events };
    });
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(true));
    for (const { channel } of feeds)
      await vi.waitFor(() => expect(h.client["channels"].get(channel.id)?.companions?.size).toBe(5));
    expect(h.subscriptionPosts()).toHaveLength(12);
    return { h, a: feeds[0]!, b: feeds[1]! };
  }

  const revoke = (login: string, status: string) =>
    control("POST", "/control/eventsub/revoke", { login, type: "channel.chat.message", status });

  /** Says `text` in a and then in b; once b's arrived, a's would have too (one socket, in order). */
  async function sayInBoth(
    a: { channel: { login: string } },
    b: { channel: { login: string }; messages: { received: ChatMessage[] } },
    text: string,
  ) {
    const before = b.messages.received.length;
    await say(a.channel.login, text);
    await say(b.channel.login, text);
    await vi.waitFor(() => expect(b.messages.received.length).toBe(before + 1));
  }

  it.each<[string, string | null]>([
    ["moderator_removed", null],
    ["beta_maintenance", null],
    ["websocket_network_error", null],
    ["a_status_added_later", null],
    ["authorization_revoked", NOTICE_AUTHORIZATION_REVOKED],
    ["user_removed", NOTICE_CHANNEL_REMOVED],
    ["chat_user_banned", NOTICE_CHAT_BANNED],
    ["version_removed", NOTICE_VERSION_REMOVED],
  ])("a revocation with status %s: subscribes again, or says why in that chat alone", async (status, notice) => {
    const { h, a, b } = await twoChannels();
    const first = recorded(h, a.channel.id);
    await revoke(a.channel.login, status);

    if (notice === null) {
      await subscribedAgain(h, a.channel.id, first);
      const posts = revocationPosts(h, a.channel.id);
      expect(posts).toHaveLength(2);
      expect(posts[1]!.body?.transport.session_id).toBe(h.welcomes[0]);
      await sayInBoth(a, b, "after the revocation");
      await vi.waitFor(() => expect(a.messages.received.map((m) => m.fragments[0]?.text)).toEqual(["after the revocation"]));
      expect(a.events).toEqual([]);
    } else {
      await vi.waitFor(() =>
        expect(a.events).toEqual([{ kind: "subscriptionEnded", broadcasterId: a.channel.id, text: notice }]),
      );
      await sayInBoth(a, b, "nobody hears this in a");
      expect(a.messages.received).toEqual([]);
      expect(revocationPosts(h, a.channel.id)).toHaveLength(1);
      expect(recorded(h, a.channel.id)).toBeNull();
      // The channel's five extras go with it, except where the token that would
      // delete them is the one withdrawn (Twitch took them already).
      const deletes = h.requests.filter((r) => r.method === "DELETE");
      expect(deletes).toHaveLength(status === "authorization_revoked" ? 0 : 5);
    }
    // The other channel: no request of its own, every message, no notice, and the
    // shared connection and error strip as they were.
    expect(revocationPosts(h, b.channel.id)).toHaveLength(1);
    expect(b.messages.received).toHaveLength(1);
    expect(b.events).toEqual([]);
    expect(h.connection).toEqual([false, true]);
    expect(h.errors.filter((error) => error !== null)).toEqual([]);
  });

  it("stops subscribing a channel whose subscription keeps being revoked, and says so", async () => {
    const { h, a, b } = await twoChannels({ now: () => 1000 });
    let current = recorded(h, a.channel.id);
    for (let round = 1; round <= MAX_RESUBSCRIBES; round++) {
      await revoke(a.channel.login, "beta_maintenance");
      current = await subscribedAgain(h, a.channel.id, current);
    }
    await revoke(a.channel.login, "beta_maintenance");
    await vi.waitFor(() =>
      expect(a.events).toEqual([{ kind: "subscriptionEnded", broadcasterId: a.channel.id, text: NOTICE_REPEATED }]),
    );
    await sayInBoth(a, b, "still flowing in b");
    expect(revocationPosts(h, a.channel.id)).toHaveLength(1 + MAX_RESUBSCRIBES);

    // A panel that opens the stopped chat later hears why at once.
    const late: ChannelEvent[] = [];
    h.client.subscribe(
      a.channel.id,
      () => {},
      (event) => late.push(event),
    );
    expect(late).toEqual([{ kind: "subscriptionEnded", broadcasterId: a.channel.id, text: NOTICE_REPEATED }]);
  });

  it("tries a chat stopped by a withdrawn authorisation again with a new token, not before", async () => {
    const { h, a, b } = await twoChannels();
    await revoke(a.channel.login, "authorization_revoked");
    await vi.waitFor(() => expect(a.events).toHaveLength(1));
    // A reconnect does not bring it back: the same token would be refused.
    await control("POST", "/control/eventsub/drop", {});
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(false));
    h.timers.fire(RECONNECT_DELAY_MS);
    await vi.waitFor(() => expect(h.client["channels"].get(b.channel.id)?.companions?.size).toBe(5));
    expect(revocationPosts(h, b.channel.id)).toHaveLength(2);
    expect(revocationPosts(h, a.channel.id)).toHaveLength(1);

    h.client.setCredentials(await issueToken(), world.users[0].id);
    await subscribedAgain(h, a.channel.id, null);
    expect(revocationPosts(h, a.channel.id)).toHaveLength(2);
    await say(a.channel.login, "signed in again");
    await vi.waitFor(() => expect(a.messages.received.map((m) => m.fragments[0]?.text)).toEqual(["signed in again"]));
  });

  it("does not reconnect for chats that have all stopped", async () => {
    const h = await signedIn();
    const [a] = world.channels;
    const events: ChannelEvent[] = [];
    h.client.subscribe(
      a.id,
      () => {},
      (event) => events.push(event),
    );
    await vi.waitFor(() => expect(recorded(h, a.id)).not.toBeNull());
    await revoke(a.login, "user_removed");
    await vi.waitFor(() => expect(events).toHaveLength(1));

    await control("POST", "/control/eventsub/drop", {});
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(false));
    expect(h.timers.delays()).toEqual([]);
    // Another channel needs a session again.
    h.client.subscribe(world.channels[1].id, () => {});
    expect(h.sockets).toHaveLength(2);
  });

  it("closes a socket that is never welcomed after 10 s, and tries again", async () => {
    await control("POST", "/control/settings", { withholdWelcome: true });
    const h = await signedIn();
    h.client.subscribe(world.channels[0].id, () => {});
    await vi.waitFor(() => expect(h.sockets[0]!.readyState).toBe(WebSocket.OPEN));
    expect(h.timers.delays()).toEqual([WELCOME_DEADLINE_MS]);

    h.timers.fire(WELCOME_DEADLINE_MS);
    await vi.waitFor(() => expect(h.sockets[0]!.readyState).toBe(WebSocket.CLOSED));
    expect(h.timers.delays()).toEqual([RECONNECT_DELAY_MS]);
    expect(h.connection).toEqual([false, false]);

    await control("POST", "/control/settings", { withholdWelcome: false });
    h.timers.fire(RECONNECT_DELAY_MS);
    await settled(h, 1);
    expect(h.sockets).toHaveLength(2);
    // The welcome ended the wait for it: only the keepalive watchdog is armed.
    expect(h.timers.delays()).toEqual([keepaliveWatchdogMs(10)]);
  });

  it.each<[string, Record<string, unknown>]>([
    ["welcomes and closes at once", { closeAfterWelcomeCode: 4000 }],
    ["closes with 4003 while subscribing fails", { welcomeTimeoutSeconds: 0.2 }],
    ["never welcomes", { withholdWelcome: true }],
  ])("backs off from 3000 ms while the service %s, and starts over after a session that held", async (label, settings) => {
    await control("POST", "/control/settings", settings);
    if (label.includes("4003"))
      await control("POST", "/control/fail", { method: "POST", path: "/helix/eventsub/subscriptions", status: 500, count: 1000 });
    let now = 0;
    const h = await signedIn({ now: () => now, random: () => 0.5 });
    for (const channel of world.channels.slice(0, 9)) h.client.subscribe(channel.id, () => {});

    const waits: number[] = [];
    for (let attempt = 0; attempt < 7; attempt++) {
      if (attempt > 0) h.timers.fire(waits.at(-1)!);
      if (label === "never welcomes") {
        await vi.waitFor(() => expect(h.sockets.at(-1)!.readyState).toBe(WebSocket.OPEN));
        h.timers.fire(WELCOME_DEADLINE_MS);
      }
      await vi.waitFor(() => expect(h.connection.filter((c) => !c)).toHaveLength(attempt + 2));
      expect(h.timers.delays()).toHaveLength(1);
      waits.push(h.timers.delays()[0]!);
      now += 20_000; // each session ends well short of one that holds
    }
    // 3 s, then doubled less 12.5 % (the jitter at 0.5), up to the cap.
    expect(waits).toEqual([3000, 5250, 10_500, 21_000, 42_000, 52_500, 52_500]);
    expect(Math.max(...waits)).toBeLessThanOrEqual(RECONNECT_MAX_DELAY_MS);
    // Seven sessions over 187 s of waiting: at most one request per channel each.
    expect(h.subscriptionPosts().length).toBeLessThanOrEqual(9 * 7);

    await control("POST", "/control/reset", { seed: 1 });
    await control("POST", "/control/chat/rate", { perSecond: 0 });
    h.client.setCredentials(await issueToken(), world.users[0].id);
    h.timers.fire(waits.at(-1)!);
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(true));
    now += SESSION_HOLD_MS;
    await control("POST", "/control/eventsub/drop", {});
    await vi.waitFor(() => expect(h.connection.at(-1)).toBe(false));
    expect(h.timers.delays()).toEqual([RECONNECT_DELAY_MS]);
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
