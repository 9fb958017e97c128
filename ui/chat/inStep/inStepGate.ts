// One feed's gate between the socket and the list while chat is in step: what
// arrives is held (inStep.ts's rules) and handed on when the picture reaches it. One
// timer per feed, set for the next message due and no sooner than RELEASE_GAP_MS after
// the last release, never one per message: nine busy channels at 100 messages a second
// would otherwise keep thousands of timers, or fire one every millisecond.
import { HeldMessages, SendClock, type HeldIdentity } from "./inStep";

/**
 * Releases come no closer together than this: a channel at 100 messages a second has a
 * message due every 10 ms, and one timer callback per message buys nothing when the
 * list is drawn at most once a frame (every 100 ms where frames are slow: chatFrames.ts).
 * A message shows at most this much after the picture's moment.
 */
export const RELEASE_GAP_MS = 50;

export interface InStepGateOptions<T> {
  /** Shows items now, in order (released, pushed out by the bound, or the gate opened). */
  show: (items: T[]) => void;
  /** The tile's latency in milliseconds now, or null when the player does not say. */
  latency: () => number | null;
  now?: () => number;
}

export class InStepGate<T extends HeldIdentity> {
  private readonly held: HeldMessages<T>;
  private clock = new SendClock();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private enabled = false;
  private readonly now: () => number;

  constructor(
    private readonly options: InStepGateOptions<T>,
    limit?: number,
  ) {
    this.held = new HeldMessages<T>(limit);
    this.now = options.now ?? Date.now;
  }

  get size(): number {
    return this.held.size;
  }

  /**
   * Holds an item that the service stamped `serviceSentMs`, or answers false when the
   * caller should show it at once: the gate is open, the latency is unknown, or the
   * picture has already passed its moment with nothing held before it.
   */
  offer(item: T, serviceSentMs: number): boolean {
    if (!this.enabled) return false;
    const latency = this.options.latency();
    if (latency === null) {
      // The player stopped saying while items were held and no timer has noticed yet.
      this.releaseAll();
      return false;
    }
    const arrived = this.now();
    const sentAt = this.clock.sentAt(serviceSentMs, arrived);
    if (this.held.size === 0 && sentAt + latency <= arrived) return false;
    const early = this.held.hold(item, sentAt);
    if (early.length > 0) this.options.show(early);
    if (this.timer === null) this.schedule(latency);
    return true;
  }

  /** Turns holding on or off; off shows everything held at once. */
  setEnabled(on: boolean): void {
    if (on === this.enabled) return;
    this.enabled = on;
    if (!on) {
      this.releaseAll();
      // A clock learnt earlier may belong to another network; it learns again when turned on.
      this.clock = new SendClock();
    }
  }

  /** The latency moved (each report does) or went away: the next release moves with it. */
  latencyChanged(): void {
    if (this.held.size === 0) return;
    this.cancelTimer();
    this.release();
  }

  /** A moderator deleted one message. */
  remove(id: string): void {
    this.held.remove(id);
  }

  /** A user was timed out or banned. */
  removeUser(userId: string): void {
    this.held.removeUser(userId);
  }

  /** A moderator in another channel acted on the held copies of its messages. */
  removeWhere(match: (item: T) => boolean): void {
    this.held.removeWhere(match);
  }

  /** The chat was cleared, or the feed went to another channel: what was held is never shown. */
  clear(): void {
    this.cancelTimer();
    this.held.clear();
  }

  /** Shows everything held now (the stream went offline, the player stopped saying). */
  releaseAll(): void {
    this.cancelTimer();
    const all = this.held.releaseAll();
    if (all.length > 0) this.options.show(all);
  }

  dispose(): void {
    this.clear();
    this.enabled = false;
  }

  private release(): void {
    const latency = this.options.latency();
    if (latency === null) {
      this.releaseAll();
      return;
    }
    const due = this.held.due(this.now(), latency);
    if (due.length > 0) this.options.show(due);
    this.schedule(latency, due.length > 0 ? RELEASE_GAP_MS : 0);
  }

  private schedule(latency: number, atLeast = 0): void {
    const next = this.held.nextDueIn(this.now(), latency);
    if (next === null) return;
    const wait = Math.max(next, atLeast);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.release();
    }, wait);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
