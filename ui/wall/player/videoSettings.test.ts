import { describe, expect, it } from "vitest";
import { readVideoSettings, setMutedCap, setQualityMode, VIDEO_SETTINGS_KEY } from "./videoSettings";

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

  it.each([
    ["nothing stored", null, 480],
    ["a stored cap", '{"qualityMode":"fit","mutedCapHeight":720}', 720],
    ["no cap, stored as such", '{"mutedCapHeight":null}', null],
    ["a cap not on the list", '{"mutedCapHeight":1}', 480],
    ["a cap of another type", '{"mutedCapHeight":"720"}', 480],
  ])("reads %s as a muted cap of %s", (_, text, cap) => {
    expect(readVideoSettings(storage(text)).mutedCapHeight).toBe(cap);
  });

  it("keeps the muted cap beside the mode, and refuses a cap not on the list", () => {
    const kept = storage(null);
    setQualityMode("source", kept);
    setMutedCap(720, kept);
    setMutedCap(1, kept);
    expect(readVideoSettings(kept)).toEqual({ qualityMode: "source", mutedCapHeight: 720 });
    setMutedCap(null, kept);
    expect(readVideoSettings(kept)).toEqual({ qualityMode: "source", mutedCapHeight: null });
  });

  it("keeps a choice across runs, and for this run when the storage refuses it", () => {
    const kept = storage(null);
    setQualityMode("source", kept);
    expect(readVideoSettings(kept).qualityMode).toBe("source");
    expect(() => setQualityMode("fit", storage(null, true))).not.toThrow();
    expect(readVideoSettings(storage(null, true)).qualityMode).toBe("fit");
  });
});
