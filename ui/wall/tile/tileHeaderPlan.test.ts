import { describe, expect, it } from "vitest";
import { GIVE_WAY_ORDER, NAME_MIN_CHARS, nameRoomChars, tileHeaderPlan, type TileHeaderContent } from "./tileHeaderPlan";

/** The heard grid tile with everything known: the header with the most to fit. */
const FULL: TileHeaderContent = { handle: true, mark: false, volume: true, stats: true, latency: true, chatToggle: true };

/** A plan in one short text, for a readable table. */
function shown(widthRem: number, content = FULL): string {
  const plan = tileHeaderPlan(widthRem, content);
  return [
    `volume:${plan.volume ?? "-"}`,
    `latency:${plan.latency ?? "-"}`,
    `stats:${plan.stats ?? "-"}`,
    `video:${plan.videoButtons}`,
    `tile:${plan.tileButtons}`,
    `icon:${plan.nameIcon ?? "-"}`,
  ].join(" ");
}

describe("tileHeaderPlan", () => {
  it.each([
    [60, "volume:slider latency:full stats:row video:header tile:header icon:shown"],
    [52, "volume:slider latency:full stats:row video:header tile:header icon:shown"],
    [45, "volume:button latency:full stats:row video:header tile:header icon:shown"],
    [40, "volume:button latency:short stats:row video:header tile:header icon:shown"],
    [35, "volume:button latency:short stats:lines video:header tile:header icon:shown"],
    [30, "volume:button latency:short stats:lines video:menu tile:header icon:shown"],
    [26, "volume:button latency:- stats:lines video:menu tile:header icon:shown"],
    [23, "volume:button latency:- stats:lines video:menu tile:menu icon:shown"],
    [20, "volume:button latency:- stats:- video:menu tile:menu icon:shown"],
    [19, "volume:button latency:- stats:- video:menu tile:menu icon:shown"],
  ])("at %srem the heard tile's header shows %s", (width, expected) => {
    expect(shown(width)).toBe(expected);
  });

  it("gives way in the one fixed order, and keeps the name its characters at every width from 19rem to 60rem", () => {
    const contents: TileHeaderContent[] = [
      FULL,
      { ...FULL, volume: false },
      { ...FULL, latency: false, mark: true },
      { ...FULL, handle: false, stats: false, chatToggle: false },
    ];
    for (const content of contents) {
      let stepsTaken = 0;
      for (let width = 60; width >= 19; width -= 0.25) {
        const plan = tileHeaderPlan(width, content);
        expect(nameRoomChars(width, plan, content), `${width}rem ${JSON.stringify(content)}`).toBeGreaterThanOrEqual(
          NAME_MIN_CHARS,
        );
        // Narrower never brings back what a wider header had already given up.
        const taken = GIVE_WAY_ORDER.filter(([item, form]) => plan[item] === form).length;
        expect(taken).toBeGreaterThanOrEqual(stepsTaken);
        stepsTaken = taken;
      }
    }
  });

  it("a narrow tile keeps handle, name, volume button, menu and remove; one with less to show keeps its buttons", () => {
    expect(shown(16.5)).toBe("volume:button latency:- stats:- video:menu tile:menu icon:shown");
    expect(shown(15)).toBe("volume:button latency:- stats:- video:menu tile:menu icon:-");
    // A tile with less to show keeps its buttons narrower.
    expect(tileHeaderPlan(18, { ...FULL, volume: false, stats: false, latency: false }).tileButtons).toBe("header");
  });
});
