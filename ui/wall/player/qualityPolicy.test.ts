import { describe, expect, it } from "vitest";
import { chooseQuality, DEFAULT_MUTED_CAP_HEIGHT, parseQualities, type QualityInputs } from "./qualityPolicy";

// What Twitch's player answers for a partnered 1080p60 channel: Auto first, highest first.
const TWITCH_QUALITIES = [
  { name: "Auto", group: "auto", codecs: "", bitrate: 0, width: 0, height: 0, framerate: 0, isDefault: false },
  { name: "1080p60 (source)", group: "chunked", width: 1920, height: 1080, framerate: 60, bitrate: 6_000_000 },
  { name: "720p60", group: "720p60", width: 1280, height: 720, framerate: 60, bitrate: 3_400_000 },
  { name: "720p", group: "720p30", width: 1280, height: 720, framerate: 30, bitrate: 2_400_000 },
  { name: "480p", group: "480p30", width: 852, height: 480, framerate: 30, bitrate: 1_400_000 },
  { name: "360p", group: "360p30", width: 640, height: 360, framerate: 30, bitrate: 630_000 },
  { name: "160p", group: "160p30", width: 284, height: 160, framerate: 30, bitrate: 230_000 },
];
const offered = parseQualities(TWITCH_QUALITIES);

const base: QualityInputs = {
  offered,
  mode: "fit",
  displayHeight: 300,
  devicePixelRatio: 1,
  audible: false,
  emphasised: false,
  mutedCapHeight: DEFAULT_MUTED_CAP_HEIGHT,
  pinned: null,
};

describe("quality policy", () => {
  it("reads the player's list at the edge: no Auto, no audio only, nothing malformed, lowest first", () => {
    expect(offered.map((q) => q.group)).toEqual(["160p30", "360p30", "480p30", "720p30", "720p60", "chunked"]);
    const odd = parseQualities([
      { name: "audio_only", group: "audio_only", height: 0 },
      { name: "no height", group: "x" },
      { name: 5, group: "y", height: 480 },
      { name: "empty group", group: "", height: 480 },
      "480p",
      null,
      { name: "Source", group: "chunked", height: 1080 },
    ]);
    expect(odd).toEqual([{ name: "Source", group: "chunked", width: 0, height: 1080, framerate: 0 }]);
    expect(parseQualities({ length: 2 })).toEqual([]);
  });

  it("gives each tile the smallest rendition covering it, capped while muted, up to the source when heard", () => {
    const cases: Array<[string, Partial<QualityInputs>, string | null]> = [
      ["a small muted tile", { displayHeight: 150 }, "160p30"],
      ["a muted tile exactly 360 tall", { displayHeight: 360 }, "360p30"],
      ["a muted tile a pixel taller", { displayHeight: 361 }, "480p30"],
      ["a large muted tile stops at the cap", { displayHeight: 900 }, "480p30"],
      ["a muted tile with a 720p cap takes the lower frame rate", { displayHeight: 700, mutedCapHeight: 720 }, "720p30"],
      ["a cap below every rendition gives the smallest", { displayHeight: 700, mutedCapHeight: 100 }, "160p30"],
      ["the audible tile at its size", { displayHeight: 400, audible: true }, "480p30"],
      ["the audible tile at 720 takes 60 fps", { displayHeight: 700, audible: true }, "720p60"],
      ["the audible tile taller than 720", { displayHeight: 721, audible: true }, "chunked"],
      ["taller than the source: the source", { displayHeight: 1400, audible: true }, "chunked"],
      ["the focused large tile is not capped", { displayHeight: 800, emphasised: true }, "chunked"],
      ["device pixels count, not CSS pixels", { displayHeight: 300, devicePixelRatio: 2 }, "480p30"],
      ["a ratio below one is read as one", { displayHeight: 300, devicePixelRatio: 0.5 }, "360p30"],
      ["Source everywhere, even small and muted", { displayHeight: 100, mode: "source" }, "chunked"],
      ["not measured yet: leave the player be", { displayHeight: null }, null],
      ["nothing offered yet", { offered: [] }, null],
      ["a pin wins over size and sound", { displayHeight: 100, pinned: "720p60" }, "720p60"],
      ["a pin wins over Source everywhere", { mode: "source", pinned: "360p30" }, "360p30"],
      ["a pinned Auto", { pinned: "auto" }, "auto"],
      ["a pin the player does not offer is ignored", { displayHeight: 150, pinned: "1440p60" }, "160p30"],
    ];
    for (const [what, change, group] of cases) expect(chooseQuality({ ...base, ...change }), what).toBe(group);
  });

  it("never gives a muted tile the source while a transcode is offered", () => {
    // A 720p30 source beside a 720p30 transcode and below: the source sorts among them by height alone.
    const small = parseQualities([
      { name: "720p (source)", group: "chunked", height: 720, framerate: 30 },
      { name: "720p", group: "720p30", height: 720, framerate: 30 },
      { name: "360p", group: "360p30", height: 360, framerate: 30 },
    ]);
    const onlySourceAbove = parseQualities([
      { name: "480p (source)", group: "chunked", height: 480, framerate: 30 },
      { name: "360p", group: "360p30", height: 360, framerate: 30 },
    ]);
    const sourceOnly = parseQualities([{ name: "Source", group: "chunked", height: 1080, framerate: 60 }]);
    const cases: Array<[string, Partial<QualityInputs>, string | null]> = [
      [
        "no cap, a large muted tile: the highest transcode at its lower rate",
        { displayHeight: 900, mutedCapHeight: Infinity },
        "720p30",
      ],
      ["no cap, taller than every rendition", { displayHeight: 2000, mutedCapHeight: Infinity }, "720p30"],
      ["a source as tall as a transcode", { offered: small, displayHeight: 700, mutedCapHeight: 720 }, "720p30"],
      ["only the source covers the tile", { offered: onlySourceAbove, displayHeight: 400 }, "360p30"],
      ["only the source is offered", { offered: sourceOnly, displayHeight: 300 }, "chunked"],
      ["heard, the source still covers", { offered: onlySourceAbove, displayHeight: 400, audible: true }, "chunked"],
      ["Source everywhere is the user's choice", { displayHeight: 300, mode: "source" }, "chunked"],
      ["a pinned source is the user's choice", { displayHeight: 300, pinned: "chunked" }, "chunked"],
    ];
    for (const [what, change, group] of cases) expect(chooseQuality({ ...base, ...change }), what).toBe(group);
  });

  it("falls back to the highest offered when a channel has no source group", () => {
    const transcodesOnly = offered.filter((q) => q.group !== "chunked");
    expect(chooseQuality({ ...base, offered: transcodesOnly, mode: "source" })).toBe("720p60");
    expect(chooseQuality({ ...base, offered: transcodesOnly, displayHeight: 1000, audible: true })).toBe("720p60");
  });
});
