import { describe, expect, it } from "vitest";
import {
  CELL_GAP_PX,
  CELL_PX,
  HEADER_PX,
  OVERSCAN_PX,
  filterCategories,
  gridColumns,
  layOutGrid,
  visibleSections,
  type GridCategory,
} from "./emoteGrid";

const category = (name: string, names: string[]): GridCategory => ({ name, emotes: names.map((n) => ({ id: n, name: n })) });
const many = (name: string, count: number) =>
  category(
    name,
    Array.from({ length: count }, (_, i) => `${name}${i}`),
  );

describe("filterCategories", () => {
  const catalogue = [category("Global", ["Kappa", "PogChamp", "kappaPride"]), category("7TV", ["Frog", "KAPOW"])];
  it.each<[string, string, [string, string[]][]]>([
    [
      "an empty query keeps everything",
      "",
      [
        ["Global", ["Kappa", "PogChamp", "kappaPride"]],
        ["7TV", ["Frog", "KAPOW"]],
      ],
    ],
    [
      "a blank query keeps everything",
      "   ",
      [
        ["Global", ["Kappa", "PogChamp", "kappaPride"]],
        ["7TV", ["Frog", "KAPOW"]],
      ],
    ],
    [
      "matches any case, anywhere in the name",
      "KAP",
      [
        ["Global", ["Kappa", "kappaPride"]],
        ["7TV", ["KAPOW"]],
      ],
    ],
    ["drops a category left empty", "frog", [["7TV", ["Frog"]]]],
    ["trims the query", " pog ", [["Global", ["PogChamp"]]]],
    ["finds nothing for a name nobody has", "zzz", []],
    ["takes characters that mean something to a pattern as text", ".*", []],
  ])("%s", (_label, query, expected) => {
    expect(filterCategories(catalogue, query).map((c) => [c.name, c.emotes.map((e) => e.name)])).toEqual(expected);
  });
});

describe("the windowed grid", () => {
  it.each([
    [0, 1],
    [35, 1],
    [36, 1],
    [76, 2],
    [272, 6],
  ])("fits %i px of width with %i columns", (width, columns) => {
    expect(gridColumns(width)).toBe(columns);
  });

  it("places sections one after another and draws only the rows near view of thousands of emotes", () => {
    const layout = layOutGrid([many("Global", 3), many("Subscriptions", 5000), many("7TV", 7)], 6);
    const pitch = CELL_PX + CELL_GAP_PX;
    expect(layout.sections.map((s) => s.rows)).toEqual([1, 834, 2]);
    expect(layout.sections[1]!.top).toBe(layout.sections[0]!.height + 12);
    expect(layout.height).toBe(layout.sections[2]!.top + layout.sections[2]!.height);

    const viewHeight = 180;
    const buttons = (scrollTop: number) =>
      visibleSections(layout, scrollTop, viewHeight).reduce(
        (sum, s) => sum + Math.min(s.category.emotes.length, s.endRow * 6) - s.firstRow * 6,
        0,
      );
    const bound = (Math.ceil((viewHeight + 2 * OVERSCAN_PX) / pitch) + 2) * 6;
    for (const top of [0, 1000, 20_000, layout.height - viewHeight]) expect(buttons(top)).toBeLessThanOrEqual(bound);

    // Deep inside the big section: only its rows around the offset, not from its start.
    const middle = visibleSections(layout, 20_000, viewHeight);
    expect(middle.map((s) => s.category.name)).toEqual(["Subscriptions"]);
    const rowsTop = middle[0]!.top + HEADER_PX;
    expect(rowsTop + middle[0]!.firstRow * pitch).toBeLessThanOrEqual(20_000 - OVERSCAN_PX);
    expect(rowsTop + middle[0]!.endRow * pitch).toBeGreaterThanOrEqual(20_000 + viewHeight + OVERSCAN_PX);

    // At the bottom the last section is drawn to its last emote.
    const end = visibleSections(layout, layout.height - viewHeight, viewHeight);
    expect(end.at(-1)).toMatchObject({ category: { name: "7TV" }, endRow: 2 });
  });
});
