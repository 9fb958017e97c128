import { describe, expect, it } from "vitest";
import { ChatFrames, type FrameClock } from "./chatFrames";

// A clock whose frames come only when the test says so.
function fakeClock() {
  let now = 0;
  let pending: (() => void)[] = [];
  let after: (() => void)[] = [];
  const clock: FrameClock = {
    now: () => now,
    request(tick) {
      pending.push(tick);
      return () => {
        pending = pending.filter((t) => t !== tick);
      };
    },
    afterFrame(task) {
      after.push(task);
    },
  };
  return {
    clock,
    /** A frame at `at`, then what was to run once it was drawn. */
    frame(at: number) {
      now = at;
      const due = pending;
      pending = [];
      for (const tick of due) tick();
      const tasks = after;
      after = [];
      for (const task of tasks) task();
    },
    pendingFrames: () => pending.length,
    /** Time passes inside a frame, as drawing takes it. */
    spend(ms: number) {
      now += ms;
    },
  };
}

/** A panel that asks on every frame after `from`; answers the times it was drawn. */
function busyPanel(frames: ChatFrames, t: ReturnType<typeof fakeClock>, frameMs: number, until: number, from = 0) {
  const drawnAt: number[] = [];
  const panel = {};
  let at = 0;
  for (at = from + frameMs; at <= until; at += frameMs) {
    frames.request(panel, () => drawnAt.push(at));
    t.frame(at);
  }
  return drawnAt;
}

describe("ChatFrames", () => {
  it("draws every waiting panel on one frame, each once with its latest request", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    const drawn: string[] = [];
    const a = {};
    const b = {};
    frames.request(a, () => drawn.push("a1"));
    frames.request(b, () => drawn.push("b1"));
    frames.request(a, (now) => drawn.push(`a2${now ? " at once" : ""}`));
    t.frame(16);
    // Frames are cheap here: the panels may leave their drawing to one pass.
    expect(drawn).toEqual(["a2", "b1"]);
    // One more frame measures what drawing cost; then, nothing waiting, none is asked for.
    t.frame(32);
    expect(t.pendingFrames()).toBe(0);
  });

  it("where frames that draw are slow, leaves at least the interval between two drawing frames", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    const drawnAt = busyPanel(frames, t, 60, 3000);
    expect(frames.spacedOut).toBe(true);
    const late = drawnAt.filter((at) => at > 1000);
    expect(late.length).toBeGreaterThanOrEqual(10);
    for (let i = 1; i < late.length; i++) expect(late[i] - late[i - 1]).toBeGreaterThanOrEqual(100);
  });

  it("where frames are cheap, draws on every frame, and goes back to that when they become cheap again", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    const cheap = busyPanel(frames, t, 16, 1600);
    expect(frames.spacedOut).toBe(false);
    expect(cheap).toHaveLength(100);

    const slow = new ChatFrames(t.clock, 100);
    busyPanel(slow, t, 60, 3000);
    expect(slow.spacedOut).toBe(true);
    // Frames after drawing now take 16 ms: the schedule measures that and stops waiting.
    const drawn = busyPanel(slow, t, 16, 6000, 3000);
    expect(slow.spacedOut).toBe(false);
    expect(drawn.length).toBeGreaterThan(100);
  });

  it("where the shell draws on the CPU, spaces drawing out however cheap frames measure, and stops when told", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    frames.setDrawnOnCpu(true);
    const drawnAt = busyPanel(frames, t, 16, 1600);
    expect(frames.spacedOut).toBe(true);
    expect(drawnAt[0]).toBe(16);
    expect(drawnAt.length).toBeGreaterThanOrEqual(14);
    expect(drawnAt.length).toBeLessThanOrEqual(16);
    for (let i = 1; i < drawnAt.length; i++) expect(drawnAt[i] - drawnAt[i - 1]).toBeGreaterThanOrEqual(100);

    frames.setDrawnOnCpu(false);
    const drawn = busyPanel(frames, t, 16, 3216, 1600);
    expect(frames.spacedOut).toBe(false);
    expect(drawn).toHaveLength(101);
  });

  it("while players are on the page, spaces drawing out further, and only where it is spaced out at all", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100, 8, 200);
    frames.setDrawnOnCpu(true);
    const removeA = frames.addPlayer();
    const removeB = frames.addPlayer();
    const gaps = (drawnAt: number[]) => drawnAt.slice(1).map((at, i) => at - drawnAt[i]!);
    const withVideo = busyPanel(frames, t, 16, 1600);
    expect(withVideo[0]).toBe(16);
    expect(Math.min(...gaps(withVideo))).toBeGreaterThanOrEqual(200);
    expect(Math.max(...gaps(withVideo))).toBeLessThan(220);

    // Removing one player twice leaves the other counted.
    removeA();
    removeA();
    expect(Math.min(...gaps(busyPanel(frames, t, 16, 3200, 1600)))).toBeGreaterThanOrEqual(200);
    removeB();
    expect(Math.max(...gaps(busyPanel(frames, t, 16, 4800, 3200)))).toBeLessThan(120);

    // Where frames are cheap, players do not hold chat back.
    frames.setDrawnOnCpu(false);
    frames.addPlayer();
    expect(busyPanel(frames, t, 16, 6400, 4800)).toHaveLength(100);
  });

  it("a quiet panel's first message shows on the next frame", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    busyPanel(frames, t, 60, 3000);
    expect(frames.spacedOut).toBe(true);
    // What the busy panel still had waiting is drawn; then the page is quiet.
    t.frame(3060);
    t.frame(3120);
    let drawn = 0;
    frames.request({}, () => drawn++);
    t.frame(8000);
    expect(drawn).toBe(1);
  });

  it("draws a batch that outlasts one frame's budget over the frames after it, before anything newer", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100, 8);
    frames.setDrawnOnCpu(true);
    const drawn: string[] = [];
    // Each panel's drawing takes 5 ms; the budget of a frame is 8.
    const ask = (name: string, panel: object) =>
      frames.request(panel, (now) => {
        // Told to draw at once, so that what the turn cost is known.
        expect(now).toBe(true);
        drawn.push(name);
        t.spend(5);
      });
    const panels = { a: {}, b: {}, c: {}, d: {}, e: {} };
    for (const [name, panel] of Object.entries(panels)) ask(name, panel);
    t.frame(16);
    expect(drawn).toEqual(["a", "b"]);
    // Asked again while its batch is still being drawn: a waits for the next batch.
    ask("a again", panels.a);
    frames.cancel(panels.d);
    t.frame(33);
    expect(drawn).toEqual(["a", "b", "c", "e"]);
    for (let at = 50; at < 116; at += 17) t.frame(at);
    expect(drawn).toHaveLength(4);
    // The interval counts from the batch's first frame.
    t.frame(118);
    expect(drawn).toEqual(["a", "b", "c", "e", "a again"]);
  });

  it("a cancelled panel is not drawn, and the last cancel gives up the frame", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    const drawn: string[] = [];
    const a = {};
    const b = {};
    frames.request(a, () => drawn.push("a"));
    frames.request(b, () => drawn.push("b"));
    frames.cancel(a);
    expect(t.pendingFrames()).toBe(1);
    frames.cancel(b);
    expect(t.pendingFrames()).toBe(0);
    t.frame(16);
    expect(drawn).toEqual([]);
    frames.request(a, () => drawn.push("a again"));
    t.frame(32);
    expect(drawn).toEqual(["a again"]);
  });
});
