import { describe, expect, it } from "vitest";
import { followScroll, insertEmoteName, isNearBottom, nextAtBottom } from "./panelRules";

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

describe("insertEmoteName", () => {
  it.each([
    ["", "Kappa", "Kappa "],
    ["hi", "Kappa", "hi Kappa "],
    ["hi ", "Kappa", "hi Kappa "],
    ["Kappa ", "PogChamp", "Kappa PogChamp "],
  ])("%j + %s -> %j", (input, name, expected) => {
    expect(insertEmoteName(input, name)).toBe(expected);
  });
});

describe("followScroll", () => {
  it.each([
    [0, "none"],
    [40, "smooth"],
    [300, "smooth"],
    [301, "instant"],
    [9000, "instant"],
  ] as const)("%d px to the end of a 300 px list -> %s", (distance, expected) => {
    expect(followScroll(distance, 300)).toBe(expected);
  });
});
