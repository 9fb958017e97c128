import { describe, expect, it } from "vitest";
import { MIN_CONTRAST, PAGE_BACKGROUND, PANEL_BACKGROUND, contrastOf, readableOn } from "./readableColor";

function hue(color: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16) / 255) as [number, number, number];
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return 0;
  const h = max === r ? ((g - b) / d + 6) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return h * 60;
}

describe("readable names", () => {
  it.each<[string, string, boolean]>([
    // Readable already on the page: kept exactly there.
    ["spring green", "#00FF7F", true],
    ["white", "#FFFFFF", true],
    ["gold", "#DAA520", true],
    // Too dark: lightened, no further than the bound. Twitch's own default purple is among them.
    ["Twitch's purple", "#9146FF", false],
    ["pure blue", "#0000FF", false],
    ["dark red", "#8B0000", false],
    ["black", "#000000", false],
    ["a short form", "#00f", false],
  ])("%s (%s)", (_, color, kept) => {
    const onPage = readableOn(color, PAGE_BACKGROUND, "#9146FF");
    if (kept) expect(onPage).toBe(color);
    else expect(contrastOf(onPage, PAGE_BACKGROUND)!).toBeLessThan(MIN_CONTRAST + 0.2);
    for (const background of [PAGE_BACKGROUND, PANEL_BACKGROUND])
      expect(contrastOf(readableOn(color, background, "#9146FF"), background)!).toBeGreaterThanOrEqual(MIN_CONTRAST);
  });

  it("keeps the hue of a colour it lightens", () => {
    for (const color of ["#0000FF", "#8B0000", "#2E1A47", "#004400"]) {
      expect(Math.abs(hue(readableOn(color, PAGE_BACKGROUND, "#9146FF")) - hue(color))).toBeLessThan(3);
    }
  });

  it.each(["", "blue", "#12345", "#GGGGGG", "<b>#fff</b>", "#fff;background:red", "#".padEnd(5000, "f")])(
    "%j is no colour: the fallback is drawn, readable too",
    (color) => {
      expect(readableOn(color, PAGE_BACKGROUND, "#00FF7F")).toBe("#00FF7F");
      expect(readableOn(color, PAGE_BACKGROUND, "#9146FF")).toBe(readableOn("#9146FF", PAGE_BACKGROUND, "#9146FF"));
    },
  );
});
