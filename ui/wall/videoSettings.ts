// The wall's video setting, the same for every tile and remembered across runs:
// whether players get the rendition that fits their tile or the source. Kept in the
// page's own storage beside the chat settings: a plain preference, not a secret.
import { useSyncExternalStore } from "react";
import { isObject } from "../lib/json";
import type { QualityMode } from "./qualityPolicy";

export const VIDEO_SETTINGS_KEY = "panelora.videoSettings";

export interface VideoSettings {
  qualityMode: QualityMode;
}

export const DEFAULT_VIDEO_SETTINGS: VideoSettings = { qualityMode: "fit" };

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
    if (isObject(stored) && (stored.qualityMode === "fit" || stored.qualityMode === "source")) {
      return { qualityMode: stored.qualityMode };
    }
  } catch {
    // Unreadable: the defaults.
  }
  return DEFAULT_VIDEO_SETTINGS;
}

let current: VideoSettings | null = null;
const listeners = new Set<() => void>();

function snapshot(): VideoSettings {
  current ??= readVideoSettings();
  return current;
}

export function setQualityMode(qualityMode: QualityMode, storage: PreferenceStorage | null = pageStorage()): void {
  current = { ...snapshot(), qualityMode };
  try {
    storage?.setItem(VIDEO_SETTINGS_KEY, JSON.stringify(current));
  } catch {
    // Full or refused storage: the choice holds for this run.
  }
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useVideoSettings(): VideoSettings {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
