// Followed channels going live, told by comparing one look at the followed streams
// with the next: the page's own poll and every load of the sidebar both count as a
// look. The first look after sign-in only learns who is live already, so a start
// does not bring a notification for every channel that was live before it.
import { isTwitchLogin } from "../lib/twitchLogin";
import type { FollowedChannel } from "./followedChannels";

/** How often the page looks when nothing else has. */
export const GO_LIVE_POLL_MS = 60_000;
/** The sidebar's list of recent go-lives. */
export const RECENT_GO_LIVES = 10;
/** Streams already told about, remembered so that each is told once. */
const REMEMBERED_STREAMS = 1_000;

export interface GoLive {
  channel: FollowedChannel;
  /** When this page saw it (ms since the epoch). */
  seenAt: number;
}

export type GoLiveMode = "all" | "chosen" | "off";
export interface GoLiveSettings {
  mode: GoLiveMode;
  /** Logins told about when `mode` is "chosen". */
  chosen: string[];
}
export const DEFAULT_GO_LIVE_SETTINGS: GoLiveSettings = { mode: "all", chosen: [] };
const SETTINGS_KEY = "panelora.goLive";

export function readGoLiveSettings(storage: Pick<Storage, "getItem"> = localStorage): GoLiveSettings {
  try {
    const value: unknown = JSON.parse(storage.getItem(SETTINGS_KEY) ?? "null");
    if (typeof value !== "object" || value === null) return DEFAULT_GO_LIVE_SETTINGS;
    const { mode, chosen } = value as Record<string, unknown>;
    return {
      mode: mode === "chosen" || mode === "off" ? mode : "all",
      chosen: Array.isArray(chosen)
        ? chosen.filter((c): c is string => typeof c === "string" && isTwitchLogin(c)).slice(0, 500)
        : [],
    };
  } catch {
    return DEFAULT_GO_LIVE_SETTINGS;
  }
}

export function writeGoLiveSettings(settings: GoLiveSettings, storage: Pick<Storage, "setItem"> = localStorage): void {
  storage.setItem(SETTINGS_KEY, JSON.stringify(settings));
}

export function wantsNotification(settings: GoLiveSettings, login: string): boolean {
  return settings.mode === "all" || (settings.mode === "chosen" && settings.chosen.includes(login));
}

export interface GoLiveWatch {
  /** One look at the followed live streams; answers the channels that went live since the last. */
  observe(userId: string, live: readonly FollowedChannel[], now: number): GoLive[];
  recent(): readonly GoLive[];
  /** Forgets everything: the next look is a first look again. */
  reset(): void;
  subscribe(listener: () => void): () => void;
}

export function createGoLiveWatch(): GoLiveWatch {
  let owner: string | null = null;
  let liveNow = new Set<string>();
  let told = new Set<string>();
  let recent: readonly GoLive[] = [];
  const listeners = new Set<() => void>();

  return {
    observe(userId, live, now) {
      const streamKey = (c: FollowedChannel) => `${c.id}:${c.stream_id}`;
      if (owner !== userId) {
        // Another account (or the first look): learn, tell nothing.
        owner = userId;
        liveNow = new Set(live.map((c) => c.id));
        told = new Set(live.map(streamKey));
        recent = [];
        for (const listener of [...listeners]) listener();
        return [];
      }
      const fresh = live.filter((c) => !liveNow.has(c.id) && !told.has(streamKey(c)));
      liveNow = new Set(live.map((c) => c.id));
      for (const c of fresh) told.add(streamKey(c));
      if (told.size > REMEMBERED_STREAMS) told = new Set([...told].slice(-REMEMBERED_STREAMS));
      if (fresh.length === 0) return [];
      const events = fresh.map((channel) => ({ channel, seenAt: now }));
      recent = [...events, ...recent].slice(0, RECENT_GO_LIVES);
      for (const listener of [...listeners]) listener();
      return events;
    },
    recent: () => recent,
    reset() {
      owner = null;
      liveNow = new Set();
      told = new Set();
      recent = [];
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The page's one watch: the poll and the sidebar share it. */
export const goLiveWatch = createGoLiveWatch();
