import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readAnswer, type PlayerCommand, type PlayerEvent, type PlayerQuery } from "../../lib/playerProtocol";
import { FakeVisibility } from "../../testing/fakeVisibility";
import { StallWatch, STALL_AFTER_MS, START_GRACE_MS } from "./stallWatch";
import { CHECK_EVERY_MS, SIZE_SETTLE_MS, STATS_EVERY_MS, TileVideo, type TileQualityInputs } from "./tileVideo";

const QUALITIES = [
  { name: "Auto", group: "auto", width: 0, height: 0, framerate: 0 },
  { name: "1080p60 (source)", group: "chunked", width: 1920, height: 1080, framerate: 60 },
  { name: "720p60", group: "720p60", width: 1280, height: 720, framerate: 60 },
  { name: "480p", group: "480p30", width: 852, height: 480, framerate: 30 },
  { name: "360p", group: "360p30", width: 640, height: 360, framerate: 30 },
  { name: "160p", group: "160p30", width: 284, height: 160, framerate: 30 },
];

/** A player host as the page sees it: answers through the protocol's readers, like HostedPlayer. */
function fakePlayer() {
  const listeners = new Map<PlayerEvent, Set<() => void>>();
  const player = {
    quality: "auto" as unknown,
    position: 0 as unknown,
    paused: false as unknown,
    answers: {} as Partial<Record<PlayerQuery, unknown>>,
    commands: [] as PlayerCommand[],
    command(command: PlayerCommand) {
      this.commands.push(command);
      if (command.name === "setQuality") this.quality = command.group;
    },
    query<Q extends PlayerQuery>(query: Q) {
      const raw =
        query in this.answers
          ? this.answers[query]
          : { getQualities: QUALITIES, getQuality: this.quality, getCurrentTime: this.position, isPaused: this.paused }[
              query as string
            ];
      return Promise.resolve(readAnswer(query, raw));
    },
    on(event: PlayerEvent, callback: () => void) {
      const set = listeners.get(event) ?? new Set();
      set.add(callback);
      listeners.set(event, set);
      return () => set.delete(callback);
    },
    emit(event: PlayerEvent) {
      for (const callback of listeners.get(event) ?? []) callback();
    },
    qualitiesSet() {
      return this.commands.flatMap((c) => (c.name === "setQuality" ? [c.group] : []));
    },
  };
  return player;
}

const inputs = (change: Partial<TileQualityInputs> = {}): TileQualityInputs => ({
  mode: "fit",
  displayHeight: 300,
  devicePixelRatio: 1,
  audible: false,
  emphasised: false,
  mutedCapHeight: 480,
  pinned: null,
  ...change,
});

function setup(now = { t: 0 }) {
  const player = fakePlayer();
  const onChange = vi.fn();
  const onStall = vi.fn();
  const stallWatch = new StallWatch(now.t);
  const video = new TileVideo(player, { onChange, onStall, stallWatch, now: () => now.t });
  return { player, video, onChange, onStall, now };
}

describe("TileVideo", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks nothing before READY, then sets what the rules choose", async () => {
    const { player, video } = setup();
    video.update(inputs());
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(player.commands).toEqual([]);
    player.emit("ready");
    await vi.advanceTimersByTimeAsync(0);
    expect(player.qualitiesSet()).toEqual(["360p30"]);
    video.dispose();
  });

  it.each([
    ["the sound moves to the tile", inputs({ audible: true }), "720p60"],
    ["the header asks for the source", inputs({ mode: "source" }), "chunked"],
    ["the user pins a quality", inputs({ pinned: "160p30" }), "160p30"],
    ["the user pins Auto", inputs({ pinned: "auto" }), "auto"],
  ])("applies at once when %s", async (_, next, expected) => {
    const { player, video } = setup();
    video.update(inputs({ displayHeight: 700 }));
    player.emit("ready");
    await vi.advanceTimersByTimeAsync(0);
    expect(player.quality).toBe("480p30");
    video.update({ ...next, displayHeight: next.displayHeight === 300 ? 700 : next.displayHeight });
    await vi.advanceTimersByTimeAsync(0);
    expect(player.quality).toBe(expected);
    video.dispose();
  });

  it("applies inputs that change while the player is being asked, without waiting for the next check", async () => {
    const { player, video } = setup();
    video.update(inputs({ displayHeight: 700 }));
    player.emit("ready");
    // The first check's questions are still unanswered.
    video.update(inputs({ displayHeight: 700, audible: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(player.quality).toBe("720p60");
    video.dispose();
  });

  it("takes a new size once it has settled, not on every step of a resize", async () => {
    const { player, video } = setup();
    video.update(inputs({ displayHeight: 150 }));
    player.emit("ready");
    await vi.advanceTimersByTimeAsync(0);
    // The sound moving is applied at once, with the size of the moment.
    video.update(inputs({ displayHeight: 200, audible: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(player.qualitiesSet()).toEqual(["160p30", "360p30"]);
    for (const height of [260, 330, 400]) {
      video.update(inputs({ displayHeight: height, audible: true }));
      await vi.advanceTimersByTimeAsync(SIZE_SETTLE_MS / 2);
    }
    expect(player.qualitiesSet()).toEqual(["160p30", "360p30"]);
    await vi.advanceTimersByTimeAsync(SIZE_SETTLE_MS);
    expect(player.qualitiesSet()).toEqual(["160p30", "360p30", "480p30"]);
    video.dispose();
  });

  it("puts the quality back when the player drifts to Auto by itself, and leaves it alone otherwise", async () => {
    const { player, video, onChange } = setup();
    video.update(inputs());
    player.emit("ready");
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 3);
    expect(player.qualitiesSet()).toEqual(["360p30"]);
    player.quality = "auto";
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(player.qualitiesSet()).toEqual(["360p30", "360p30"]);
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ current: "auto" }));
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ current: "360p30" }));
    expect(player.qualitiesSet()).toEqual(["360p30", "360p30"]);
    video.dispose();
  });

  it("leaves the player at Auto while it offers nothing readable", async () => {
    const { player, video } = setup();
    player.answers.getQualities = { not: "a list" };
    video.update(inputs());
    player.emit("ready");
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(player.commands).toEqual([]);
    video.dispose();
  });

  it("polls the statistics only while the overlay is open", async () => {
    const { player, video, onChange } = setup();
    const spy = vi.spyOn(player, "query");
    player.answers.getPlaybackStats = { videoResolution: "640x360", fps: 30 };
    player.emit("ready");
    video.showStats(true);
    await vi.advanceTimersByTimeAsync(STATS_EVERY_MS * 2);
    expect(onChange).toHaveBeenLastCalledWith(
      expect.objectContaining({ stats: expect.objectContaining({ resolution: "640x360", fps: 30 }) }),
    );
    video.showStats(false);
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ stats: null }));
    const asked = spy.mock.calls.filter(([q]) => q === "getPlaybackStats").length;
    await vi.advanceTimersByTimeAsync(STATS_EVERY_MS * 5);
    expect(spy.mock.calls.filter(([q]) => q === "getPlaybackStats").length).toBe(asked);
    video.dispose();
  });

  it("reports a stall of a live, playing player, and none of one that waits for a click", async () => {
    const now = { t: 0 };
    const blocked = setup(now);
    blocked.player.emit("ready");
    blocked.player.emit("playbackBlocked");
    const stalled = setup(now);
    stalled.player.emit("ready");
    for (let t = 0; t <= START_GRACE_MS + STALL_AFTER_MS; t += CHECK_EVERY_MS) {
      now.t = t;
      await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    }
    expect(stalled.onStall).toHaveBeenCalledWith("reload");
    expect(blocked.onStall).not.toHaveBeenCalled();
    blocked.video.dispose();
    stalled.video.dispose();
  });

  it("reports the latency every check once ready, through the overlay's reads while it is open, and not while off the air", async () => {
    const player = fakePlayer();
    const onLatency = vi.fn();
    const video = new TileVideo(player, { onChange: vi.fn(), onStall: vi.fn(), stallWatch: new StallWatch(0), onLatency });
    const spy = vi.spyOn(player, "query");
    const statsAsked = () => spy.mock.calls.filter(([q]) => q === "getPlaybackStats").length;
    player.answers.getPlaybackStats = { hlsLatencyBroadcaster: 4.2 };

    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(onLatency).not.toHaveBeenCalled();
    player.emit("ready");
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 3);
    expect(onLatency.mock.calls).toEqual([[4.2], [4.2], [4.2], [4.2]]);
    expect(statsAsked()).toBe(4);

    // The overlay asks every second; its answers serve, and the check adds no question of its own.
    video.showStats(true);
    await vi.advanceTimersByTimeAsync(STATS_EVERY_MS * 4);
    expect(statsAsked()).toBe(4 + 5);
    expect(onLatency).toHaveBeenCalledTimes(4 + 5);
    video.showStats(false);

    onLatency.mockClear();
    player.emit("offline");
    expect(onLatency.mock.calls).toEqual([[null]]);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 3);
    expect(onLatency.mock.calls).toEqual([[null]]);
    player.emit("online");
    player.emit("playbackBlocked");
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(onLatency.mock.calls).toEqual([[null], [null]]);
    player.emit("playing");
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(onLatency).toHaveBeenLastCalledWith(4.2);

    // A player that does not say its latency reports nothing rather than a guess.
    onLatency.mockClear();
    player.answers.getPlaybackStats = { fps: 30 };
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(onLatency).not.toHaveBeenCalled();
    video.dispose();
  });

  it("asks the player nothing while the page is hidden, and counts no stall for the time away", async () => {
    const now = { t: 0 };
    const player = fakePlayer();
    const onStall = vi.fn();
    const visibility = new FakeVisibility();
    const onLatency = vi.fn();
    const video = new TileVideo(player, {
      onChange: vi.fn(),
      onStall,
      stallWatch: new StallWatch(0),
      onLatency,
      now: () => now.t,
      visibility,
    });
    player.answers.getPlaybackStats = { hlsLatencyBroadcaster: 4.2 };
    const asked = vi.spyOn(player, "query");
    player.emit("ready");
    const step = async (ms: number) => {
      now.t += ms;
      await vi.advanceTimersByTimeAsync(ms);
    };
    // Playing along: the position moves on every check.
    for (let i = 0; i < 3; i++) {
      player.position = i;
      await step(CHECK_EVERY_MS);
    }
    visibility.set(true);
    asked.mockClear();
    onLatency.mockClear();
    await step(90_000);
    expect(asked).not.toHaveBeenCalled();
    expect(onLatency).not.toHaveBeenCalled();
    // Back on view with the picture where it was (the engine held it): asked at once,
    // and only a stall that lasts STALL_AFTER_MS from now is one.
    visibility.set(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toHaveBeenCalled();
    expect(onLatency).toHaveBeenCalledWith(4.2);
    await step(STALL_AFTER_MS - CHECK_EVERY_MS);
    expect(onStall).not.toHaveBeenCalled();
    await step(2 * CHECK_EVERY_MS);
    expect(onStall).toHaveBeenCalledWith("reload");
    video.dispose();
    expect(visibility.listenerCount).toBe(0);
  });
});
