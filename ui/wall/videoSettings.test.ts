import { describe, expect, it } from "vitest";
import { readVideoSettings, setQualityMode, VIDEO_SETTINGS_KEY } from "./videoSettings";

function storage(text: string | null, failing = false) {
  const items = new Map<string, string>(text === null ? [] : [[VIDEO_SETTINGS_KEY, text]]);
  return {
    items,
    getItem: (key: string) => {
      if (failing) throw new Error("refused");
      return items.get(key) ?? null;
    },
    setItem: (key: string, value: string) => {
      if (failing) throw new Error("full");
      items.set(key, value);
    },
  };
}

describe("video settings", () => {
  it.each([
    ["nothing stored", null, "fit"],
    ["a stored choice", '{"qualityMode":"source"}', "source"],
    ["a mode nobody knows", '{"qualityMode":"1080p"}', "fit"],
    ["text that is no JSON", "{", "fit"],
    ["JSON of another shape", '["source"]', "fit"],
  ])("reads %s as %s", (_, text, mode) => {
    expect(readVideoSettings(storage(text)).qualityMode).toBe(mode);
  });

  it("keeps a choice across runs, and for this run when the storage refuses it", () => {
    const kept = storage(null);
    setQualityMode("source", kept);
    expect(readVideoSettings(kept).qualityMode).toBe("source");
    expect(() => setQualityMode("fit", storage(null, true))).not.toThrow();
    expect(readVideoSettings(storage(null, true)).qualityMode).toBe("fit");
  });
});
