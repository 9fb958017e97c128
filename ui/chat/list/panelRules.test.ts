import { describe, expect, it } from "vitest";
import { followScroll, isNearBottom, isOwnScroll, nextAtBottom } from "./panelRules";

describe("bottom rule", () => {
  it.each([
    [0, true],
    [49, true],
    [49.5, true],
    [50, false],
    [400, false],
  ])("%d px below the visible part -> at bottom %s", (below, expected) => {
    expect(isNearBottom({ scrollHeight: 1000 + below + 300, scrollTop: 1000, clientHeight: 300 })).toBe(expected);
  });

  it.each([
    // was at bottom, the panel's own scroll, px left below -> at bottom
    [true, false, 50, false], // the user (or anyone else) scrolled up
    [true, true, 120, true], // the panel's smooth follow still catching up
    [false, true, 120, false], // a "Scroll to bottom" animation on its way
    [false, false, 49, true], // reached the end
    [false, true, 10, true],
  ])("was %s, own scroll %s, %d px below -> %s", (was, own, below, expected) => {
    const metrics = { scrollTop: 800, clientHeight: 300, scrollHeight: 800 + 300 + below };
    expect(nextAtBottom(was, own, metrics)).toBe(expected);
  });
});

describe("isOwnScroll", () => {
  const claim = { from: 300, to: 700, until: 1000 };
  it.each([
    // previous offset, new offset, time -> the panel's own step
    ["a step towards the end", 300, 420, 500, true],
    ["landing on the end", 650, 700, 500, true],
    ["a fraction of a pixel back", 420, 419.5, 500, true],
    ["any step back", 420, 410, 500, false],
    ["a page up after an instant jump", 700, 440, 10, false],
    ["past where the panel aimed", 650, 760, 500, false],
    ["above where the panel started", 300, 200, 500, false],
    ["after the claim ran out", 300, 420, 1000, false],
    ["the panel's own landing, reported after the claim ran out", 300, 700, 5000, true],
    ["a step back onto where the panel aimed, late", 760, 700, 5000, false],
  ])("%s", (_name, previous, top, now, expected) => {
    expect(isOwnScroll(claim, previous, top, now)).toBe(expected);
  });
});

describe("followScroll", () => {
  it.each([
    // px to the end of a 300 px list, ms since the last follow -> how
    [0, 5000, "none"],
    [40, 5000, "smooth"],
    [300, 1000, "smooth"],
    [301, 5000, "instant"],
    [9000, 5000, "instant"],
    [40, 999, "instant"], // a busy channel
    [0, 10, "none"],
  ] as const)("%d px to the end, %d ms after the last follow -> %s", (distance, since, expected) => {
    expect(followScroll(distance, 300, since)).toBe(expected);
  });
});
