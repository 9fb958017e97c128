// Twitch's embed posts each command to its player frame, and a command posted before
// that frame has loaded is lost; getMuted() answers from state the frame reports, so
// before then it says nothing true. Until the player reports READY, the view's wish for
// sound (and its volume) waits here (the latest wish wins) and is sent the moment the player is ready.
import type { PlayerCommand, PlayerEvent, PlayerQuery, QueryAnswer } from "../../lib/playerProtocol";

/** What readiness needs of a player: commands out, questions answered, events in. */
export interface PlayerLink {
  command(command: PlayerCommand): void;
  query<Q extends PlayerQuery>(query: Q): Promise<QueryAnswer<Q> | null>;
  on(event: PlayerEvent, callback: () => void): () => void;
}

export class PlayerReadiness {
  private ready = false;
  private wantedMuted: boolean | null = null;
  private wantedVolume: number | null = null;
  private waiting = new Set<() => void>();
  private readonly unsubscribe: () => void;

  constructor(private readonly player: PlayerLink) {
    this.unsubscribe = player.on("ready", () => this.onReady());
  }

  private onReady(): void {
    if (this.ready) return;
    this.ready = true;
    if (this.wantedMuted !== null) this.player.command({ name: "setMuted", muted: this.wantedMuted });
    this.wantedMuted = null;
    if (this.wantedVolume !== null) this.player.command({ name: "setVolume", volume: this.wantedVolume });
    this.wantedVolume = null;
    const callbacks = [...this.waiting];
    this.waiting.clear();
    for (const callback of callbacks) callback();
  }

  get isReady(): boolean {
    return this.ready;
  }

  /** Sent at once when the player is ready; otherwise kept, and sent at READY. */
  setMuted(muted: boolean): void {
    if (this.ready) this.player.command({ name: "setMuted", muted });
    else this.wantedMuted = muted;
  }

  /** Like setMuted: a volume (0 to 1) asked for before READY is sent at READY. */
  setVolume(volume: number): void {
    if (this.ready) this.player.command({ name: "setVolume", volume });
    else this.wantedVolume = volume;
  }

  /** The player's muted state, or null while it cannot tell yet (or does not answer). */
  getMuted(): Promise<boolean | null> {
    return this.ready ? this.player.query("getMuted") : Promise.resolve(null);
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
    this.unsubscribe();
  }
}
