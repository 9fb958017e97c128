// Loads the Twitch embed player script once per page for every player view.
import { playerUrl } from "../lib/settings";

export interface TwitchPlayerOptions {
  channel: string;
  parent: string[];
  muted: boolean;
  autoplay: boolean;
  width: string;
  height: string;
}

export interface TwitchPlayer {
  setMuted(muted: boolean): void;
  getMuted(): boolean;
  addEventListener(event: string, callback: () => void): void;
  removeEventListener?(event: string, callback: () => void): void;
  /** 0 to 1. */
  setVolume(volume: number): void;
  getVolume(): number;
  destroy(): void;
}

export interface TwitchPlayerConstructor {
  new (elementId: string, options: TwitchPlayerOptions): TwitchPlayer;
  /** The name of the event a player fires once its frame can take commands. */
  READY?: string;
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
 * the attempt, so the next view that asks tries again instead of waiting forever.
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
