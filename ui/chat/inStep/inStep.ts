// Chat in step with a tile's picture: a message is shown when the picture reaches
// the moment it was sent. The picture is behind the broadcaster by the player's
// latency; chat is behind by its own transit. So a message is due at
//   (the local moment it was sent) + latency,
// and the local moment it was sent is its arrival less its transit, which counts a
// slow socket once instead of twice.
//
// Everything here is arithmetic on numbers the caller passes in (milliseconds on
// one clock, the page's): no timers, no React, so the tables in the tests can run it.
// The latency itself is estimated in ui/lib/playerLatency.ts, shared with the wall.
import { MAX_LATENCY_MS } from "../../lib/playerLatency";

/** One channel's held messages: 100 a second for the longest hold. */
export const MAX_HELD = 100 * (MAX_LATENCY_MS / 1000);
/** Clocks closer than this are taken to agree; the difference is transit, not skew. */
const SKEW_TOLERANCE_MS = 1_000;
/** How many recent arrivals the skew estimate looks back over. */
const SKEW_WINDOW = 64;

/**
 * Turns a message's send time (the service's clock) into the page's clock. When the
 * two clocks agree within a second, the difference on arrival is the message's
 * transit and is kept. When they do not (a machine whose clock is off), the smallest
 * difference among recent arrivals stands for the offset, so only transit beyond the
 * fastest message is counted: a skewed clock neither holds chat for minutes nor
 * releases it at once.
 */
export class SendClock {
  private readonly recent: number[] = [];

  /** The page-clock moment a message was sent, given its service timestamp and local arrival. */
  sentAt(serviceSentMs: number, arrivedMs: number): number {
    if (!Number.isFinite(serviceSentMs)) return arrivedMs;
    const difference = arrivedMs - serviceSentMs;
    this.recent.push(difference);
    if (this.recent.length > SKEW_WINDOW) this.recent.shift();
    const offset = Math.min(...this.recent);
    const transit = Math.abs(offset) <= SKEW_TOLERANCE_MS ? Math.max(0, difference) : difference - offset;
    return arrivedMs - transit;
  }
}

interface Held<T> {
  message: T;
  sentAt: number;
}

/** Who a message is, for the moderation events that act on held ones. */
export interface HeldIdentity {
  id: string;
  userId: string;
}

/**
 * One channel's messages waiting for the picture. Released in arrival order: a
 * message never overtakes one that came before it, even when their send times do.
 * Bounded: past MAX_HELD, the oldest is released early rather than lost.
 */
export class HeldMessages<T extends HeldIdentity> {
  private queue: Held<T>[] = [];
  private head = 0;

  constructor(private readonly limit = MAX_HELD) {}

  get size(): number {
    return this.queue.length - this.head;
  }

  /** Holds a message sent at `sentAt` (page clock); returns what the bound pushed out, to show now. */
  hold(message: T, sentAt: number): T[] {
    this.queue.push({ message, sentAt });
    const early: T[] = [];
    while (this.size > this.limit) early.push(this.queue[this.head++].message);
    this.compact();
    return early;
  }

  /** The messages the picture has reached at `nowMs` with `latencyMs`, in order. */
  due(nowMs: number, latencyMs: number): T[] {
    const out: T[] = [];
    while (this.head < this.queue.length && this.queue[this.head].sentAt + latencyMs <= nowMs) {
      out.push(this.queue[this.head++].message);
    }
    this.compact();
    return out;
  }

  /** Milliseconds until the next message is due (0 when one is due now), or null when none is held. */
  nextDueIn(nowMs: number, latencyMs: number): number | null {
    if (this.size === 0) return null;
    return Math.max(0, this.queue[this.head].sentAt + latencyMs - nowMs);
  }

  /** Everything held, in order, now (the stream went offline, the feature was turned off, the player stopped). */
  releaseAll(): T[] {
    const out = this.queue.slice(this.head).map((h) => h.message);
    this.queue = [];
    this.head = 0;
    return out;
  }

  /** A moderator deleted one message: it is never shown. */
  remove(messageId: string): void {
    this.keep((m) => m.id !== messageId);
  }

  /** A user was timed out or banned: none of their held messages is shown. */
  removeUser(userId: string): void {
    this.keep((m) => m.userId !== userId);
  }

  /** Moderation elsewhere reached some held messages (copies of another channel's): none is shown. */
  removeWhere(match: (message: T) => boolean): void {
    this.keep((m) => !match(m));
  }

  /** The chat was cleared. */
  clear(): void {
    this.queue = [];
    this.head = 0;
  }

  private keep(accept: (message: T) => boolean): void {
    this.queue = this.queue.slice(this.head).filter((h) => accept(h.message));
    this.head = 0;
  }

  // Released entries stay in the array until enough have gone to make copying worth it.
  private compact(): void {
    if (this.head > 1024 && this.head * 2 > this.queue.length) {
      this.queue = this.queue.slice(this.head);
      this.head = 0;
    }
  }
}

/** What the panel says about being in step. */
export type InStepState =
  | { kind: "off" }
  | { kind: "waiting" } // on, but the player has not reported a latency yet (or stopped)
  | { kind: "in-step"; behindMs: number };

export function inStepState(enabled: boolean, latencyMs: number | null): InStepState {
  if (!enabled) return { kind: "off" };
  if (latencyMs === null) return { kind: "waiting" };
  return { kind: "in-step", behindMs: latencyMs };
}
