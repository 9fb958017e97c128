import { describe, expect, it } from "vitest";
import { pickerPosition } from "./pickerPosition";

const rect = (left: number, top: number, width: number, height = 45) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;

describe("emote picker position", () => {
  it("opens above its input bar, at least 18rem wide, inside the window", () => {
    const cases: Array<[string, DOMRect, object]> = [
      ["a wide chat column", rect(900, 800, 400), { left: 900, width: 400, bottom: 108, maxHeight: 256 }],
      // A 75 px column: the picker grows to the left from the bar's right edge.
      ["a narrow column", rect(700, 540, 75), { left: 487, width: 288 }],
      // A column at the window's left edge: the picker is pushed right, inside the window.
      ["a column at the left edge", rect(0, 540, 75), { left: 8, width: 288 }],
      ["a short space above", rect(700, 200, 75), { maxHeight: 184 }],
    ];
    for (const [name, bar, expected] of cases) {
      const style = pickerPosition(bar, 1400, 900);
      expect(style, name).toMatchObject({ position: "fixed", ...expected });
      expect(style.top, name).toBeUndefined();
    }
  });

  it("opens below a bar with no room above it, and never wider than the window", () => {
    const style = pickerPosition(rect(10, 100, 300), 1400, 900);
    expect(style).toMatchObject({ top: 153, maxHeight: 256 });
    expect(style.bottom).toBeUndefined();
    expect(pickerPosition(rect(0, 500, 250), 260, 600)).toMatchObject({ width: 244, left: 8 });
  });
});
