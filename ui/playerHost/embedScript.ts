// Loads Twitch's embed player script into the player host's document. Nothing from
// the player host (Twitch's server) ever runs in the app's own document.
import { playerUrl } from "../lib/settings";

export interface TwitchPlayerOptions {
  channel: string;
  parent: string[];
  muted: boolean;
  autoplay: boolean;
  width: string;
  height: string;
}

/** The part of Twitch's player object the host uses. */
export interface EmbedPlayer {
  setMuted(muted: boolean): void;
  getMuted(): boolean;
  /** 0 to 1. */
  setVolume(volume: number): void;
  getVolume(): number;
  play(): void;
  pause(): void;
  isPaused(): boolean;
  /** A group from getQualities(), or "auto". */
  setQuality(group: string): void;
  getQuality(): unknown;
  getQualities(): unknown;
  getPlaybackStats(): unknown;
  getCurrentTime(): unknown;
  addEventListener(event: string, callback: () => void): void;
}

export interface TwitchPlayerConstructor {
  new (elementId: string, options: TwitchPlayerOptions): EmbedPlayer;
  /** The names of the events a player fires, by the embed's constant names (READY, ...). */
  readonly [constant: string]: unknown;
}

declare global {
  interface Window {
    Twitch?: { Player: TwitchPlayerConstructor };
  }
}

export const EMBED_SCRIPT_PATH = "/js/embed/v1.js";

interface Waiter {
  resolve: () => void;
  reject: (error: Error) => void;
}

let loaded = false;
let loading = false;
let waiters: Waiter[] = [];

/**
 * Completes once the embed script has loaded. Callers that arrive while it is
 * loading queue behind the first request and are released in arrival order.
 *
 * If the script fails to load, every waiter is rejected and the loader forgets
 * the attempt, so the next caller tries again instead of waiting forever.
 */
export function loadEmbedScript(): Promise<void> {
  if (loaded) return Promise.resolve();
  return new Promise<void>((resolve, reject) => {
    waiters.push({ resolve, reject });
    if (loading) return;
    loading = true;
    const src = playerUrl + EMBED_SCRIPT_PATH;
    const script = document.createElement("script");
    script.src = src;
    script.onload = () => {
      loaded = true;
      loading = false;
      const released = waiters;
      waiters = [];
      for (const waiter of released) waiter.resolve();
    };
    script.onerror = () => {
      console.error("Failed to load the Twitch player script:", src);
      loading = false;
      script.remove();
      const failed = waiters;
      waiters = [];
      const error = new Error("Twitch player script failed to load");
      for (const waiter of failed) waiter.reject(error);
    };
    document.body.appendChild(script);
  });
}
