import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChatSettingsStore, type PreferenceStorage } from "../settings/chatSettings";
import { RECONNECT_FIRST_MS, STABLE_AFTER_MS, SevenTvLive, type LiveSetEvent, type SocketLike } from "./sevenTvLive";

class FakeSocket implements SocketLike {
  sent: unknown[] = [];
  closed = false;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.closed = true;
  }
  /** What the server does. */
  opens() {
    this.onopen?.({});
  }
  says(message: object) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  drops() {
    this.onclose?.({});
  }
}

const memory = (): PreferenceStorage => {
  const map = new Map<string, string>();
  return { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) };
};

const SET_A = "01HAAAAAAAAAAAAAAAAAAAAAAA";
const SET_B = "01HBBBBBBBBBBBBBBBBBBBBBBB";
const subs = (socket: FakeSocket) =>
  socket.sent.map((f) => {
    const frame = f as { op: number; d: { condition: { object_id: string } } };
    return [frame.op, frame.d.condition.object_id];
  });
const pushed = (setId: string, id: string, name: string) => ({
  op: 0,
  d: {
    type: "emote_set.update",
    body: {
      id: setId,
      pushed: [
        {
          key: "emotes",
          value: { id, name, data: { host: { url: `//cdn.7tv.app/emote/${id}`, files: [{ name: "1x.webp" }] } } },
        },
      ],
    },
  },
});

let sockets: FakeSocket[];
let settings: ChatSettingsStore;
let live: SevenTvLive;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  sockets = [];
  settings = new ChatSettingsStore(memory());
  live = new SevenTvLive({
    url: "wss://events.test",
    apiBase: "https://7tv.test",
    settings,
    random: () => 0,
    createSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
  });
});

afterEach(() => {
  live.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("SevenTvLive", () => {
  it("follows every set over one socket, hands each set's changes to its own listeners, and closes when none is left", () => {
    const a: LiveSetEvent[] = [];
    const b: LiveSetEvent[] = [];
    const stopA = live.watch(SET_A, (e) => a.push(e));
    const stopA2 = live.watch(SET_A, () => {});
    const stopB = live.watch(SET_B, (e) => b.push(e));
    expect(sockets.map((s) => s.url)).toEqual(["wss://events.test/v3"]);
    const socket = sockets[0]!;
    socket.opens();
    expect(subs(socket)).toEqual([
      [35, SET_A],
      [35, SET_B],
    ]);

    socket.says(pushed(SET_A, "01HNEW", "NewOne"));
    socket.says(pushed("01HOTHERSETNOBODYFOLLOWSXX", "01HX", "Stray"));
    expect(a).toMatchObject([{ kind: "changes", changes: [{ op: "add", emote: { name: "NewOne" } }] }]);
    expect(b).toEqual([]);

    stopA();
    expect(subs(socket)).toHaveLength(2);
    stopA2();
    expect(subs(socket).at(-1)).toEqual([36, SET_A]);
    stopB();
    expect(socket.closed).toBe(true);
    expect(live.active()).toBe(false);
  });

  it("reconnects with a growing wait, subscribes again and has every set loaded again once", () => {
    const events: LiveSetEvent[] = [];
    live.watch(SET_A, (e) => events.push(e));
    sockets[0]!.opens();
    sockets[0]!.drops();
    expect(sockets).toHaveLength(1);
    vi.advanceTimersByTime(RECONNECT_FIRST_MS);
    expect(sockets).toHaveLength(2);
    // A socket that never opens: the next try waits twice as long.
    sockets[1]!.drops();
    vi.advanceTimersByTime(RECONNECT_FIRST_MS);
    expect(sockets).toHaveLength(2);
    vi.advanceTimersByTime(RECONNECT_FIRST_MS);
    expect(sockets).toHaveLength(3);
    sockets[2]!.opens();
    expect(subs(sockets[2]!)).toEqual([[35, SET_A]]);
    expect(events).toEqual([{ kind: "reload" }]);
  });

  it("waits as long again only after a socket that stayed up, not after one that greets and drops", () => {
    live.watch(SET_A, () => {});
    const greetAndDrop = (socket: FakeSocket) => {
      socket.opens();
      socket.says({ op: 1, d: { heartbeat_interval: 25_000 } });
      socket.drops();
    };
    greetAndDrop(sockets[0]!);
    vi.advanceTimersByTime(RECONNECT_FIRST_MS);
    greetAndDrop(sockets[1]!);
    vi.advanceTimersByTime(RECONNECT_FIRST_MS * 2 - 1);
    expect(sockets).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(sockets).toHaveLength(3);
    sockets[2]!.opens();
    sockets[2]!.says({ op: 1, d: { heartbeat_interval: 25_000 } });
    for (let t = 0; t < STABLE_AFTER_MS; t += 20_000) {
      vi.advanceTimersByTime(20_000);
      sockets[2]!.says({ op: 2, d: {} });
    }
    sockets[2]!.drops();
    vi.advanceTimersByTime(RECONNECT_FIRST_MS);
    expect(sockets).toHaveLength(4);
  });

  it("takes a silent socket for dead after three heartbeats, and a reconnect or end of stream for a close", () => {
    live.watch(SET_A, () => {});
    sockets[0]!.opens();
    sockets[0]!.says({ op: 1, d: { heartbeat_interval: 10_000 } });
    vi.advanceTimersByTime(29_999);
    expect(sockets[0]!.closed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(sockets[0]!.closed).toBe(true);
    vi.advanceTimersByTime(RECONNECT_FIRST_MS * 2);
    expect(sockets).toHaveLength(2);

    sockets[1]!.opens();
    sockets[1]!.says({ op: 4, d: {} });
    expect(sockets[1]!.closed).toBe(true);
    vi.advanceTimersByTime(RECONNECT_FIRST_MS * 4);
    expect(sockets).toHaveLength(3);
  });

  it("stays closed while 'Live emote updates' or 7TV is off, and opens again when switched on", () => {
    live.watch(SET_A, () => {});
    sockets[0]!.opens();
    settings.update({ liveEmoteUpdates: false });
    expect(sockets[0]!.closed).toBe(true);
    vi.advanceTimersByTime(RECONNECT_FIRST_MS * 100);
    expect(sockets).toHaveLength(1);
    settings.update({ liveEmoteUpdates: true });
    expect(sockets).toHaveLength(2);
    settings.setService("seventv", false);
    expect(sockets[1]!.closed).toBe(true);
    expect(live.active()).toBe(false);
  });

  it("drops malformed messages without harm", () => {
    const events: LiveSetEvent[] = [];
    live.watch(SET_A, (e) => events.push(e));
    sockets[0]!.opens();
    sockets[0]!.onmessage?.({ data: "not json" });
    sockets[0]!.onmessage?.({ data: "x".repeat(300 * 1024) });
    sockets[0]!.says(pushed(SET_A, "01HOK", "Fine"));
    expect(events).toHaveLength(1);
    expect(sockets[0]!.closed).toBe(false);
  });
});
