// One channel's embedded Twitch player inside a tile. The player itself runs in a
// frame of the player host (ui/playerHost), never in this document.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { chatFrames } from "../../chat/feed/chatFrames";
import { playerLatencies } from "../../lib/playerLatency";
import type { PlaybackStats } from "../../lib/playerProtocol";
import { useElementSize } from "../../lib/useElementSize";
import { HostedPlayer } from "./hostedPlayer";
import { MutedSpeakerIcon } from "../icons";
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

/**
 * The one prompt a tile may show, if any. A player waiting for a click (Twitch's
 * embed does not start one under 400 x 300 or out of sight) shows its own "Click to
 * play" inside its frame, and that click is what starts it: an overlay of ours above
 * it would take the click and leave the player waiting, so none is drawn until the
 * player plays and turns out to be muted still.
 */
export function soundPrompt(wantsSound: boolean, waitingForClick: boolean, stillMuted: boolean): "unmute" | null {
  return wantsSound && !waitingForClick && stillMuted ? "unmute" : null;
}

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
  /** Counts the user's "Reload player": each new count makes the player again. */
  reloadRequests?: number;
  /** Told when the player says its channel went offline (false) or came online (true). */
  onLiveChange?: (live: boolean) => void;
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
  reloadRequests = 0,
  onLiveChange,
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
  // The muted input the current player last heard of; only a change from that is sent.
  const heardMutedRef = useRef<{ readiness: PlayerReadiness; muted: boolean } | null>(null);
  // What the player said after it was last asked for sound: still muted, heard, or
  // not yet (null, also while the question waits or goes unanswered).
  const [stillMuted, setStillMuted] = useState<boolean | null>(null);
  // The player waits for a click of its own ("Click to play") until it plays.
  const [waitingForClick, setWaitingForClick] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  // Why the frame was taken away, when its document was not our player host.
  const [refusal, setRefusal] = useState<string | null>(null);
  // The sound check in flight (the wait before asking the player), cancelled by a newer one.
  const soundCheckRef = useRef<(() => void) | null>(null);

  /** Asks the player for sound, and after UNMUTE_CHECK_MS whether it has it. */
  const askForSound = useCallback((readiness: PlayerReadiness) => {
    soundCheckRef.current?.();
    setStillMuted(null);
    readiness.setMuted(false);
    // The check counts from when the unmute reached the player, not from when it was asked.
    let timer: ReturnType<typeof setTimeout> | null = null;
    let cancelled = false;
    const cancelReady = readiness.whenReady(() => {
      timer = setTimeout(() => {
        void readiness.getMuted().then((playerMuted) => {
          if (cancelled || readinessRef.current !== readiness || mutedRef.current) return;
          setStillMuted(playerMuted);
        });
      }, UNMUTE_CHECK_MS);
    });
    const cancel = () => {
      cancelled = true;
      cancelReady();
      if (timer !== null) clearTimeout(timer);
      if (soundCheckRef.current === cancel) soundCheckRef.current = null;
    };
    soundCheckRef.current = cancel;
  }, []);

  const onActivateRef = useRef(onActivate);
  const onLiveChangeRef = useRef(onLiveChange);
  // Callbacks that fire later (the unmute check) must see the current input.
  useLayoutEffect(() => {
    onActivateRef.current = onActivate;
    onLiveChangeRef.current = onLiveChange;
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
    const stopBlocked = player.on("playbackBlocked", () => setWaitingForClick(true));
    const stopOffline = player.on("offline", () => onLiveChangeRef.current?.(false));
    const stopOnline = player.on("online", () => onLiveChangeRef.current?.(true));
    // A player that starts after a click, or once it is large enough, may have begun
    // muted whatever it was told before (a web view refuses an audible start without
    // a gesture): an audible view asks again once it plays.
    const stopPlaying = player.on("playing", () => {
      setWaitingForClick(false);
      if (!mutedRef.current) askForSound(readiness);
    });
    if (stallWatchRef.current?.channel !== channel) {
      stallWatchRef.current = { channel, watch: new StallWatch(Date.now()) };
      setStallNote(null);
    }
    // A click on the picture goes to the player's frame, never to this document: all
    // the page sees is its window losing the focus to that frame. A muted tile's
    // picture clicked so takes the sound, as a click beside it does. The focus stays
    // in the frame until the page has it again, and only a move into it counts.
    let inFrame = false;
    const onWindowBlur = () => {
      if (inFrame || document.activeElement !== player.frame) return;
      inFrame = true;
      if (mutedRef.current) onActivateRef.current();
    };
    const onWindowFocus = () => {
      inFrame = false;
    };
    window.addEventListener("blur", onWindowBlur);
    window.addEventListener("focus", onWindowFocus);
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
    // Every player is made muted (autoplay needs it in a browser); an audible view asks
    // for sound at once, and offers "Click to unmute" only if the player refuses it.
    if (!mutedRef.current) askForSound(readiness);
    return () => {
      window.removeEventListener("blur", onWindowBlur);
      window.removeEventListener("focus", onWindowFocus);
      stopUnavailable();
      stopRefused();
      stopBlocked();
      stopOffline();
      stopOnline();
      stopPlaying();
      soundCheckRef.current?.();
      video.dispose();
      // A new player (a reload, another channel) says its own latency; until then none is known.
      if (channelId !== undefined) playerLatencies.ended(channelId);
      if (videoRef.current === video) videoRef.current = null;
      setStats(null);
      readiness.dispose();
      if (readinessRef.current === readiness) readinessRef.current = null;
      player.destroy();
      setStillMuted(null);
      setWaitingForClick(false);
    };
  }, [channel, channelId, reloads, reloadRequests, askForSound]);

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
  }, [qualityMode, mutedCapHeight, displayHeight, muted, emphasised, pinnedQuality, channel, reloads, reloadRequests]);

  useEffect(() => {
    videoRef.current?.showStats(statsShown);
  }, [statsShown, channel, reloads, reloadRequests]);

  useEffect(() => {
    const readiness = readinessRef.current;
    const heard = heardMutedRef.current;
    if (!readiness || (heard?.readiness === readiness && heard.muted === muted)) return;
    heardMutedRef.current = { readiness, muted };
    if (muted) {
      soundCheckRef.current?.();
      readiness.setMuted(true);
      setStillMuted(null);
      return;
    }
    askForSound(readiness);
  }, [muted, askForSound]);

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
    soundCheckRef.current?.();
    readinessRef.current.setMuted(false);
    setStillMuted(null);
  };
  const prompt = soundPrompt(!muted, waitingForClick, stillMuted === true);
  // For tests and the curious: where the tile's sound stands.
  const soundState = muted
    ? "muted"
    : waitingForClick
      ? "waiting-for-click"
      : stillMuted === null
        ? "asking"
        : stillMuted
          ? "refused"
          : "heard";

  return (
    <div className="relative h-full w-full cursor-pointer" onClick={onActivate} data-testid="player-area" data-sound={soundState}>
      <div ref={containerRef} className="absolute inset-0" data-player-channel={channel} />
      {/* Shown only while a channel is dragged (the style sheet), so the tile hears the drop. */}
      <div className="absolute inset-0 z-30" data-drag-cover="" data-testid="drag-cover" />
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
      {prompt === "unmute" && refusal === null && (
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
