import { describe, expect, it } from "vitest";
import { insertEmoteName, isNearBottom, nextAtBottom } from "./panelRules";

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
    // wasAtBottom, previousTop, scrollTop, px left below -> at bottom
    [true, 900, 800, 200, false], // the user scrolled up
    [true, 800, 850, 120, true], // a smooth follow still catching up with the end
    [false, 800, 850, 120, false], // scrolling down, not yet near the end
    [false, 800, 960, 10, true], // reached the end
  ])("was %s, from %d to %d with %d px below -> %s", (was, previousTop, scrollTop, below, expected) => {
    const metrics = { scrollTop, clientHeight: 300, scrollHeight: scrollTop + 300 + below };
    expect(nextAtBottom(was, previousTop, metrics)).toBe(expected);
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
