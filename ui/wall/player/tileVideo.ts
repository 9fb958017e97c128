// What a tile keeps asking of its player once it is ready: the rendition the quality
// rules give it (again whenever its inputs change, and whenever the player has gone
// back to Auto by itself), its playback statistics while the "Stats" overlay is open,
// its latency to the broadcaster (for the header and for chat in step), and whether
// it still makes progress (the stall watch). Every answer comes from the
// player host through the protocol's readers; a question that gets none changes nothing.
import type { PlaybackStats, PlayerCommand, PlayerEvent, PlayerQuery, QualityEntry, QueryAnswer } from "../../lib/playerProtocol";
import { chooseQuality, parseQualities, type QualityInputs } from "./qualityPolicy";
import { repeatWhileShown, type PageVisibility } from "../../lib/pageVisibility";
import type { StallAction, StallWatch } from "./stallWatch";

/** How often the quality is checked (Twitch's player may fall back to Auto at any time) and progress sampled. */
export const CHECK_EVERY_MS = 2000;
/** A tile's size is taken once it has stopped changing this long: a drag of the window is not nine quality switches a frame. */
export const SIZE_SETTLE_MS = 500;
/** The "Stats" overlay's refresh; the embed's own statistics change about once a second. */
export const STATS_EVERY_MS = 1000;

/** What the tile asks for, less what the player offers (the keeper reads that itself). */
export type TileQualityInputs = Omit<QualityInputs, "offered">;

export interface TileVideoState {
  /** The player's own list, "Auto" included, as the host's answer was read. */
  offered: QualityEntry[];
  /** The group the player last said it plays; null until it has said. */
  current: string | null;
  /** Null while the overlay is closed or the player has not answered. */
  stats: PlaybackStats | null;
}

/** What the keeper needs of a player: commands, questions and events (a HostedPlayer). */
export interface VideoLink {
  command(command: PlayerCommand): void;
  query<Q extends PlayerQuery>(query: Q): Promise<QueryAnswer<Q> | null>;
  on(event: PlayerEvent, callback: () => void): () => void;
}

export interface TileVideoOptions {
  onChange: (state: TileVideoState) => void;
  /** Kept by the view across reloads, so a second stall is known as one. */
  stallWatch: StallWatch;
  onStall: (action: Exclude<StallAction, "none">) => void;
  /**
   * The player's latency to the broadcaster in seconds, from its statistics; null when
   * its picture stopped meaning anything (offline, or waiting for a click to play).
   */
  onLatency?: (latencySeconds: number | null) => void;
  now?: () => number;
  /** Whether the page is on view; the loops stop while it is not. */
  visibility?: PageVisibility;
}

function sameInputs(a: TileQualityInputs, b: TileQualityInputs): boolean {
  return (Object.keys(a) as Array<keyof TileQualityInputs>).every((key) => a[key] === b[key]);
}

export class TileVideo {
  private ready = false;
  private disposed = false;
  private live = true;
  /** The player said it will not start without a click, and has not started since. */
  private blocked = false;
  private inputs: TileQualityInputs | null = null;
  private state: TileVideoState = { offered: [], current: null, stats: null };
  private loop: (() => void) | null = null;
  private statsLoop: (() => void) | null = null;
  private sizeTimer: ReturnType<typeof setTimeout> | null = null;
  private checking = false;
  private wantStats = false;
  private readonly unsubscribe: Array<() => void>;
  private readonly now: () => number;

  constructor(
    private readonly link: VideoLink,
    private readonly options: TileVideoOptions,
  ) {
    this.now = options.now ?? Date.now;
    this.unsubscribe = [
      link.on("ready", () => this.onReady()),
      link.on("playing", () => {
        this.blocked = false;
        this.live = true;
      }),
      link.on("playbackBlocked", () => {
        this.blocked = true;
        this.options.onLatency?.(null);
      }),
      link.on("online", () => (this.live = true)),
      link.on("offline", () => {
        this.live = false;
        this.options.onLatency?.(null);
      }),
    ];
  }

  private onReady(): void {
    if (this.ready || this.disposed) return;
    this.ready = true;
    // A hidden page asks its players nothing: what they play is not seen, and chat in
    // step shows everything live while no latency is told (see playerLatency.ts).
    this.loop = repeatWhileShown(
      () => {
        void this.check();
        void this.sample();
        void this.sampleLatency();
      },
      CHECK_EVERY_MS,
      {
        visibility: this.options.visibility,
        now: this.now,
        // Progress not asked for is not progress missed: the stall clock starts again.
        onPause: (paused) => {
          if (!paused) this.options.stallWatch.excuse(this.now());
        },
      },
    );
    if (this.statsLoop === null && this.wantStats) this.startStats();
  }

  /**
   * The tile's inputs. A new size waits until it has settled; anything else (the
   * sound moved, a pin, the header's mode) is applied at once.
   */
  update(inputs: TileQualityInputs): void {
    const previous = this.inputs;
    if (previous && sameInputs(previous, inputs)) return;
    if (previous && sameInputs({ ...previous, displayHeight: inputs.displayHeight }, inputs)) {
      if (this.sizeTimer !== null) clearTimeout(this.sizeTimer);
      this.sizeTimer = setTimeout(() => {
        this.sizeTimer = null;
        this.inputs = inputs;
        void this.check();
      }, SIZE_SETTLE_MS);
      return;
    }
    if (this.sizeTimer !== null) clearTimeout(this.sizeTimer);
    this.sizeTimer = null;
    this.inputs = inputs;
    void this.check();
  }

  /** Polls the statistics while the overlay is open. */
  showStats(shown: boolean): void {
    this.wantStats = shown;
    if (!shown) {
      this.statsLoop?.();
      this.statsLoop = null;
      if (this.state.stats !== null) this.publish({ stats: null });
      return;
    }
    if (this.ready && this.statsLoop === null) this.startStats();
  }

  private startStats(): void {
    const read = async () => {
      const stats = await this.link.query("getPlaybackStats");
      if (this.disposed || !this.wantStats || stats === null) return;
      this.publish({ stats });
      this.reportLatency(stats.latencySeconds);
    };
    this.statsLoop = repeatWhileShown(() => void read(), STATS_EVERY_MS, { visibility: this.options.visibility, now: this.now });
  }

  /** Asks the player what it offers and plays, and corrects it where it differs from the rules' choice. */
  private async check(): Promise<void> {
    if (!this.ready || this.disposed || this.inputs === null || this.checking) return;
    this.checking = true;
    try {
      const [offered, current] = await Promise.all([this.link.query("getQualities"), this.link.query("getQuality")]);
      if (this.disposed || this.inputs === null) return;
      const list = offered ?? this.state.offered;
      const wanted = chooseQuality({ ...this.inputs, offered: parseQualities(list) });
      if (wanted !== null && current !== wanted) this.link.command({ name: "setQuality", group: wanted });
      // What the player said, even when it is being corrected: the menu shows what plays.
      this.publish({ offered: list, current: current ?? this.state.current });
    } finally {
      this.checking = false;
    }
  }

  /**
   * The latency, every CHECK_EVERY_MS: one question on the loop that already runs, and
   * none while the "Stats" overlay asks for the same statistics every second anyway.
   */
  private async sampleLatency(): Promise<void> {
    if (!this.options.onLatency || !this.ready || this.disposed || this.statsLoop !== null) return;
    if (!this.live || this.blocked) return;
    const stats = await this.link.query("getPlaybackStats");
    if (!this.disposed && stats !== null) this.reportLatency(stats.latencySeconds);
  }

  private reportLatency(latencySeconds: number | null): void {
    // A player off the air or waiting for a click reports a number that follows no picture.
    if (latencySeconds === null || !this.live || this.blocked) return;
    this.options.onLatency?.(latencySeconds);
  }

  private async sample(): Promise<void> {
    if (!this.ready || this.disposed) return;
    const [position, paused] = await Promise.all([this.link.query("getCurrentTime"), this.link.query("isPaused")]);
    if (this.disposed) return;
    const action = this.options.stallWatch.observe({
      at: this.now(),
      live: this.live,
      meantToPlay: !this.blocked && paused === false,
      position,
    });
    if (action !== "none") this.options.onStall(action);
  }

  private publish(change: Partial<TileVideoState>): void {
    const next = { ...this.state, ...change };
    const same =
      next.current === this.state.current &&
      next.stats === this.state.stats &&
      JSON.stringify(next.offered) === JSON.stringify(this.state.offered);
    this.state = next;
    if (!same) this.options.onChange(next);
  }

  dispose(): void {
    this.disposed = true;
    this.loop?.();
    this.statsLoop?.();
    if (this.sizeTimer !== null) clearTimeout(this.sizeTimer);
    for (const stop of this.unsubscribe) stop();
  }
}
