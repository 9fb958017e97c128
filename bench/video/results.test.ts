import { describe, expect, it } from "vitest";
import { floorRatioTable, type TileFigures, type VideoResult } from "./results";

const tiles = (painted: Array<number | null>): TileFigures[] =>
  painted.map((p, i) => ({
    login: `c${i}`,
    audible: i === 0,
    quality: "360p30",
    resolution: "",
    fps: 30,
    painted: p,
    dropped: 0,
  }));

const result = (build: string, mode: VideoResult["mode"], treeCpu: number, painted: Array<number | null>): VideoResult => ({
  display: "x11",
  build,
  mode,
  pathReported: "software",
  seconds: 15,
  frames: 900,
  fps: 60,
  p50: 16,
  p95: 20,
  p99: 25,
  webCpu: treeCpu * 0.8,
  uiCpu: treeCpu * 0.2,
  treeCpu,
  pssMib: 500,
  tiles: tiles(painted),
  allPlaying: true,
  loadAverage: 1,
});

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
  it("sets each build against the floor page of its mode, by the tiles' median painted frames", () => {
    const table = floorRatioTable([
      result("test", "fit", 150, [20, 24, 22]),
      result("floor", "fit", 100, [30, 30, 29]),
      result("at-abc", "fit", 120, [null, null, null]),
      result("test", "source", 170, [5, 5, 5]),
    ]);
    expect(cells(table)).toEqual([
      ["test", "Fit to tile", "150 / 100", "1.50", "22.0 / 30.0", "0.73", "20.0 / 20.0"],
      ["at-abc", "Fit to tile", "120 / 100", "1.20", "– / 30.0", "-", "20.0 / 20.0"],
    ]);
  });

  it("has no table without a floor page", () => {
    expect(floorRatioTable([result("test", "fit", 150, [20])])).toBeNull();
  });
});
