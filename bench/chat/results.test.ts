import { describe, expect, it } from "vitest";
import { floorRatioTable, type WebKitResult } from "./results";

const result = (build: string, rate: number, fps: number, p95: number, extra: Partial<WebKitResult> = {}): WebKitResult => ({
  engine: "webkit",
  display: "x11",
  build,
  rendering: "software",
  pathReported: "software",
  players: false,
  inStep: false,
  playerFrames: 0,
  rate,
  seconds: 15,
  received: 100,
  duplicates: 0,
  drawn: 100,
  lost: 0,
  frames: fps * 15,
  fps,
  p50: 16,
  p95,
  p99: p95,
  webCpu: 50,
  uiCpu: 20,
  damage: null,
  loadAverage: 1,
  ...extra,
});

/** The table's rows below its header, as cells. */
const cells = (table: string | null) =>
  (table ?? "")
    .split("\n")
    .slice(2)
    .map((line) =>
      line
        .split("|")
        .slice(1, -1)
        .map((cell) => cell.trim()),
    );

describe("floorRatioTable", () => {
  it("sets each build without players against the floor page of its path and rate", () => {
    const table = floorRatioTable([
      result("test", 5, 40, 50),
      result("test", 100, 20, 90, { lost: 3 }),
      result("test", 5, 10, 200, { players: true }),
      result("test", 20, 30, 60, { rendering: "hardware" }),
      result("floor", 100, 50, 45),
      result("floor", 5, 80, 25),
      result("floor", 20, 60, 30),
    ]);
    expect(cells(table)).toEqual([
      ["test", "software", "5", "40 / 80", "0.50", "50.0 / 25.0", "2.00", "0 / 0"],
      ["test", "software", "100", "20 / 50", "0.40", "90.0 / 45.0", "2.00", "3 / 0"],
    ]);
  });

  it("sets builds side by side against the same floor, and has no table without a floor page", () => {
    const table = floorRatioTable([result("test", 20, 30, 60), result("at-abc", 20, 15, 60), result("floor", 20, 60, 30)]);
    expect(cells(table)).toEqual([
      ["test", "software", "20", "30 / 60", "0.50", "60.0 / 30.0", "2.00", "0 / 0"],
      ["at-abc", "software", "20", "15 / 60", "0.25", "60.0 / 30.0", "2.00", "0 / 0"],
    ]);
    expect(floorRatioTable([result("test", 20, 30, 60)])).toBeNull();
  });
});
