import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { channel } from "../../testing/channel";
import type { WallStoreApi } from "../../shell/wallStore";
import { createStreamSetStore, type StreamSetStore } from "../StreamProvider";
import { SAVED_WALL_VERSION, toSavedWall } from "./savedWall";
import { sortedStreamIds, type StreamSetState } from "../streamSet";
import {
  LOG_LOAD_FAILED,
  LOG_NEWER_WALL,
  LOG_NO_SAVED_WALL,
  LOG_SAVE_FAILED,
  LOG_SET_ASIDE,
  LOG_SET_ASIDE_FAILED,
  VOLUME_SAVE_DELAY_MS,
  createWallKeeper,
  type WallKeeper,
} from "./wallKeeper";

/** The native store as files in a map; every call is recorded, and any can be made to fail. */
class FakeWalls implements WallStoreApi {
  files = new Map<string, string>();
  kept: string[] = [];
  calls: string[] = [];
  fail: Partial<Record<"load" | "save" | "setAside", string>> = {};
  /** While set, saves wait for this promise. */
  gate: Promise<void> | null = null;

  async load(userId: string) {
    this.calls.push(`load ${userId}`);
    if (this.fail.load) throw this.fail.load;
    return this.files.get(userId) ?? null;
  }
  async save(userId: string, wall: object) {
    this.calls.push(`save ${userId}`);
    if (this.gate) await this.gate;
    if (this.fail.save) throw this.fail.save;
    this.files.set(userId, JSON.stringify(wall));
  }
  async setAside(userId: string) {
    this.calls.push(`setAside ${userId}`);
    if (this.fail.setAside) throw this.fail.setAside;
    const text = this.files.get(userId);
    if (text === undefined) throw "there is none";
    this.files.delete(userId);
    this.kept.push(text);
    return `/data/walls/${userId}.kept-1.json`;
  }
  saved(userId: string) {
    return JSON.parse(this.files.get(userId)!);
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const logins = (state: StreamSetState) =>
  sortedStreamIds(state).map((id) => state.streams.find((e) => e.id === id)!.channel.broadcaster_login);

let walls: FakeWalls;
let store: StreamSetStore;
let keeper: WallKeeper;
let log: { info: string[][]; warn: string[][]; error: string[][] };

beforeEach(() => {
  walls = new FakeWalls();
  store = createStreamSetStore();
  keeper = createWallKeeper(store, walls);
  log = { info: [], warn: [], error: [] };
  vi.spyOn(console, "info").mockImplementation((...a) => void log.info.push(a));
  vi.spyOn(console, "warn").mockImplementation((...a) => void log.warn.push(a));
  vi.spyOn(console, "error").mockImplementation((...a) => void log.error.push(a));
  // Adding a stream plays a silent sound, which jsdom cannot do.
  vi.spyOn(window.HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
});
afterEach(() => {
  keeper.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A wall of three channels, the second audible, written by a previous run. */
function previousRun(userId: string, ids = ["1", "2", "3"]) {
  const other = createStreamSetStore();
  for (const id of ids) other.addStream(channel(id));
  other.setActiveStream(other.getState().streams[1].id);
  other.setVolume(ids[1], 0.3);
  walls.files.set(userId, JSON.stringify(toSavedWall(other.getState())));
}

describe("wall keeper", () => {
  it("restores the account's wall and writes it after each change, not before", async () => {
    previousRun("41");
    await keeper.signedIn("41");
    const state = store.getState();
    expect(logins(state)).toEqual(["login1", "login2", "login3"]);
    expect(state.streams.find((e) => e.id === state.activeStreamId)!.channel.id).toBe("2");
    expect(state.volumes).toEqual(new Map([["2", 0.3]]));
    expect(walls.calls).toEqual(["load 41"]);

    store.swapStreams(state.streams[0].id, state.streams[2].id);
    store.setChatHidden(state.streams[1].id, true);
    await keeper.flush();
    const saved = walls.saved("41");
    expect(saved.version).toBe(SAVED_WALL_VERSION);
    expect(saved.streams.map((s: any) => [s.channel.id, s.position, s.chatHidden])).toEqual([
      ["1", 2, false],
      ["2", 1, true],
      ["3", 0, false],
    ]);
    expect(log.info.length + log.warn.length + log.error.length).toBe(0);

    // Opening the full tile changes nothing that is kept.
    const writes = walls.calls.length;
    store.setFullTile(state.streams[0].id);
    await keeper.flush();
    expect(walls.calls).toHaveLength(writes);
  });

  it("starts empty with one line when the account has no wall, and writes only once there is something", async () => {
    await keeper.signedIn("41");
    expect(store.getState().streams).toEqual([]);
    expect(log.info).toEqual([[LOG_NO_SAVED_WALL]]);
    await keeper.flush();
    expect(walls.calls).toEqual(["load 41"]);
    store.addStream(channel("5"));
    await keeper.flush();
    expect(walls.saved("41").streams).toHaveLength(1);
  });

  it.each([
    ["garbage", "{{{ not json", /not JSON/],
    ["a wrong shape", JSON.stringify({ version: SAVED_WALL_VERSION, streams: "all of them" }), /stream list/],
  ])("sets %s aside before anything is written, with one line, and starts empty", async (_name, text, reason) => {
    walls.files.set("41", text);
    await keeper.signedIn("41");
    expect(store.getState().streams).toEqual([]);
    expect(walls.kept).toEqual([text]);
    expect(log.warn).toHaveLength(1);
    expect(log.warn[0][0]).toBe(LOG_SET_ASIDE);
    expect(log.warn[0][1]).toMatch(reason);
    expect(log.warn[0][2]).toBe("/data/walls/41.kept-1.json");
    expect(log.error).toEqual([]);

    store.addStream(channel("5"));
    await keeper.flush();
    expect(walls.calls).toEqual(["load 41", "setAside 41", "save 41"]);
    expect(walls.saved("41").streams).toHaveLength(1);
  });

  it.each([
    ["the document cannot be read", "load", LOG_LOAD_FAILED],
    ["an unreadable document cannot be set aside", "setAside", LOG_SET_ASIDE_FAILED],
  ] as const)("never writes when %s", async (_name, failing, line) => {
    walls.files.set("41", "garbage");
    walls.fail[failing] = "Permission denied";
    await keeper.signedIn("41");
    expect(log.error).toHaveLength(1);
    expect(log.error[0][0]).toBe(line);
    expect(log.error[0]).toContain("Permission denied");
    store.addStream(channel("5"));
    store.addStream(channel("6"));
    await keeper.flush();
    expect(walls.calls.filter((c) => c.startsWith("save"))).toEqual([]);
    expect(walls.files.get("41")).toBe("garbage");
  });

  it("leaves a wall written by a newer version where it is and writes nothing over it this run", async () => {
    const newer = JSON.stringify({ version: SAVED_WALL_VERSION + 1, streams: [], future: true });
    walls.files.set("41", newer);
    await keeper.signedIn("41");
    expect(store.getState().streams).toEqual([]);
    expect(log.warn).toEqual([[LOG_NEWER_WALL, expect.stringMatching(/newer/)]]);

    store.addStream(channel("5"));
    store.setVolume("5", 0.4);
    await keeper.flush();
    expect(walls.calls).toEqual(["load 41"]);
    expect(walls.files.get("41")).toBe(newer);
    expect(walls.kept).toEqual([]);

    // Another account's wall is still kept as usual.
    await keeper.signedIn("42");
    store.addStream(channel("6"));
    await keeper.flush();
    expect(walls.saved("42").streams).toHaveLength(1);
    expect(walls.files.get("41")).toBe(newer);
  });

  it("gives every account its own wall and keeps the wall in memory for the same account", async () => {
    previousRun("41", ["1", "2"]);
    previousRun("42", ["7", "8", "9"]);
    await keeper.signedIn("41");
    expect(logins(store.getState())).toEqual(["login1", "login2"]);
    store.addStream(channel("3"));
    await keeper.signedIn("41");
    expect(walls.calls.filter((c) => c.startsWith("load"))).toEqual(["load 41"]);

    await keeper.signedIn("42");
    expect(logins(store.getState())).toEqual(["login7", "login8", "login9"]);
    expect(walls.saved("41").streams).toHaveLength(3);
    store.removeStream(store.getState().streams[0].id);
    await keeper.flush();
    expect(walls.saved("42").streams).toHaveLength(2);
    expect(walls.saved("41").streams).toHaveLength(3);
  });

  it("keeps what the user did while the wall was being read", async () => {
    previousRun("41");
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const load = walls.load.bind(walls);
    walls.load = async (id) => {
      await held;
      return load(id);
    };
    const signing = keeper.signedIn("41");
    store.addStream(channel("9"));
    release();
    await signing;
    await keeper.flush();
    expect(logins(store.getState())).toEqual(["login9"]);
    expect(walls.saved("41").streams.map((s: any) => s.channel.id)).toEqual(["9"]);
  });

  it("waits for the volume slider to rest, but writes other changes at once", async () => {
    vi.useFakeTimers();
    await keeper.signedIn("41");
    store.addStream(channel("1"));
    await vi.advanceTimersByTimeAsync(0);
    const saves = () => walls.calls.filter((c) => c.startsWith("save")).length;
    expect(saves()).toBe(1);

    for (let i = 1; i <= 10; i++) {
      store.setVolume("1", i / 10);
      await vi.advanceTimersByTimeAsync(VOLUME_SAVE_DELAY_MS / 5);
    }
    expect(saves()).toBe(1);
    await vi.advanceTimersByTimeAsync(VOLUME_SAVE_DELAY_MS);
    expect(saves()).toBe(2);
    expect(walls.saved("41").volumes).toEqual({ "1": 1 });

    store.setVolume("1", 0.4);
    store.setArrangement("focus");
    await vi.advanceTimersByTimeAsync(0);
    expect(saves()).toBe(3);
    expect(walls.saved("41")).toMatchObject({ arrangement: "focus", volumes: { "1": 0.4 } });
  });

  it("writes one at a time, the latest wall last, and reports failures once until a write succeeds", async () => {
    await keeper.signedIn("41");
    let open!: () => void;
    walls.gate = new Promise<void>((resolve) => (open = resolve));
    store.addStream(channel("1"));
    store.addStream(channel("2"));
    store.addStream(channel("3"));
    await settle();
    expect(walls.calls.filter((c) => c.startsWith("save"))).toHaveLength(1);
    walls.gate = null;
    open();
    await keeper.flush();
    expect(walls.calls.filter((c) => c.startsWith("save"))).toHaveLength(2);
    expect(walls.saved("41").streams).toHaveLength(3);

    walls.fail.save = "No space left on device";
    store.setArrangement("focus");
    await keeper.flush();
    store.setArrangement("grid");
    await keeper.flush();
    expect(log.error).toEqual([[LOG_SAVE_FAILED, "No space left on device"]]);
    delete walls.fail.save;
    store.setArrangement("focus");
    await keeper.flush();
    expect(walls.saved("41").arrangement).toBe("focus");
  });
});
