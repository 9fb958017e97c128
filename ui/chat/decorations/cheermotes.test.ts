import { describe, expect, it } from "vitest";
import { cheerTier, parseCheermotes } from "./cheermotes";

const images = (tier: number) => ({
  dark: {
    animated: { "1": `https://cdn/cheer/dark/animated/${tier}/1.gif`, "2": `https://cdn/cheer/dark/animated/${tier}/2.gif` },
    static: { "1": `https://cdn/cheer/dark/static/${tier}/1.png` },
  },
});
const tier = (min_bits: unknown, color: unknown = "#9c3ee8", imgs: unknown = images(Number(min_bits))) => ({
  min_bits,
  id: String(min_bits),
  color,
  images: imgs,
});

describe("cheermotes", () => {
  it("reads each prefix's tiers, lowest first, with their dark images and colours", () => {
    const parsed = parseCheermotes({ data: [{ prefix: "Cheer", tiers: [tier(100), tier(1, "#979797")] }] });
    expect(parsed?.get("cheer")).toEqual([
      {
        minBits: 1,
        color: "#979797",
        src: "https://cdn/cheer/dark/animated/1/1.gif",
        srcSet: "https://cdn/cheer/dark/animated/1/1.gif 1x, https://cdn/cheer/dark/animated/1/2.gif 2x",
        still: { src: "https://cdn/cheer/dark/static/1/1.png" },
      },
      expect.objectContaining({ minBits: 100, color: "#9c3ee8" }),
    ]);
  });

  it.each<[string, unknown, Record<string, number>]>([
    ["no data", {}, {}],
    ["a prefix that is no prefix", { data: [{ prefix: "../x", tiers: [tier(1)] }] }, {}],
    ["an oversized prefix", { data: [{ prefix: "c".repeat(33), tiers: [tier(1)] }] }, {}],
    ["tiers with no count", { data: [{ prefix: "Cheer", tiers: [tier(0), tier(-1), tier(1.5), tier("100"), tier(1e9)] }] }, {}],
    [
      "an image that is no web address",
      { data: [{ prefix: "Cheer", tiers: [tier(1, "#fff", { dark: { animated: { "1": "javascript:x" } } })] }] },
      {},
    ],
    [
      "a repeated prefix keeps the first",
      {
        data: [
          { prefix: "Cheer", tiers: [tier(1)] },
          { prefix: "cheer", tiers: [tier(1), tier(5)] },
        ],
      },
      { cheer: 1 },
    ],
    [
      "an oversized tier list is cut",
      { data: [{ prefix: "Cheer", tiers: Array.from({ length: 50 }, (_, i) => tier(i + 1)) }] },
      { cheer: 10 },
    ],
  ])("%s", (_, body, sizes) => {
    const parsed = parseCheermotes(body);
    const expected = Object.keys(sizes).length === 0 && !("data" in (body as object)) ? null : sizes;
    expect(parsed === null ? null : Object.fromEntries([...parsed].map(([prefix, tiers]) => [prefix, tiers.length]))).toEqual(
      expected,
    );
  });

  it("draws a colour it cannot read in Twitch's grey", () => {
    expect(parseCheermotes({ data: [{ prefix: "Cheer", tiers: [tier(1, "red;x")] }] })?.get("cheer")?.[0]?.color).toBe("#979797");
  });

  it.each<[number, number | null]>([
    [1, 1],
    [99, 1],
    [100, 100],
    [4999, 1000],
    [100000, 10000],
    [0, null],
  ])("a cheer of %i bits is drawn with the tier of %s", (bits, expected) => {
    const tiers = [1, 100, 1000, 5000, 10000].map((minBits) => ({ minBits, color: "#000000", src: "x" }));
    expect(cheerTier(tiers, bits)?.minBits ?? null).toBe(expected);
  });
});
