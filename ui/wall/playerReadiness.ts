// Twitch's embed posts each command to its player frame, and a command posted before
// that frame has loaded is lost; getMuted() answers from state the frame reports, so
// before then it says nothing true. Until the player fires READY, the view's wish for
// sound (and its volume) waits here (the latest wish wins) and is sent the moment the player is ready.
import type { TwitchPlayer } from "./embedScript";

/** The embed's name for the event, in case a script does not publish its constant. */
export const READY_EVENT_FALLBACK = "ready";

export class PlayerReadiness {
  private ready = false;
  private wantedMuted: boolean | null = null;
  private wantedVolume: number | null = null;
  private waiting = new Set<() => void>();
  private readonly onReady = () => {
    if (this.ready) return;
    this.ready = true;
    if (this.wantedMuted !== null) this.player.setMuted(this.wantedMuted);
    this.wantedMuted = null;
    if (this.wantedVolume !== null) this.player.setVolume(this.wantedVolume);
    this.wantedVolume = null;
    const callbacks = [...this.waiting];
    this.waiting.clear();
    for (const callback of callbacks) callback();
  };

  constructor(
    private readonly player: TwitchPlayer,
    private readonly readyEvent: string = READY_EVENT_FALLBACK,
  ) {
    player.addEventListener(readyEvent, this.onReady);
  }

  get isReady(): boolean {
    return this.ready;
  }

  /** Sent at once when the player is ready; otherwise kept, and sent at READY. */
  setMuted(muted: boolean): void {
    if (this.ready) this.player.setMuted(muted);
    else this.wantedMuted = muted;
  }

  /** Like setMuted: a volume (0 to 1) asked for before READY is sent at READY. */
  setVolume(volume: number): void {
    if (this.ready) this.player.setVolume(volume);
    else this.wantedVolume = volume;
  }

  /** The player's muted state, or null while it cannot tell yet. */
  getMuted(): boolean | null {
    return this.ready ? this.player.getMuted() : null;
  }

  /** Runs `callback` once the player is ready (at once if it is); returns the cancel. */
  whenReady(callback: () => void): () => void {
    if (this.ready) {
      callback();
      return () => {};
    }
    this.waiting.add(callback);
    return () => {
      this.waiting.delete(callback);
    };
  }

  dispose(): void {
    this.waiting.clear();
    this.wantedMuted = null;
    this.wantedVolume = null;
    this.player.removeEventListener?.(this.readyEvent, this.onReady);
  }
}
