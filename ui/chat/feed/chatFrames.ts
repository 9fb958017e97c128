// When chat panels show what their feeds received. Without a GPU, every frame in which
// anything changed costs the same large amount, whatever changed: the web view paints
// the changed parts and the window's whole picture is passed on and drawn again. Nine
// panels that each redraw whenever a message arrives make nearly every frame such a
// frame. So the panels draw together: everything received shows on one frame, and,
// where such frames are costly, the next comes no sooner than MIN_INTERVAL_MS later.
// Where they are cheap (an engine that composites on a GPU, or Chromium), waiting only
// makes each batch larger, so there the panels draw on every frame.
//
// Where drawing is spaced out, one frame holds no more than FRAME_BUDGET_MS of it:
// each panel draws at once when its turn comes, so that what a turn cost is known
// before the next begins, and what a batch has left once the budget is spent is drawn
// on the frames that follow, before anything newer. Nine chats at 100 messages a
// second put about a hundred rows in every batch, 20 ms of the page's work in WebKit,
// so that the frame drawing them came a frame late ten times a second; drawn over two
// or three frames, each is on time. Where frames are cheap the batches are small, and
// the panels are drawn in one pass of the framework after the frame's turns: a pass
// per panel would only cost.
//
// Which holds is known where the shell says it draws on the CPU (its software path):
// there every changed frame is the whole window drawn by the CPU and handed over
// (under X11 copied through the display server), and how soon the next frame comes
// says nothing of that cost: nine chats at five messages a second each drew on
// nearly every frame, at 25 ms apart, and took two to three times the CPU of the same
// messages drawn five times a second. Elsewhere it is measured: the time from a frame
// that drew chat to the next one. A quiet channel's message still shows on the next
// frame.

/** Where frames that drew chat are slow, new messages are drawn this often at most. */
export const MIN_INTERVAL_MS = 100;
/**
 * ...and while players are on the page, this often at most: each player's repaints
 * take the same main thread and whole-window frames as chat, and a chat frame between
 * them costs the tiles frames of their own.
 */
export const WITH_VIDEO_INTERVAL_MS = 200;
/** The panels drawn on one frame stop once their drawing has taken this long. */
export const FRAME_BUDGET_MS = 8;
/** A frame after drawing that takes longer than this (on average) counts as slow... */
export const SLOW_FRAME_MS = 40;
/** ...and once slow, frames count as cheap again only below this. */
export const CHEAP_FRAME_MS = 25;

export interface FrameClock {
  now(): number;
  request(tick: () => void): () => void;
  /** Runs `task` once the frame under way has been drawn. */
  afterFrame(task: () => void): void;
}

let afterFrameChannel: MessageChannel | null = null;
const afterFrameTasks: (() => void)[] = [];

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
  afterFrame(task) {
    // A message, unlike a timer, is not held back by the engine's minimum delay.
    if (typeof MessageChannel !== "function") {
      setTimeout(task, 0);
      return;
    }
    if (afterFrameChannel === null) {
      afterFrameChannel = new MessageChannel();
      afterFrameChannel.port1.onmessage = () => afterFrameTasks.shift()?.();
    }
    afterFrameTasks.push(task);
    afterFrameChannel.port2.postMessage(null);
  },
};

export class ChatFrames {
  private readonly waiting = new Map<object, (now: boolean) => void>();
  /** The panels of the batch begun on an earlier frame that are still to draw. */
  private unfinished = new Set<object>();
  private lastDrawn = -Infinity;
  private cancelTick: (() => void) | null = null;
  /** When the last frame that drew chat ran, until the next frame has measured it. */
  private drewAt: number | null = null;
  /** Average time from a frame that drew chat to the next frame. */
  private changedFrameMs: number | null = null;
  private slow = false;
  /** The shell draws on the CPU: drawing is spaced out whatever the frames measure. */
  private cpuDrawn = false;
  /** Players on the page, which share the frames. */
  private players = 0;

  constructor(
    private readonly clock: FrameClock = browserClock,
    private readonly minInterval = MIN_INTERVAL_MS,
    private readonly budgetMs = FRAME_BUDGET_MS,
    private readonly withVideoInterval = WITH_VIDEO_INTERVAL_MS,
  ) {}

  /**
   * Asks for `run` to be called on a coming frame on behalf of `panel`. A panel that
   * is already waiting is called once, with the latest `run`. Told `now`, `run` draws
   * before it returns (the frame's budget is spent by what it takes); otherwise it may
   * leave the drawing to the framework's next pass.
   */
  request(panel: object, run: (now: boolean) => void): void {
    this.waiting.set(panel, run);
    this.schedule();
  }

  /** Forgets a panel's pending request (it went away or has drawn otherwise). */
  cancel(panel: object): void {
    this.waiting.delete(panel);
    this.unfinished.delete(panel);
    if (this.waiting.size === 0) {
      this.cancelTick?.();
      this.cancelTick = null;
      this.drewAt = null;
    }
  }

  /** Whether frames that draw chat are costly here, so that drawing is spaced out. */
  get spacedOut(): boolean {
    return this.slow || this.cpuDrawn;
  }

  /** Told once the shell has said how it draws: on the CPU, drawing is always spaced out. */
  setDrawnOnCpu(onCpu: boolean): void {
    this.cpuDrawn = onCpu;
  }

  /** A player is on the page until the returned function is called. */
  addPlayer(): () => void {
    this.players++;
    let removed = false;
    return () => {
      if (removed) return;
      removed = true;
      this.players--;
    };
  }

  private schedule(): void {
    if (this.cancelTick || (this.waiting.size === 0 && this.drewAt === null)) return;
    this.cancelTick = this.clock.request(() => {
      this.cancelTick = null;
      this.tick();
    });
  }

  private tick(): void {
    const now = this.clock.now();
    if (this.drewAt !== null) {
      const took = now - this.drewAt;
      this.drewAt = null;
      this.changedFrameMs = this.changedFrameMs === null ? took : 0.8 * this.changedFrameMs + 0.2 * took;
      this.slow = this.slow ? this.changedFrameMs >= CHEAP_FRAME_MS : this.changedFrameMs > SLOW_FRAME_MS;
    }
    const spaced = this.spacedOut;
    const interval = !spaced ? 0 : this.players > 0 ? Math.max(this.minInterval, this.withVideoInterval) : this.minInterval;
    if (this.unfinished.size === 0 && this.waiting.size > 0 && now - this.lastDrawn >= interval) {
      // A new batch: the panels waiting now. One that asks again while the batch is
      // still being drawn waits for the next, like any other.
      this.lastDrawn = now;
      this.unfinished = new Set(this.waiting.keys());
    }
    if (this.unfinished.size > 0) {
      this.drewAt = now;
      // Spaced out, the panels draw just after this frame, as the framework's own pass
      // would: drawn inside it, nine chats at 5 messages a second painted about one
      // more whole frame per batch (as far as we can tell, the rows on a frame of
      // their own, before the list's smooth scroll to them began on the next).
      if (spaced) this.clock.afterFrame(() => this.drawTurns(true));
      else this.drawTurns(false);
    }
    this.schedule();
  }

  /** Draws the unfinished batch's panels in turn until the frame's budget is spent. */
  private drawTurns(now: boolean): void {
    const start = this.clock.now();
    for (const panel of this.unfinished) {
      const run = this.waiting.get(panel)!;
      this.unfinished.delete(panel);
      this.waiting.delete(panel);
      run(now);
      if (this.clock.now() - start >= this.budgetMs) break;
    }
  }
}

/** The page's one schedule, shared by every chat panel. */
export const chatFrames = new ChatFrames();
