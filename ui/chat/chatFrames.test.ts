import { describe, expect, it } from "vitest";
import { ChatFrames, type FrameClock } from "./chatFrames";

// A clock whose frames come only when the test says so.
function fakeClock() {
  let now = 0;
  let pending: (() => void)[] = [];
  const clock: FrameClock = {
    now: () => now,
    request(tick) {
      pending.push(tick);
      return () => {
        pending = pending.filter((t) => t !== tick);
      };
    },
  };
  return {
    clock,
    frame(at: number) {
      now = at;
      const due = pending;
      pending = [];
      for (const tick of due) tick();
    },
    pendingFrames: () => pending.length,
  };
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
    frames.request(a, () => drawn.push("a2"));
    t.frame(16);
    expect(drawn).toEqual(["a2", "b1"]);
    // Nothing waits any more, so no frame is asked for.
    expect(t.pendingFrames()).toBe(0);
  });

  it("leaves at least the interval between two drawing frames, however often asked", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    const drawnAt: number[] = [];
    const panel = {};
    let at = 0;
    const ask = () => frames.request(panel, () => drawnAt.push(at));
    for (at = 16; at <= 400; at += 16) {
      ask();
      t.frame(at);
    }
    expect(drawnAt.length).toBeGreaterThanOrEqual(3);
    for (let i = 1; i < drawnAt.length; i++) {
      expect(drawnAt[i] - drawnAt[i - 1]).toBeGreaterThanOrEqual(100);
    }
    // What was asked for after the last drawing frame is still drawn later.
    const before = drawnAt.length;
    t.frame(at + 200);
    expect(drawnAt.length).toBe(before + 1);
  });

  it("a quiet panel's first message shows on the next frame", () => {
    const t = fakeClock();
    const frames = new ChatFrames(t.clock, 100);
    let drawn = 0;
    t.frame(5000);
    frames.request({}, () => drawn++);
    t.frame(5016);
    expect(drawn).toBe(1);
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
