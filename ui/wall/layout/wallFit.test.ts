import { describe, expect, it } from "vitest";
import { fitWall, gridShape, wallArrangements, tilesNeedChatDrawer } from "./wallFit";

describe("wall fit", () => {
  it("keeps players at 400 x 300 where the grid allows, moving the chat below or into one column", () => {
    // Grid boxes of the program's window less its header (56 px, 67 px since the header's
    // second row of controls), no sidebar.
    const cases: Array<[string, { width: number; height: number; columns: number; rows: number }, string, number, boolean]> = [
      ["800 x 600, one stream", { width: 800, height: 544, columns: 1, rows: 1 }, "side", 16, true],
      ["1400 x 900, four streams", { width: 1400, height: 833, columns: 2, rows: 2 }, "side", 16, true],
      ["a tall narrow window, two streams", { width: 560, height: 1200, columns: 1, rows: 2 }, "below", 16, true],
      [
        "1400 x 900, six streams: no arrangement reaches it",
        { width: 1400, height: 833, columns: 2, rows: 3 },
        "shared",
        4,
        false,
      ],
      ["1400 x 900, nine streams", { width: 1400, height: 833, columns: 3, rows: 3 }, "shared", 4, false],
      [
        "1920 x 1080, nine streams: the column and the snug spacing",
        { width: 1920, height: 1013, columns: 3, rows: 3 },
        "shared",
        4,
        true,
      ],
      [
        "1920 x 1080, nine streams and the 288 px sidebar open",
        { width: 1632, height: 1013, columns: 3, rows: 3 },
        "shared",
        4,
        true,
      ],
      ["2560 x 1440, nine streams", { width: 2560, height: 1384, columns: 3, rows: 3 }, "side", 16, true],
      ["1920 x 1200, nine streams", { width: 1920, height: 1144, columns: 3, rows: 3 }, "side", 16, true],
      ["1740 x 1200, nine streams: the shared column", { width: 1684, height: 1144, columns: 3, rows: 3 }, "shared", 16, true],
    ];
    for (const [what, area, chat, spacing, reaches] of cases) {
      expect(fitWall(area), what).toMatchObject({ chat, spacing, reachesMinimum: reaches });
    }
  });

  it("measures each arrangement's player as the tile will lay it out", () => {
    // 1400 x 900 with nine streams: 445 px cells, 256 px rows less the 38 px header (34 px with the shared column).
    expect(wallArrangements({ width: 1400, height: 833, columns: 3, rows: 3 })).toEqual([
      { chat: "side", spacing: 16, player: { width: 285, height: 218 }, reachesMinimum: false },
      { chat: "below", spacing: 16, player: { width: 445, height: 74 }, reachesMinimum: false },
      { chat: "shared", spacing: 16, player: { width: 338, height: 222 }, reachesMinimum: false },
      { chat: "shared", spacing: 8, player: { width: 349, height: 233 }, reachesMinimum: false },
      { chat: "shared", spacing: 4, player: { width: 357, height: 241 }, reachesMinimum: false },
    ]);
  });
});

describe("grid shape", () => {
  it.each([
    // Grid boxes as the wall measures them (the window less its 56 px header).
    ["six at 1920 x 1080 turn to three columns: 433 x 455 players", 2, 3, { width: 1920, height: 1024 }, { columns: 3, rows: 2 }],
    [
      "six at 1400 x 900 stay two columns: three would be narrower still",
      2,
      3,
      { width: 1400, height: 833 },
      { columns: 2, rows: 3 },
    ],
    ["six in a tall window stay two columns", 2, 3, { width: 1200, height: 1600 }, { columns: 2, rows: 3 }],
    ["two at 1920 x 1080 stay one above the other", 1, 2, { width: 1920, height: 1024 }, { columns: 1, rows: 2 }],
    ["a square layout is never turned", 3, 3, { width: 3000, height: 600 }, { columns: 3, rows: 3 }],
  ])("%s", (_, columns, rows, box, expected) => {
    expect(gridShape(columns, rows, box)).toEqual(expected);
  });
});

describe("the chat drawer", () => {
  // The grid's box below the 67 px header, with and without the 288 px sidebar.
  it.each([
    [800, 533, 3, 3, true],
    [800, 533, 2, 3, true],
    [800, 533, 3, 2, true],
    [800, 533, 2, 2, false],
    [1400, 833, 3, 3, false],
    [1400, 833, 2, 3, false],
    [1112, 833, 3, 3, false],
    [512, 533, 2, 2, true],
  ])("a %i x %i grid of %i x %i tiles keeps its chats in a drawer: %s", (width, height, columns, rows, drawer) => {
    expect(tilesNeedChatDrawer({ width, height, columns, rows })).toBe(drawer);
  });
});
