// One channel's embedded Twitch player inside a tile. The player itself runs in a
// frame of the player host (ui/playerHost), never in this document.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { HostedPlayer } from "./hostedPlayer";
import { MutedSpeakerIcon } from "./icons";
import { PlayerReadiness } from "./playerReadiness";

/**
 * The player may still report itself muted right after it was asked for sound
 * (browsers refuse unmuting without a recent gesture); this is how long we give it
 * before offering the "Click to unmute" overlay.
 */
export const UNMUTE_CHECK_MS = 200;

export interface TwitchPlayerViewProps {
  channel: string;
  muted: boolean;
  onActivate: () => void;
  /** 0 to 1; left to the player while undefined. */
  volume?: number;
}

export function TwitchPlayerView({ channel, muted, onActivate, volume }: TwitchPlayerViewProps) {
  const containerRef = useRef<HTMLDivElement>(null);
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

  // Callbacks that fire later (the unmute check) must see the current input.
  useLayoutEffect(() => {
    mutedRef.current = muted;
  }, [muted]);

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    setUnavailable(false);
    // The frame is made once per channel and never moved in the document: a frame
    // that moves reloads, and its player with it.
    const player = new HostedPlayer(container, channel);
    const readiness = new PlayerReadiness(player);
    readinessRef.current = readiness;
    heardMutedRef.current = { readiness, muted: mutedRef.current };
    const stopUnavailable = player.on("unavailable", () => setUnavailable(true));
    if (volumeRef.current !== undefined) readiness.setVolume(volumeRef.current);
    // Every player starts muted; an audible view needs the user's click to get sound.
    if (!mutedRef.current) setOverlayVisible(true);
    return () => {
      stopUnavailable();
      readiness.dispose();
      if (readinessRef.current === readiness) readinessRef.current = null;
      player.destroy();
      setOverlayVisible(false);
    };
  }, [channel]);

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
      {unavailable && (
        <div className="absolute inset-0 flex items-center justify-center text-sm text-faint">Player unavailable</div>
      )}
      {overlayVisible && (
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
