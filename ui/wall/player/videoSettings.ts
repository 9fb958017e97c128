// The wall's video settings, the same for every tile and remembered across runs:
// whether players get the rendition that fits their tile or the source, and how many
// lines a muted tile may play at most. Kept in the
// page's own storage beside the chat settings: a plain preference, not a secret.
import { isObject } from "../../lib/json";
import { DEFAULT_MUTED_CAP_HEIGHT, type QualityMode } from "./qualityPolicy";

export const VIDEO_SETTINGS_KEY = "panelora.videoSettings";

/**
 * The caps a user may choose for muted tiles, in lines; null lets a muted tile play
 * whatever fits it, as the audible one does.
 */
export const MUTED_CAPS: readonly (number | null)[] = [360, 480, 720, null];

export interface VideoSettings {
  qualityMode: QualityMode;
  mutedCapHeight: number | null;
}

export const DEFAULT_VIDEO_SETTINGS: VideoSettings = { qualityMode: "fit", mutedCapHeight: DEFAULT_MUTED_CAP_HEIGHT };

type PreferenceStorage = Pick<Storage, "getItem" | "setItem">;

function pageStorage(): PreferenceStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    // A web view that refuses storage throws on the first access.
    return null;
  }
}

/** What the storage holds, or the defaults for anything missing or unreadable. */
export function readVideoSettings(storage: PreferenceStorage | null = pageStorage()): VideoSettings {
  try {
    const text = storage?.getItem(VIDEO_SETTINGS_KEY);
    const stored: unknown = text ? JSON.parse(text) : null;
    if (isObject(stored)) {
      const qualityMode = stored.qualityMode === "source" ? "source" : DEFAULT_VIDEO_SETTINGS.qualityMode;
      // Only a cap on the list is taken: anything else stored is the default.
      const cap = MUTED_CAPS.find((c) => c === stored.mutedCapHeight);
      return { qualityMode, mutedCapHeight: cap === undefined ? DEFAULT_VIDEO_SETTINGS.mutedCapHeight : cap };
    }
  } catch {
    // Unreadable: the defaults.
  }
  return DEFAULT_VIDEO_SETTINGS;
}

let current: VideoSettings | null = null;
const listeners = new Set<() => void>();

/** The settings in force, read from storage on first use. */
export function videoSettings(): VideoSettings {
  current ??= readVideoSettings();
  return current;
}

export function setQualityMode(qualityMode: QualityMode, storage: PreferenceStorage | null = pageStorage()): void {
  update({ qualityMode }, storage);
}

export function setMutedCap(mutedCapHeight: number | null, storage: PreferenceStorage | null = pageStorage()): void {
  if (!MUTED_CAPS.includes(mutedCapHeight)) return;
  update({ mutedCapHeight }, storage);
}

function update(change: Partial<VideoSettings>, storage: PreferenceStorage | null): void {
  current = { ...videoSettings(), ...change };
  try {
    storage?.setItem(VIDEO_SETTINGS_KEY, JSON.stringify(current));
  } catch {
    // Full or refused storage: the choice holds for this run.
  }
  for (const listener of [...listeners]) listener();
}

/** Hears every change of the video settings; returns the way to stop. */
export function subscribeVideoSettings(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
