import { describe, expect, it, vi } from "vitest";
import { ChatSettingsStore, LEGACY_SERVICES_KEY, SETTINGS_KEY, loadChatSettings, type PreferenceStorage } from "./chatSettings";
import { MAX_WORDS } from "../readingAids/highlightWords";

// The reading aids' defaults, in every row that does not set them.
// What a reading of settings that name none of them gives for the later fields.
const LATER = { showTimestamps: false, highlightWords: [], inStep: false, liveEmoteUpdates: true, loadRecentMessages: true };

const storageWith = (items: Record<string, string>): PreferenceStorage & { items: Map<string, string> } => {
  const map = new Map(Object.entries(items));
  return { items: map, getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) };
};

describe("chat settings", () => {
  it.each<[string, Record<string, string>, object]>([
    [
      "nothing stored",
      {},
      { services: { seventv: true, bttv: true, ffz: true }, showUnlistedSevenTv: false, animateEmotes: null, ...LATER },
    ],
    [
      "settings stored",
      {
        [SETTINGS_KEY]: JSON.stringify({
          services: { ffz: false },
          showUnlistedSevenTv: true,
          animateEmotes: false,
          inStep: true,
        }),
      },
      {
        services: { seventv: true, bttv: true, ffz: false },
        showUnlistedSevenTv: true,
        animateEmotes: false,
        ...LATER,
        inStep: true,
      },
    ],
    [
      "only an earlier version's service choice",
      { [LEGACY_SERVICES_KEY]: JSON.stringify({ bttv: false }) },
      { services: { seventv: true, bttv: false, ffz: true }, showUnlistedSevenTv: false, animateEmotes: null, ...LATER },
    ],
    [
      "unreadable JSON",
      { [SETTINGS_KEY]: "{nope" },
      { services: { seventv: true, bttv: true, ffz: true }, showUnlistedSevenTv: false, animateEmotes: null, ...LATER },
    ],
    [
      "a list",
      { [SETTINGS_KEY]: "[true]" },
      { services: { seventv: true, bttv: true, ffz: true }, showUnlistedSevenTv: false, animateEmotes: null, ...LATER },
    ],
    [
      "values of the wrong type",
      {
        [SETTINGS_KEY]: JSON.stringify({
          services: { seventv: "no", ffz: 0 },
          showUnlistedSevenTv: "yes",
          animateEmotes: "no",
          showTimestamps: 1,
          highlightWords: "gg",
          inStep: "yes",
          liveEmoteUpdates: 0,
          loadRecentMessages: "no",
        }),
      },
      { services: { seventv: true, bttv: true, ffz: true }, showUnlistedSevenTv: false, animateEmotes: null, ...LATER },
    ],
    [
      "the reading aids",
      { [SETTINGS_KEY]: JSON.stringify({ showTimestamps: true, highlightWords: ["gg", " Good   game ", "GG", 7, "", null] }) },
      {
        services: { seventv: true, bttv: true, ffz: true },
        showUnlistedSevenTv: false,
        animateEmotes: null,
        showTimestamps: true,
        highlightWords: ["gg", "Good game"],
        inStep: false,
        liveEmoteUpdates: true,
        loadRecentMessages: true,
      },
    ],
    [
      "live emote updates and recent messages switched off",
      { [SETTINGS_KEY]: JSON.stringify({ liveEmoteUpdates: false, loadRecentMessages: false }) },
      {
        services: { seventv: true, bttv: true, ffz: true },
        showUnlistedSevenTv: false,
        animateEmotes: null,
        ...LATER,
        liveEmoteUpdates: false,
        loadRecentMessages: false,
      },
    ],
    [
      "a highlight list far longer than the field takes",
      { [SETTINGS_KEY]: JSON.stringify({ highlightWords: Array.from({ length: 500 }, (_, i) => `w${i}${"x".repeat(i)}`) }) },
      {
        services: { seventv: true, bttv: true, ffz: true },
        showUnlistedSevenTv: false,
        animateEmotes: null,
        showTimestamps: false,
        highlightWords: Array.from({ length: MAX_WORDS }, (_, i) => `w${i}${"x".repeat(i)}`.slice(0, 100)),
        inStep: false,
        liveEmoteUpdates: true,
        loadRecentMessages: true,
      },
    ],
    [
      "recent messages switched off, and a value that is no choice leaving them on",
      { [SETTINGS_KEY]: JSON.stringify({ loadRecentMessages: false }) },
      {
        services: { seventv: true, bttv: true, ffz: true },
        showUnlistedSevenTv: false,
        animateEmotes: null,
        ...LATER,
        loadRecentMessages: false,
      },
    ],
    [
      "recent messages as a word",
      { [SETTINGS_KEY]: JSON.stringify({ loadRecentMessages: "no" }) },
      { services: { seventv: true, bttv: true, ffz: true }, showUnlistedSevenTv: false, animateEmotes: null, ...LATER },
    ],
  ])("reads %s", (_label, items, expected) => {
    expect(loadChatSettings(storageWith(items))).toEqual(expected);
  });

  it("saves each change at once, tells its listeners only of real changes, and the next run reads it back", () => {
    const storage = storageWith({});
    const store = new ChatSettingsStore(storage);
    const listener = vi.fn();
    store.subscribe(listener);
    store.setService("ffz", false);
    store.setService("ffz", false);
    store.update({ showUnlistedSevenTv: true });
    store.setHighlightWords("gg, giveaway");
    // The same list typed again, in other spacing, is no change.
    store.setHighlightWords(" gg ,giveaway,");
    store.update({ showTimestamps: true });
    expect(listener).toHaveBeenCalledTimes(4);
    expect(store.get().highlightWords).toEqual(["gg", "giveaway"]);
    expect(new ChatSettingsStore(storage).get()).toEqual(store.get());

    const failing: PreferenceStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    new ChatSettingsStore(failing).update({ showUnlistedSevenTv: true });
    expect(warn).toHaveBeenCalledWith("Chat settings not saved: storage unavailable");
    warn.mockRestore();
  });
});
