// How far each tile's picture is behind its broadcaster. The wall's players report it
// (their playback statistics' latency, polled by ui/wall/tileVideo.ts); the tile
// header shows it and chat uses it to stay in step with the picture. Shared code,
// because those two features must not import each other: one page-wide board keyed
// by the channel's id, with listeners per channel.

/** Latency reports above this are not a live picture we could follow; chat is not held longer. */
export const MAX_LATENCY_MS = 30_000;
/** A latency older than this belongs to a player that stopped reporting: chat goes live again. */
export const LATENCY_STALE_MS = 10_000;
/** Weight of a new latency report in the running estimate. */
const SMOOTHING = 0.3;

/**
 * The player's latency to the broadcaster, smoothed: players report it every second
 * or so and a single report jumps with the buffer. Reports that are not a finite,
 * non-negative number of seconds are ignored; large ones are held at the bound.
 */
export class LatencyEstimate {
  private value: number | null = null;
  private at = 0;

  /** A report from the player's statistics, in seconds as players give it, taken at `nowMs`. Says whether it was taken. */
  report(latencySeconds: unknown, nowMs: number): boolean {
    if (typeof latencySeconds !== "number" || !Number.isFinite(latencySeconds) || latencySeconds < 0) return false;
    const ms = Math.min(latencySeconds * 1000, MAX_LATENCY_MS);
    // A stale estimate is not smoothed towards: the player has been away, and what it says now stands.
    const previous = this.value;
    this.value = previous !== null && nowMs - this.at <= LATENCY_STALE_MS ? previous + SMOOTHING * (ms - previous) : ms;
    this.at = nowMs;
    return true;
  }

  /** The estimate in milliseconds, or null when there is none or it has gone stale. */
  current(nowMs: number): number | null {
    if (this.value === null || nowMs - this.at > LATENCY_STALE_MS) return null;
    return this.value;
  }

  /** Forgets everything (a reload, another stream). */
  reset(): void {
    this.value = null;
  }
}

/** "4.2 s behind": one decimal, as the tile header and the chat panel show it. */
export function behindText(latencyMs: number): string {
  return `${(Math.round(latencyMs / 100) / 10).toFixed(1)} s behind`;
}

interface Entry {
  estimate: LatencyEstimate;
  listeners: Set<() => void>;
  /** Tells the listeners when the last report goes stale, so nobody has to poll for it. */
  staleTimer: ReturnType<typeof setTimeout> | null;
}

/** Every tile's latency, by channel id. */
export class PlayerLatencies {
  private readonly entries = new Map<string, Entry>();

  constructor(private readonly now: () => number = Date.now) {}

  private entry(channelId: string): Entry {
    let entry = this.entries.get(channelId);
    if (!entry) {
      entry = { estimate: new LatencyEstimate(), listeners: new Set(), staleTimer: null };
      this.entries.set(channelId, entry);
    }
    return entry;
  }

  /** A player's report, in seconds. */
  report(channelId: string, latencySeconds: unknown): void {
    const entry = this.entry(channelId);
    if (!entry.estimate.report(latencySeconds, this.now())) return;
    if (entry.staleTimer !== null) clearTimeout(entry.staleTimer);
    // One past the limit: the estimate is still fresh at exactly LATENCY_STALE_MS.
    entry.staleTimer = setTimeout(() => {
      entry.staleTimer = null;
      this.tell(entry);
    }, LATENCY_STALE_MS + 1);
    this.tell(entry);
  }

  /** The channel's player went offline, was reloaded or left the wall: its latency is no longer known. */
  ended(channelId: string): void {
    const entry = this.entries.get(channelId);
    if (!entry) return;
    if (entry.staleTimer !== null) clearTimeout(entry.staleTimer);
    entry.staleTimer = null;
    const known = entry.estimate.current(this.now()) !== null;
    entry.estimate.reset();
    if (entry.listeners.size === 0) this.entries.delete(channelId);
    else if (known) this.tell(entry);
  }

  /** Milliseconds behind the broadcaster, or null when the player has not said (or stopped saying). */
  current(channelId: string): number | null {
    return this.entries.get(channelId)?.estimate.current(this.now()) ?? null;
  }

  /** Calls `listener` whenever the channel's latency may have changed. */
  subscribe(channelId: string, listener: () => void): () => void {
    const entry = this.entry(channelId);
    entry.listeners.add(listener);
    return () => {
      entry.listeners.delete(listener);
      if (entry.listeners.size === 0 && entry.estimate.current(this.now()) === null && this.entries.get(channelId) === entry) {
        if (entry.staleTimer !== null) clearTimeout(entry.staleTimer);
        this.entries.delete(channelId);
      }
    };
  }

  private tell(entry: Entry): void {
    for (const listener of [...entry.listeners]) listener();
  }
}

/** The page's one board. */
export const playerLatencies = new PlayerLatencies();
