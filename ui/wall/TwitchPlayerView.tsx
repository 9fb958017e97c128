// One channel's embedded Twitch player inside a tile. The player itself runs in a
// frame of the player host (ui/playerHost), never in this document.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { chatFrames } from "../chat/chatFrames";
import { playerLatencies } from "../lib/playerLatency";
import type { PlaybackStats } from "../lib/playerProtocol";
import { useElementSize } from "../lib/useElementSize";
import { HostedPlayer } from "./hostedPlayer";
import { MutedSpeakerIcon } from "./icons";
import { PlayerReadiness } from "./playerReadiness";
import { DEFAULT_MUTED_CAP_HEIGHT, type QualityMode } from "./qualityPolicy";
import { NOTE_GAVE_UP, NOTE_RELOADED, StallWatch } from "./stallWatch";
import { TileVideo, type TileVideoState } from "./tileVideo";

/**
 * The player may still report itself muted right after it was asked for sound
 * (browsers refuse unmuting without a recent gesture); this is how long we give it
 * before offering the "Click to unmute" overlay.
 */
export const UNMUTE_CHECK_MS = 200;

export interface TwitchPlayerViewProps {
  channel: string;
  /** The channel's id, under which the player's latency is told to the page (ui/lib/playerLatency.ts). */
  channelId?: string;
  muted: boolean;
  onActivate: () => void;
  /** 0 to 1; left to the player while undefined. */
  volume?: number;
  /** The header's quality mode; "fit" when left out. */
  qualityMode?: QualityMode;
  /** The most lines a muted tile plays; null for no cap. */
  mutedCapHeight?: number | null;
  /** The user's pinned group for this channel, if any. */
  pinnedQuality?: string | null;
  /** The focus arrangement's large tile, or the full tile: it plays at what fits it even muted. */
  emphasised?: boolean;
  /** Shows the "Stats" overlay. */
  statsShown?: boolean;
  /** What the player offers and plays, for the tile's quality menu. */
  onVideoState?: (state: TileVideoState) => void;
}

function formatStat(value: number | null, unit: string, digits = 0): string {
  return value === null ? "–" : `${value.toFixed(digits)}${unit}`;
}

function StatsOverlay({ stats }: { stats: PlaybackStats | null }) {
  const rows: Array<[string, string]> = [
    ["Resolution", stats?.resolution ?? "–"],
    ["FPS", formatStat(stats?.fps ?? null, "")],
    ["Bitrate", formatStat(stats?.bitrateKbps ?? null, " kbit/s")],
    ["Buffer", formatStat(stats?.bufferSeconds ?? null, " s", 1)],
    ["Latency", formatStat(stats?.latencySeconds ?? null, " s", 1)],
    ["Dropped frames", formatStat(stats?.droppedFrames ?? null, "")],
  ];
  return (
    <dl
      className="pointer-events-none absolute top-1 left-1 z-20 grid grid-cols-[auto_auto] gap-x-3 rounded bg-black/75 px-2 py-1 font-mono text-[11px] leading-4 text-white"
      data-testid="stats-overlay"
    >
      {rows.map(([label, value]) => (
        <div key={label} className="contents">
          <dt className="text-secondary">{label}</dt>
          <dd data-stat={label}>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function TwitchPlayerView({
  channel,
  channelId,
  muted,
  onActivate,
  volume,
  qualityMode = "fit",
  mutedCapHeight = DEFAULT_MUTED_CAP_HEIGHT,
  pinnedQuality = null,
  emphasised = false,
  statsShown = false,
  onVideoState,
}: TwitchPlayerViewProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const size = useElementSize(containerRef);
  const videoRef = useRef<TileVideo | null>(null);
  const onVideoStateRef = useRef(onVideoState);
  const statsShownRef = useRef(statsShown);
  const [stats, setStats] = useState<PlaybackStats | null>(null);
  // A stalled player is made again; the watch outlives it, so a second stall is known.
  const [reloads, setReloads] = useState(0);
  const [stallNote, setStallNote] = useState<string | null>(null);
  const stallWatchRef = useRef<{ channel: string; watch: StallWatch } | null>(null);
  // Every command and every question about sound goes through this: the player
  // loses what it is told before its frame is ready.
  const readinessRef = useRef<PlayerReadiness | null>(null);
  const mutedRef = useRef(muted);
  const volumeRef = useRef(volume);
  // The muted input the current player last heard of (it is made muted); only a change
  // from that is sent, so a view made audible offers the overlay and waits for a click.
  const heardMutedRef = useRef<{ readiness: PlayerReadiness; muted: boolean } | null>(null);
  const [overlayVisible, setOverlayVisible] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  // Why the frame was taken away, when its document was not our player host.
  const [refusal, setRefusal] = useState<string | null>(null);

  // Callbacks that fire later (the unmute check) must see the current input.
  useLayoutEffect(() => {
    mutedRef.current = muted;
    onVideoStateRef.current = onVideoState;
    statsShownRef.current = statsShown;
  });

  // The chats draw less often while players share the page's frames with them.
  useEffect(() => chatFrames.addPlayer(), []);

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    setUnavailable(false);
    setRefusal(null);
    // The frame is made once per channel and never moved in the document: a frame
    // that moves reloads, and its player with it.
    const player = new HostedPlayer(container, channel);
    const readiness = new PlayerReadiness(player);
    readinessRef.current = readiness;
    heardMutedRef.current = { readiness, muted: mutedRef.current };
    const stopUnavailable = player.on("unavailable", () => setUnavailable(true));
    const stopRefused = player.onRefused((reason) => {
      setRefusal(reason);
      // A refused frame plays nothing: the header's latency and chat in step stop at once.
      if (channelId !== undefined) playerLatencies.ended(channelId);
    });
    if (stallWatchRef.current?.channel !== channel) {
      stallWatchRef.current = { channel, watch: new StallWatch(Date.now()) };
      setStallNote(null);
    }
    const video = new TileVideo(player, {
      stallWatch: stallWatchRef.current.watch,
      onChange: (state) => {
        setStats(state.stats);
        onVideoStateRef.current?.(state);
      },
      onLatency: (seconds) => {
        if (channelId === undefined) return;
        if (seconds === null) playerLatencies.ended(channelId);
        else playerLatencies.report(channelId, seconds);
      },
      onStall: (action) => {
        if (action === "reload") {
          setStallNote(NOTE_RELOADED);
          setReloads((count) => count + 1);
        } else setStallNote(NOTE_GAVE_UP);
      },
    });
    videoRef.current = video;
    video.showStats(statsShownRef.current);
    if (volumeRef.current !== undefined) readiness.setVolume(volumeRef.current);
    // Every player starts muted; an audible view needs the user's click to get sound.
    if (!mutedRef.current) setOverlayVisible(true);
    return () => {
      stopUnavailable();
      stopRefused();
      video.dispose();
      // A new player (a reload, another channel) says its own latency; until then none is known.
      if (channelId !== undefined) playerLatencies.ended(channelId);
      if (videoRef.current === video) videoRef.current = null;
      setStats(null);
      readiness.dispose();
      if (readinessRef.current === readiness) readinessRef.current = null;
      player.destroy();
      setOverlayVisible(false);
    };
  }, [channel, channelId, reloads]);

  // The rules run again on every input; the keeper waits for a new size to settle.
  const displayHeight = size?.height ?? null;
  useEffect(() => {
    videoRef.current?.update({
      mode: qualityMode,
      displayHeight,
      devicePixelRatio: window.devicePixelRatio || 1,
      audible: !muted,
      emphasised,
      mutedCapHeight: mutedCapHeight ?? Number.POSITIVE_INFINITY,
      pinned: pinnedQuality,
    });
  }, [qualityMode, mutedCapHeight, displayHeight, muted, emphasised, pinnedQuality, channel, reloads]);

  useEffect(() => {
    videoRef.current?.showStats(statsShown);
  }, [statsShown, channel, reloads]);

  useEffect(() => {
    const readiness = readinessRef.current;
    const heard = heardMutedRef.current;
    if (!readiness || (heard?.readiness === readiness && heard.muted === muted)) return;
    heardMutedRef.current = { readiness, muted };
    if (muted) {
      readiness.setMuted(true);
      setOverlayVisible(false);
      return;
    }
    readiness.setMuted(false);
    // The check counts from when the unmute reached the player, not from when it was asked.
    let timer: ReturnType<typeof setTimeout> | null = null;
    let cancelled = false;
    const cancel = readiness.whenReady(() => {
      timer = setTimeout(() => {
        void readiness.getMuted().then((playerMuted) => {
          if (!cancelled && readinessRef.current === readiness && !mutedRef.current && playerMuted === true) {
            setOverlayVisible(true);
          }
        });
      }, UNMUTE_CHECK_MS);
    });
    return () => {
      cancelled = true;
      cancel();
      if (timer !== null) clearTimeout(timer);
    };
  }, [muted]);

  // The volume is the channel's own; a player made later takes it from the ref.
  useLayoutEffect(() => {
    volumeRef.current = volume;
  }, [volume]);
  useEffect(() => {
    if (volume !== undefined) readinessRef.current?.setVolume(volume);
  }, [volume]);

  const unmute = (event: MouseEvent) => {
    // The overlay is not a request to activate the tile: it only gives sound.
    event.stopPropagation();
    if (!readinessRef.current) return;
    readinessRef.current.setMuted(false);
    setOverlayVisible(false);
  };

  return (
    <div className="relative h-full w-full cursor-pointer" onClick={onActivate} data-testid="player-area">
      <div ref={containerRef} className="absolute inset-0" data-player-channel={channel} />
      {statsShown && <StatsOverlay stats={stats} />}
      {stallNote !== null && (
        <div
          className="pointer-events-none absolute right-1 bottom-1 left-1 z-20 rounded bg-black/75 px-2 py-1 text-center text-xs text-white"
          data-testid="stall-note"
        >
          {stallNote}
        </div>
      )}
      {refusal !== null ? (
        <div
          className="absolute inset-0 flex items-center justify-center px-3 text-center text-sm text-faint"
          data-testid="player-refused"
        >
          {refusal}
        </div>
      ) : (
        unavailable && (
          <div className="absolute inset-0 flex items-center justify-center text-sm text-faint">Player unavailable</div>
        )
      )}
      {overlayVisible && refusal === null && (
        <div
          className="absolute inset-0 z-10 flex cursor-pointer flex-col items-center justify-center gap-2 bg-black/60 transition-colors hover:bg-black/50"
          onClick={unmute}
        >
          <MutedSpeakerIcon className="h-12 w-12 text-light-purple" />
          <span className="text-sm font-medium text-white">Click to unmute</span>
        </div>
      )}
    </div>
  );
}
