// The user's chat settings, the same for every chat and remembered across runs: which
// community emote services are drawn, whether 7TV's unlisted emotes are among them,
// whether emotes move, whether rows show their time, the words to highlight, and
// whether chat waits for each tile's picture.
//
// The page's own storage (localStorage, kept by the web view in the user's data
// folder) holds them: they are plain preferences, not secrets, so they have no
// business in the token store (which takes the two sign-in tokens and nothing else),
// and the native side keeps no application state of its own.
import { isObject } from "../../lib/json";
import { EMOTE_SERVICES, type EmoteService } from "../decorations/communityEmotes";
import { normaliseHighlightWords, parseHighlightWords } from "../readingAids/highlightWords";

export type EnabledServices = Readonly<Record<EmoteService, boolean>>;

export interface ChatSettings {
  services: EnabledServices;
  /** Draw 7TV emotes that are not listed in its directory ("Show unlisted 7TV emotes"). */
  showUnlistedSevenTv: boolean;
  /** "Animate emotes": the user's choice, or null to leave it to the program (emoteAnimation.ts). */
  animateEmotes: boolean | null;
  /** Each row starts with the local time it was sent, as HH:MM. */
  showTimestamps: boolean;
  /** Messages holding one of these (whole words, any case) are drawn like mentions (highlightWords.ts). */
  highlightWords: readonly string[];
  /** "Chat in step with the picture" for every tile (inStepChoice.ts); off unless chosen. */
  inStep: boolean;
  /** "Live emote updates": 7TV's changes to a channel's set reach its chat while it runs (sevenTvLive.ts). */
  liveEmoteUpdates: boolean;
  /** "Load recent messages": a chat opens with its channel's last messages (recentMessages.ts). */
  loadRecentMessages: boolean;
}

export const SETTINGS_KEY = "panelora.chatSettings";
/** Where earlier versions kept the service choice alone; read when SETTINGS_KEY is absent. */
export const LEGACY_SERVICES_KEY = "panelora.emoteServices";

/** Every service is on until the user switches it off. */
export const ALL_ENABLED: EnabledServices = { seventv: true, bttv: true, ffz: true };

export const DEFAULT_SETTINGS: ChatSettings = {
  services: ALL_ENABLED,
  showUnlistedSevenTv: false,
  animateEmotes: null,
  showTimestamps: false,
  highlightWords: [],
  inStep: false,
  liveEmoteUpdates: true,
  loadRecentMessages: true,
};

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

function readJsonItem(storage: PreferenceStorage | null, key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text ? (JSON.parse(text) as unknown) : null;
  } catch {
    return null;
  }
}

function servicesFrom(stored: unknown): EnabledServices {
  const result = { ...ALL_ENABLED };
  if (isObject(stored)) {
    for (const service of EMOTE_SERVICES) {
      const value = stored[service];
      if (typeof value === "boolean") result[service] = value;
    }
  }
  return result;
}

/** The stored settings; anything missing, unreadable or of the wrong type takes its default. */
export function loadChatSettings(storage: PreferenceStorage | null = pageStorage()): ChatSettings {
  const stored = readJsonItem(storage, SETTINGS_KEY);
  if (!isObject(stored)) return { ...DEFAULT_SETTINGS, services: servicesFrom(readJsonItem(storage, LEGACY_SERVICES_KEY)) };
  return {
    services: servicesFrom(stored.services),
    showUnlistedSevenTv: stored.showUnlistedSevenTv === true,
    animateEmotes: typeof stored.animateEmotes === "boolean" ? stored.animateEmotes : null,
    showTimestamps: stored.showTimestamps === true,
    // Written by hand or by another version, the list is held to what the field accepts.
    highlightWords: Array.isArray(stored.highlightWords) ? normaliseHighlightWords(stored.highlightWords) : [],
    inStep: stored.inStep === true,
    // On unless switched off, so settings stored before these existed keep them on.
    liveEmoteUpdates: stored.liveEmoteUpdates !== false,
    loadRecentMessages: stored.loadRecentMessages !== false,
  };
}

/** Remembers the settings; without working storage they last for this run only. */
export function saveChatSettings(value: ChatSettings, storage: PreferenceStorage | null = pageStorage()): void {
  try {
    storage?.setItem(SETTINGS_KEY, JSON.stringify(value));
  } catch {
    console.warn("Chat settings not saved: storage unavailable");
  }
}

/** The settings of one page, with listeners; every change is saved at once. */
export class ChatSettingsStore {
  private value: ChatSettings;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly storage: PreferenceStorage | null = pageStorage()) {
    this.value = loadChatSettings(storage);
  }

  get(): ChatSettings {
    return this.value;
  }

  update(change: Partial<ChatSettings>): void {
    const next = { ...this.value, ...change };
    if (Object.entries(change).every(([key, v]) => this.value[key as keyof ChatSettings] === v)) return;
    this.value = next;
    saveChatSettings(next, this.storage);
    for (const listener of [...this.listeners]) listener();
  }

  setService(service: EmoteService, on: boolean): void {
    if (this.value.services[service] === on) return;
    this.update({ services: { ...this.value.services, [service]: on } });
  }

  /** The highlight list as typed in the settings; an unchanged list changes nothing (and prepares no message again). */
  setHighlightWords(typed: string): void {
    const words = parseHighlightWords(typed);
    const held = this.value.highlightWords;
    if (words.length === held.length && words.every((word, i) => word === held[i])) return;
    this.update({ highlightWords: words });
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
}

let pageSettings: ChatSettingsStore | null = null;

/** The page's one settings store, created on first use. */
export function chatSettings(): ChatSettingsStore {
  pageSettings ??= new ChatSettingsStore();
  return pageSettings;
}
