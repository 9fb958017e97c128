// Which community emote services the user wants, remembered across runs.
//
// The page's own storage (localStorage, kept by the web view in the user's data
// folder) holds it: it is a plain preference, not a secret, so it has no business in
// the token store (which takes the two sign-in tokens and nothing else), and the
// native side keeps no application state of its own.
import { isObject } from "../lib/json";
import { EMOTE_SERVICES, type EmoteService } from "./communityEmotes";

export type EnabledServices = Readonly<Record<EmoteService, boolean>>;

export const STORAGE_KEY = "panelora.emoteServices";

/** Every service is on until the user switches it off. */
export const ALL_ENABLED: EnabledServices = { seventv: true, bttv: true, ffz: true };

/** Minimal storage, so tests can hand in their own. */
export type PreferenceStorage = Pick<Storage, "getItem" | "setItem">;

function pageStorage(): PreferenceStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    // A web view that refuses storage throws on the first access.
    return null;
  }
}

/** The stored choice; a missing, unreadable or partial one counts every unnamed service as on. */
export function loadEnabledServices(storage: PreferenceStorage | null = pageStorage()): EnabledServices {
  let stored: unknown = null;
  try {
    const text = storage?.getItem(STORAGE_KEY);
    stored = text ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  const result = { ...ALL_ENABLED };
  if (isObject(stored)) {
    for (const service of EMOTE_SERVICES) {
      const value = stored[service];
      if (typeof value === "boolean") result[service] = value;
    }
  }
  return result;
}

/** Remembers the choice; without working storage it lasts for this run only. */
export function saveEnabledServices(value: EnabledServices, storage: PreferenceStorage | null = pageStorage()): void {
  try {
    storage?.setItem(STORAGE_KEY, JSON.stringify(value));
  } catch {
    console.warn("Emote service choice not saved: storage unavailable");
  }
}
