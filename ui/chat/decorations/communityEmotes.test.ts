import { describe, expect, it } from "vitest";
import { parseBadgeSets, badgeKey } from "./chatBadges";
import {
  MAX_EMOTES_PER_LIST,
  parseBttvGlobal,
  parseBttvUser,
  parseFfzGlobal,
  parseFfzRoom,
  parseSevenTvSet,
  parseSevenTvUser,
} from "./communityEmotes";

const SEVENTV = "https://7tv.example";
const BTTV_CDN = "https://cdn.bttv.example";
const FFZ = "https://api.ffz.example";

/** A 7TV emote as the service lists it in a set. */
function stv(
  name: string,
  options: { id?: string; flags?: number; emoteFlags?: number; listed?: boolean; host?: unknown; files?: string[] } = {},
) {
  return {
    id: options.id ?? `id${name}`,
    name,
    flags: options.flags ?? 0,
    timestamp: 0,
    data: {
      id: options.id ?? `id${name}`,
      name,
      flags: options.emoteFlags ?? 0,
      ...(options.listed === undefined ? {} : { listed: options.listed }),
      animated: false,
      host: {
        url: options.host ?? `//cdn.7tv.example/emote/id${name}`,
        files: (options.files ?? ["1x.avif", "1x.webp", "2x.avif", "2x.webp"]).map((file) => ({ name: file, format: "WEBP" })),
      },
    },
  };
}

function ffz(id: number, name: string, urls: Record<string, string>, animated?: Record<string, string>) {
  return { id, name, width: 28, height: 28, urls, ...(animated ? { animated } : {}) };
}

describe("7TV", () => {
  it("reads a set's emotes: host resolved against the API's scheme, 1x and 2x WebP files, zero-width flag", () => {
    const emotes = parseSevenTvSet({ id: "g", emotes: [stv("Frog"), stv("Hat", { flags: 1 })] }, SEVENTV);
    expect(emotes).toEqual([
      {
        service: "seventv",
        id: "idFrog",
        name: "Frog",
        src: "https://cdn.7tv.example/emote/idFrog/1x.webp",
        srcSet: "https://cdn.7tv.example/emote/idFrog/1x.webp 1x, https://cdn.7tv.example/emote/idFrog/2x.webp 2x",
        zeroWidth: false,
      },
      expect.objectContaining({ name: "Hat", zeroWidth: true }),
    ]);
    // Against the simulator, served over plain HTTP, the same host resolves to http.
    expect(parseSevenTvSet({ emotes: [stv("Frog")] }, "http://127.0.0.1:17420")[0]!.src).toBe(
      "http://cdn.7tv.example/emote/idFrog/1x.webp",
    );
  });

  it.each<[string, ReturnType<typeof stv>, { zeroWidth: boolean; unlisted?: true } | null]>([
    ["a plain emote", stv("A"), { zeroWidth: false }],
    ["zero-width by its set entry's flag (bit 0)", stv("A", { flags: 1 }), { zeroWidth: true }],
    ["zero-width by the emote's own flag (bit 8)", stv("A", { emoteFlags: 256 }), { zeroWidth: true }],
    ["zero-width by both", stv("A", { flags: 1, emoteFlags: 256 }), { zeroWidth: true }],
    ["another set-entry flag only (bit 16)", stv("A", { flags: 1 << 16 }), { zeroWidth: false }],
    ["listed", stv("A", { listed: true }), { zeroWidth: false }],
    ["unlisted", stv("A", { listed: false }), { zeroWidth: false, unlisted: true }],
    ["not allowed on Twitch (bit 24): never shown", stv("A", { emoteFlags: 1 << 24 }), null],
    ["not allowed on Twitch and zero-width", stv("A", { emoteFlags: (1 << 24) | 256 }), null],
  ])("reads %s", (_label, raw, expected) => {
    const [emote] = parseSevenTvSet({ emotes: [raw] }, SEVENTV);
    if (expected === null) expect(emote).toBeUndefined();
    else {
      expect({ zeroWidth: emote!.zeroWidth, unlisted: emote!.unlisted }).toEqual({ unlisted: undefined, ...expected });
    }
  });

  it.each<[string, unknown, string]>([
    ["the answer as sent now: no embedded set, its id", { id: "u", emote_set: null, emote_set_id: "01HSETX" }, "set:01HSETX"],
    [
      "an embedded set, as it was sent before",
      { id: "u", emote_set: { emotes: [stv("Frog")] }, emote_set_id: "x" },
      "emotes:Frog",
    ],
    ["an embedded set without emotes and an id", { emote_set: {}, emote_set_id: "01HSETX" }, "set:01HSETX"],
    ["no set at all", { id: "u", emote_set: null }, "none"],
    ["an id that could leave its path segment", { emote_set: null, emote_set_id: "../users/1" }, "none"],
    ["an id that is not text", { emote_set: null, emote_set_id: 42 }, "none"],
    ["not an object", ["x"], "none"],
  ])("reads a channel's user with %s", (_label, body, expected) => {
    const user = parseSevenTvUser(body, SEVENTV);
    const summary =
      user.kind === "set"
        ? `set:${user.setId}`
        : user.kind === "emotes"
          ? `emotes:${user.emotes.map((e) => e.name).join(",")}`
          : "none";
    expect(summary).toBe(expected);
  });

  it.each<[string, unknown]>([
    ["a javascript: host", stv("Bad", { host: "javascript:alert(1)//" })],
    ["a data: host", stv("Bad", { host: "data:image/png;base64,AAAA" })],
    ["a host that is not text", stv("Bad", { host: 42 })],
    ["no 1x WebP file", stv("Bad", { files: ["1x.avif", "2x.webp"] })],
    ["a name with a blank", stv("Two words")],
    ["a name of 101 characters", stv("x".repeat(101))],
    ["no data", { id: "x", name: "Bad" }],
    ["not an object", "Bad"],
  ])("leaves out an emote with %s", (_label, raw) => {
    expect(parseSevenTvSet({ emotes: [raw, stv("Fine")] }, SEVENTV).map((e) => e.name)).toEqual(["Fine"]);
  });

  it("keeps only the host's path, and a name with markup as it is (drawn as text)", () => {
    const [emote] = parseSevenTvSet(
      { emotes: [stv("<b>Frog</b>", { host: "https://cdn.7tv.example/emote/x/?q=1#f" })] },
      SEVENTV,
    );
    expect(emote).toMatchObject({ name: "<b>Frog</b>", src: "https://cdn.7tv.example/emote/x/1x.webp" });
  });
});

describe("BetterTTV", () => {
  it("reads the globals and a channel's own and shared emotes, with images on the configured host", () => {
    expect(parseBttvGlobal([{ id: "abc", code: "Spin", imageType: "gif", animated: true }], BTTV_CDN)).toEqual([
      {
        service: "bttv",
        id: "abc",
        name: "Spin",
        src: `${BTTV_CDN}/emote/abc/1x`,
        srcSet: `${BTTV_CDN}/emote/abc/1x 1x, ${BTTV_CDN}/emote/abc/2x 2x`,
        still: {
          src: `${BTTV_CDN}/emote/abc/static/1x.webp`,
          srcSet: `${BTTV_CDN}/emote/abc/static/1x.webp 1x, ${BTTV_CDN}/emote/abc/static/2x.webp 2x`,
        },
        zeroWidth: false,
      },
    ]);
    const user = { channelEmotes: [{ id: "a", code: "Own" }], sharedEmotes: [{ id: "b", code: "Shared", user: {} }] };
    expect(parseBttvUser(user, BTTV_CDN).map((e) => e.name)).toEqual(["Own", "Shared"]);
  });

  it("draws the global overlay emotes over the emote before them, and only from the global list", () => {
    const list = [
      { id: "a", code: "SoSnowy" },
      { id: "b", code: "cvHazmat" },
      { id: "c", code: "TopHat" },
      { id: "d", code: "ShrugBro" },
      { id: "e", code: "sosnowy" },
    ];
    expect(parseBttvGlobal(list, BTTV_CDN).map((e) => [e.name, e.zeroWidth])).toEqual([
      ["SoSnowy", true],
      ["cvHazmat", true],
      ["TopHat", true],
      ["ShrugBro", false],
      ["sosnowy", false],
    ]);
    expect(parseBttvUser({ channelEmotes: list, sharedEmotes: [] }, BTTV_CDN).some((e) => e.zeroWidth)).toBe(false);
  });

  it("keeps an odd id inside its path segment", () => {
    expect(parseBttvGlobal([{ id: "../../x?y", code: "Odd" }], BTTV_CDN)[0]!.src).toBe(`${BTTV_CDN}/emote/..%2F..%2Fx%3Fy/1x`);
  });

  it.each<[string, unknown]>([
    ["an object instead of a list", { message: "nope" }],
    ["null", null],
    ["a list of junk", [null, 3, "x", { id: {}, code: "Bad" }, { id: "a" }]],
  ])("reads nothing from %s", (_label, body) => {
    expect(parseBttvGlobal(body, BTTV_CDN)).toEqual([]);
    expect(parseBttvUser({ channelEmotes: body, sharedEmotes: body }, BTTV_CDN)).toEqual([]);
  });
});

describe("FrankerFaceZ", () => {
  const still = (id: number) => ({ "1": `//cdn.ffz.example/emote/${id}/1`, "2": `//cdn.ffz.example/emote/${id}/2`, "4": "x" });

  it("reads only the global sets that default_sets names", () => {
    const body = {
      default_sets: [3],
      sets: {
        "3": { id: 3, emoticons: [ffz(1, "Lurk", still(1))] },
        "4330": { id: 4330, emoticons: [ffz(2, "Event", still(2))] },
      },
    };
    expect(parseFfzGlobal(body, FFZ)).toEqual([
      {
        service: "ffz",
        id: "1",
        name: "Lurk",
        src: "https://cdn.ffz.example/emote/1/1",
        srcSet: "https://cdn.ffz.example/emote/1/1 1x, https://cdn.ffz.example/emote/1/2 2x",
        zeroWidth: false,
      },
    ]);
  });

  it.each<[string, Record<string, unknown>, { zeroWidth: boolean; hiddenModifier?: true }]>([
    ["a plain emote", {}, { zeroWidth: false }],
    ["a modifier: drawn over the emote before it", { modifier: true, modifier_flags: 0 }, { zeroWidth: true }],
    [
      "a hidden modifier (flag bit 0), here with a flip",
      { modifier: true, modifier_flags: 1 | 2 },
      { zeroWidth: true, hiddenModifier: true },
    ],
    ["modifier flags without the modifier mark", { modifier: false, modifier_flags: 1 }, { zeroWidth: false }],
    ["a modifier mark that is not true", { modifier: "yes", modifier_flags: 1 }, { zeroWidth: false }],
  ])("reads %s", (_label, fields, expected) => {
    const [emote] = parseFfzRoom({ sets: { "1": { emoticons: [{ ...ffz(1, "M", still(1)), ...fields }] } } }, FFZ);
    expect({ zeroWidth: emote!.zeroWidth, hiddenModifier: emote!.hiddenModifier }).toEqual({
      hiddenModifier: undefined,
      ...expected,
    });
  });

  it("reads every set of a room, preferring an emote's animated images", () => {
    const room = {
      room: { set: 7 },
      sets: {
        "7": { emoticons: [ffz(5, "Wiggle", still(5), { "1": "https://cdn.ffz.example/emote/5/animated/1" })] },
        "8": { emoticons: [ffz(6, "Cozy", still(6))] },
      },
    };
    const emotes = parseFfzRoom(room, FFZ);
    expect(emotes.map((e) => [e.name, e.src, e.srcSet])).toEqual([
      ["Wiggle", "https://cdn.ffz.example/emote/5/animated/1", undefined],
      ["Cozy", "https://cdn.ffz.example/emote/6/1", "https://cdn.ffz.example/emote/6/1 1x, https://cdn.ffz.example/emote/6/2 2x"],
    ]);
  });

  it("leaves out emotes whose image is not http(s), and a source set that would not parse", () => {
    const room = {
      sets: {
        "1": {
          emoticons: [
            ffz(1, "Bad", { "1": "javascript:alert(1)" }),
            ffz(2, "NoUrls", {}),
            ffz(3, "Comma", { "1": "https://cdn.ffz.example/a,b/1", "2": "https://cdn.ffz.example/a/2" }),
            ffz(4, "BadTwo", { "1": "https://cdn.ffz.example/4/1", "2": "javascript:alert(2)" }),
          ],
        },
      },
    };
    expect(parseFfzRoom(room, FFZ).map((e) => [e.name, e.srcSet])).toEqual([
      ["Comma", undefined],
      ["BadTwo", undefined],
    ]);
  });
});

describe("still images of animated emotes", () => {
  const still = (id: number) => ({ "1": `//cdn.ffz.example/emote/${id}/1`, "2": `//cdn.ffz.example/emote/${id}/2` });
  const sevenTvAnimated = (files: Array<{ name: string; static_name?: unknown }>) => ({
    id: "idDance",
    name: "Dance",
    data: { id: "idDance", name: "Dance", flags: 0, animated: true, host: { url: "//cdn.7tv.example/emote/idDance", files } },
  });

  it.each([
    [
      "7TV: the files' static names",
      parseSevenTvSet(
        {
          emotes: [
            sevenTvAnimated([
              { name: "1x.webp", static_name: "1x_static.webp" },
              { name: "2x.webp", static_name: "2x_static.webp" },
            ]),
          ],
        },
        SEVENTV,
      ),
      {
        src: "https://cdn.7tv.example/emote/idDance/1x_static.webp",
        srcSet:
          "https://cdn.7tv.example/emote/idDance/1x_static.webp 1x, https://cdn.7tv.example/emote/idDance/2x_static.webp 2x",
      },
    ],
    [
      "7TV: a static name that is not a plain file name is not followed",
      parseSevenTvSet({ emotes: [sevenTvAnimated([{ name: "1x.webp", static_name: "../../x.webp" }])] }, SEVENTV),
      undefined,
    ],
    ["7TV: a still emote has none", parseSevenTvSet({ emotes: [stv("Frog")] }, SEVENTV), undefined],
    ["BetterTTV: a still emote has none", parseBttvGlobal([{ id: "s", code: "Still", animated: false }], BTTV_CDN), undefined],
    [
      "FrankerFaceZ: the still urls beside the animated ones",
      parseFfzRoom(
        { sets: { "1": { emoticons: [ffz(5, "Wiggle", still(5), { "1": "https://cdn.ffz.example/emote/5/animated/1" })] } } },
        FFZ,
      ),
      {
        src: "https://cdn.ffz.example/emote/5/1",
        srcSet: "https://cdn.ffz.example/emote/5/1 1x, https://cdn.ffz.example/emote/5/2 2x",
      },
    ],
    [
      "FrankerFaceZ: a still emote has none",
      parseFfzRoom({ sets: { "1": { emoticons: [ffz(6, "Cozy", still(6))] } } }, FFZ),
      undefined,
    ],
  ])("%s", (_, emotes, expected) => {
    expect(emotes).toHaveLength(1);
    expect(emotes[0]!.still).toEqual(expected);
  });
});

describe("hostile answers", () => {
  it("reads at most a bounded number of emotes from a huge list", () => {
    const huge = Array.from({ length: MAX_EMOTES_PER_LIST * 3 }, (_, i) => ({ id: `i${i}`, code: `E${i}` }));
    expect(parseBttvGlobal(huge, BTTV_CDN)).toHaveLength(MAX_EMOTES_PER_LIST);
    expect(parseBttvUser({ channelEmotes: huge, sharedEmotes: huge }, BTTV_CDN)).toHaveLength(MAX_EMOTES_PER_LIST);
    const sets = Object.fromEntries(
      Array.from({ length: 20 }, (_, s) => [
        String(s),
        { emoticons: huge.slice(0, 1000).map((e, i) => ffz(s * 1000 + i, e.code, { "1": "https://x/1" })) },
      ]),
    );
    expect(parseFfzRoom({ sets }, FFZ)).toHaveLength(MAX_EMOTES_PER_LIST);
    expect(parseSevenTvSet({ emotes: huge.map((e) => stv(e.code)) }, SEVENTV)).toHaveLength(MAX_EMOTES_PER_LIST);
  });
});

describe("Twitch chat badges", () => {
  it("reads images and titles by set and version, and leaves out what could not be drawn safely", () => {
    const badges = parseBadgeSets({
      data: [
        {
          set_id: "moderator",
          versions: [
            { id: "1", image_url_1x: "https://cdn.example/mod/1", image_url_2x: "https://cdn.example/mod/2", title: "Moderator" },
          ],
        },
        {
          set_id: "subscriber",
          versions: [
            { id: "0", image_url_1x: "https://cdn.example/sub/1", title: "" },
            { id: "3", image_url_1x: "javascript:alert(1)", title: "Evil" },
            { id: "6", image_url_1x: "/relative/1", title: "Relative" },
          ],
        },
        { set_id: 5, versions: [] },
        "junk",
      ],
    });
    expect(badges).toEqual(
      new Map([
        [
          badgeKey("moderator", "1"),
          {
            title: "Moderator",
            src: "https://cdn.example/mod/1",
            srcSet: "https://cdn.example/mod/1 1x, https://cdn.example/mod/2 2x",
          },
        ],
        [badgeKey("subscriber", "0"), { title: "subscriber", src: "https://cdn.example/sub/1", srcSet: undefined }],
      ]),
    );
    expect(parseBadgeSets({ error: "Unauthorized" })).toBeNull();
  });
});
