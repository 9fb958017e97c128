// When chat panels show what their feeds received. Without a GPU, every frame in which
// anything changed costs the same large amount, whatever changed: the web view paints
// the changed parts and the window's whole picture is passed on and drawn again. Nine
// panels that each redraw whenever a message arrives make nearly every frame such a
// frame. So the panels draw together: everything received shows on one frame, and the
// next such frame comes no sooner than MIN_INTERVAL_MS later. A quiet channel's message
// still shows on the next frame.

/** New messages are drawn on one frame in this long at most. */
export const MIN_INTERVAL_MS = 100;

export interface FrameClock {
  now(): number;
  request(tick: () => void): () => void;
}

const browserClock: FrameClock = {
  now: () => performance.now(),
  request(tick) {
    if (typeof requestAnimationFrame === "function") {
      const handle = requestAnimationFrame(tick);
      return () => cancelAnimationFrame(handle);
    }
    const handle = setTimeout(tick, 16);
    return () => clearTimeout(handle);
  },
};

export class ChatFrames {
  private readonly waiting = new Map<object, () => void>();
  private lastDrawn = -Infinity;
  private cancelTick: (() => void) | null = null;

  constructor(
    private readonly clock: FrameClock = browserClock,
    private readonly minInterval = MIN_INTERVAL_MS,
  ) {}

  /**
   * Asks for `run` to be called on a coming frame on behalf of `panel`. A panel that
   * is already waiting is called once, with the latest `run`.
   */
  request(panel: object, run: () => void): void {
    this.waiting.set(panel, run);
    this.schedule();
  }

  /** Forgets a panel's pending request (it went away or has drawn otherwise). */
  cancel(panel: object): void {
    this.waiting.delete(panel);
    if (this.waiting.size === 0) {
      this.cancelTick?.();
      this.cancelTick = null;
    }
  }

  private schedule(): void {
    if (this.cancelTick || this.waiting.size === 0) return;
    this.cancelTick = this.clock.request(() => {
      this.cancelTick = null;
      this.tick();
    });
  }

  private tick(): void {
    const now = this.clock.now();
    if (now - this.lastDrawn >= this.minInterval) {
      this.lastDrawn = now;
      const due = [...this.waiting.values()];
      this.waiting.clear();
      for (const run of due) run();
    }
    this.schedule();
  }
}

/** The page's one schedule, shared by every chat panel. */
export const chatFrames = new ChatFrames();
