// One channel's embedded Twitch player inside a tile.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { loadEmbedScript, type TwitchPlayer } from "./embedScript";
import { MutedSpeakerIcon } from "./icons";
import { PlayerReadiness } from "./playerReadiness";

/**
 * The player may still report itself muted right after it was asked for sound
 * (browsers refuse unmuting without a recent gesture); this is how long we give it
 * before offering the "Click to unmute" overlay.
 */
export const UNMUTE_CHECK_MS = 200;

/** The host the page is served from; the embed refuses to play under any other parent. */
const EMBED_PARENT = "localhost";

export interface TwitchPlayerViewProps {
  channel: string;
  muted: boolean;
  onActivate: () => void;
  /** 0 to 1; left to the player while undefined. */
  volume?: number;
}

export function TwitchPlayerView({ channel, muted, onActivate, volume }: TwitchPlayerViewProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const playerRef = useRef<TwitchPlayer | null>(null);
  // Every command and every question about sound goes through this: the player
  // loses what it is told before its frame is ready.
  const readinessRef = useRef<PlayerReadiness | null>(null);
  const mutedRef = useRef(muted);
  const volumeRef = useRef(volume);
  const [containerId] = useState(() => `twitch-player-${channel}-${Math.random().toString(36).slice(2)}`);
  const [overlayVisible, setOverlayVisible] = useState(false);
  const [unavailable, setUnavailable] = useState(false);

  // Callbacks that fire later (script load, the unmute check) must see the current input.
  useLayoutEffect(() => {
    mutedRef.current = muted;
  }, [muted]);

  useEffect(() => {
    const attempt = { alive: true };
    let element: HTMLDivElement | null = null;
    setUnavailable(false);
    loadEmbedScript().then(
      () => {
        const container = containerRef.current;
        if (!attempt.alive || !container || !window.Twitch) return;
        element = document.createElement("div");
        element.id = containerId;
        Object.assign(element.style, { position: "absolute", top: "0", left: "0", width: "100%", height: "100%" });
        container.appendChild(element);
        const { Player } = window.Twitch;
        const player = new Player(containerId, {
          channel,
          parent: [EMBED_PARENT],
          muted: true,
          autoplay: true,
          width: "100%",
          height: "100%",
        });
        playerRef.current = player;
        readinessRef.current = new PlayerReadiness(player, Player.READY);
        if (volumeRef.current !== undefined) readinessRef.current.setVolume(volumeRef.current);
        // Every player starts muted; an audible view needs the user's click to get sound.
        if (!mutedRef.current) setOverlayVisible(true);
      },
      () => {
        if (attempt.alive) setUnavailable(true);
      },
    );
    return () => {
      attempt.alive = false;
      readinessRef.current?.dispose();
      readinessRef.current = null;
      if (playerRef.current) {
        playerRef.current.destroy();
        playerRef.current = null;
      }
      // The next attempt reuses the same element id, so the old holder must go.
      element?.remove();
      setOverlayVisible(false);
    };
  }, [channel, containerId]);

  useEffect(() => {
    const readiness = readinessRef.current;
    if (!readiness) return;
    if (muted) {
      readiness.setMuted(true);
      setOverlayVisible(false);
      return;
    }
    readiness.setMuted(false);
    // The check counts from when the unmute reached the player, not from when it was asked.
    let timer: ReturnType<typeof setTimeout> | null = null;
    const cancel = readiness.whenReady(() => {
      timer = setTimeout(() => {
        const current = readinessRef.current;
        if (current === readiness && !mutedRef.current && readiness.getMuted() === true) setOverlayVisible(true);
      }, UNMUTE_CHECK_MS);
    });
    return () => {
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
