// Whether a tile's player has stopped although its channel is live, and what to do
// about it: reload that player once, and when it stalls again soon after, stop
// retrying and say so. Fed with samples of the player's position (its statistics
// poll); the clock comes with each sample.

/** No progress for this long while live and meant to play is a stall. */
export const STALL_AFTER_MS = 15_000;
/** A player just made (or reloaded) gets this long to start before it counts as stalled. */
export const START_GRACE_MS = 30_000;
/** After a reload, this long of playing clears the record: a later stall gets its reload again. */
export const HEALTHY_AFTER_MS = 5 * 60_000;
/** Reloads before giving up, within one unhealthy spell. */
export const MAX_RELOADS = 1;
/** Smaller moves of the position are jitter, not playback. */
const PROGRESS_EPSILON_S = 0.05;

export const NOTE_RELOADED = "The video had stopped; the player was reloaded";
export const NOTE_GAVE_UP = "The video keeps stopping; the player is no longer reloaded";

export interface PlayerSample {
  at: number;
  /** The channel is live (the player has not reported it offline). */
  live: boolean;
  /** The player is meant to be playing: started, not paused by the user, not waiting for a click to start. */
  meantToPlay: boolean;
  /** Seconds played (`getCurrentTime()`); null when the player has not said. */
  position: number | null;
}

export type StallAction = "none" | "reload" | "give-up";

export class StallWatch {
  private lastPosition: number | null = null;
  private lastProgressAt: number;
  private progressedSinceStart = false;
  private reloads = 0;
  private lastReloadAt: number | null = null;
  private gaveUp = false;

  constructor(now: number) {
    this.lastProgressAt = now;
  }

  /** True once the watch has stopped asking for reloads. */
  get givenUp(): boolean {
    return this.gaveUp;
  }

  /** Nothing was asked of the player until `now` (the page was hidden): the wait starts again. */
  excuse(now: number): void {
    this.lastProgressAt = Math.max(this.lastProgressAt, now);
  }

  observe(sample: PlayerSample): StallAction {
    const { at, position } = sample;
    if (!sample.live || !sample.meantToPlay || position === null) {
      // Nothing is owed while offline, paused or blocked: the clock starts again.
      this.lastProgressAt = at;
      this.lastPosition = position;
      return "none";
    }
    if (this.lastPosition === null || Math.abs(position - this.lastPosition) > PROGRESS_EPSILON_S) {
      const moved = this.lastPosition !== null;
      this.lastPosition = position;
      if (moved) {
        this.lastProgressAt = at;
        this.progressedSinceStart = true;
        if (this.lastReloadAt !== null && at - this.lastReloadAt >= HEALTHY_AFTER_MS) {
          this.reloads = 0;
          this.lastReloadAt = null;
        }
        return "none";
      }
    }
    if (this.gaveUp) return "none";
    const limit = this.progressedSinceStart ? STALL_AFTER_MS : START_GRACE_MS;
    if (at - this.lastProgressAt < limit) return "none";
    if (this.reloads < MAX_RELOADS) {
      this.reloads += 1;
      this.lastReloadAt = at;
      // The reloaded player starts from nothing and gets the start's grace again.
      this.lastProgressAt = at;
      this.lastPosition = null;
      this.progressedSinceStart = false;
      return "reload";
    }
    this.gaveUp = true;
    return "give-up";
  }
}
