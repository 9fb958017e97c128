// What the video benchmark's runner hands back, and how it is printed.
import type { Display } from "../lib/report";
import { markdownTable, median } from "../lib/stats";

/** The wall's video modes, by the label of their item in the header's menu. */
export const MODE_LABELS = { fit: "Video: Fit to tile", source: "Video: Source everywhere" } as const;
export type VideoMode = keyof typeof MODE_LABELS;
/** The floor page's name in the results, where a program's build name would be. */
export const FLOOR_BUILD = "floor";

export interface VideoConfig {
  display: Display;
  programs: string[];
  modes: VideoMode[];
  chatRate: number;
  seconds: number;
  /** The bare window, when the floor page is measured beside the program. */
  floor?: string;
}

export interface TileFigures {
  login: string;
  audible: boolean;
  /** The rendition the player reports playing (its group). */
  quality: string | null;
  resolution: string;
  /** Frames shown per second (the decoder's count), the mean of one-second samples over the window. */
  fps: number;
  /**
   * Frames painted per second over the window: the player's video frame callbacks,
   * which stop where the page's rendering does. Null where the player reported none.
   */
  painted?: number | null;
  /** Frames the player dropped in the window; null when it did not say. */
  dropped: number | null;
}

export interface VideoResult {
  display: Display;
  build: string;
  mode: VideoMode;
  pathReported: string;
  seconds: number;
  frames: number;
  fps: number;
  p50: number;
  p95: number;
  p99: number;
  webCpu: number;
  uiCpu: number;
  /** Every process of the program's tree, in % of one core. */
  treeCpu: number;
  pssMib: number;
  tiles: TileFigures[];
  /** Whether every player showed video before the window began. */
  allPlaying: boolean;
  loadAverage: number;
}

export interface VideoOutput {
  results: VideoResult[];
  failures: string[];
}

const one = (n: number) => (Number.isFinite(n) ? n.toFixed(1) : "–");
const whole = (n: number) => (Number.isFinite(n) ? String(Math.round(n)) : "–");

/** The rendition's own frame rate, from its group ("720p60" → 60; the source "chunked" is 60). */
function renditionFps(group: string | null): number | null {
  if (group === "chunked") return 60;
  const match = /p(\d+)$/.exec(group ?? "");
  return match ? Number(match[1]) : null;
}

/** Each tile's painted frames a second: the lowest and the median, or "–" where none reported. */
function paintedFigure(r: VideoResult): string {
  const painted = r.tiles.map((t) => t.painted).filter((p): p is number => typeof p === "number" && Number.isFinite(p));
  if (painted.length === 0) return "–";
  return `${one(Math.min(...painted))} / ${one(median(painted))}`;
}

/**
 * The program against the floor page of the same mode in the same run: the process
 * tree's CPU (above 1 is more), the tiles' median painted frames a second (below 1 is
 * fewer) and the page's frame p95.
 */
export function floorRatioTable(results: VideoResult[]): string | null {
  const ratio = (a: number, b: number) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? (a / b).toFixed(2) : "-");
  // A build whose players reported no painted frames has no figure, not a zero.
  const paintedMedian = (r: VideoResult) => {
    const painted = r.tiles.map((t) => t.painted).filter((p): p is number => typeof p === "number" && Number.isFinite(p));
    return painted.length > 0 ? median(painted) : Number.NaN;
  };
  const rows: Array<Array<string | number>> = [];
  for (const r of results) {
    if (r.build === FLOOR_BUILD) continue;
    const floor = results.find((f) => f.build === FLOOR_BUILD && f.mode === r.mode);
    if (!floor) continue;
    rows.push([
      r.build,
      MODE_LABELS[r.mode].replace("Video: ", ""),
      `${whole(r.treeCpu)} / ${whole(floor.treeCpu)}`,
      ratio(r.treeCpu, floor.treeCpu),
      `${one(paintedMedian(r))} / ${one(paintedMedian(floor))}`,
      ratio(paintedMedian(r), paintedMedian(floor)),
      `${one(r.p95)} / ${one(floor.p95)}`,
    ]);
  }
  if (rows.length === 0) return null;
  return markdownTable(
    [
      "build",
      "mode",
      "CPU tree %: program / floor",
      "CPU ratio",
      "painted fps per tile, median: program / floor",
      "painted ratio",
      "page p95 ms: program / floor",
    ],
    rows,
  );
}

export function videoTable(results: VideoResult[]): string {
  return markdownTable(
    [
      "build",
      "mode",
      "path",
      "page fps",
      "p95 ms",
      "CPU tree %",
      "web %",
      "UI %",
      "PSS MiB",
      "tiles at their rate",
      "painted fps per tile (lowest / median)",
      "dropped %",
      "renditions (audible first)",
    ],
    results.map((r) => {
      const shown = r.tiles.reduce((sum, t) => sum + t.fps * r.seconds, 0);
      const dropped = r.tiles.reduce((sum, t) => sum + (t.dropped ?? 0), 0);
      const atRate = r.tiles.filter((t) => {
        const wanted = renditionFps(t.quality);
        return wanted !== null && t.fps >= wanted * 0.9;
      }).length;
      const ordered = [...r.tiles].sort((a, b) => Number(b.audible) - Number(a.audible));
      return [
        r.build,
        MODE_LABELS[r.mode].replace("Video: ", ""),
        r.pathReported.split(" ")[0] ?? "",
        one(r.fps),
        one(r.p95),
        whole(r.treeCpu),
        whole(r.webCpu),
        whole(r.uiCpu),
        whole(r.pssMib),
        `${atRate}/${r.tiles.length}${r.allPlaying ? "" : " (not all started)"}`,
        paintedFigure(r),
        shown + dropped > 0
          ? `${((dropped / (shown + dropped)) * 100).toFixed(2)}${r.tiles.some((t) => t.dropped === null) ? " (some unknown)" : ""}`
          : "–",
        ordered.map((t) => `${t.quality ?? "?"} ${whole(t.fps)}`).join(", "),
      ];
    }),
  );
}
