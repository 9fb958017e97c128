// What the video benchmark's runner hands back, and how it is printed.
import type { Display } from "../lib/report";
import { markdownTable } from "../lib/stats";

/** The wall's video modes, by the label of their item in the header's menu. */
export const MODE_LABELS = { fit: "Video: Fit to tile", source: "Video: Source everywhere" } as const;
export type VideoMode = keyof typeof MODE_LABELS;

export interface VideoConfig {
  display: Display;
  programs: string[];
  modes: VideoMode[];
  chatRate: number;
  seconds: number;
}

export interface TileFigures {
  login: string;
  audible: boolean;
  /** The rendition the player reports playing (its group). */
  quality: string | null;
  resolution: string;
  /** Frames shown per second, the mean of one-second samples over the window. */
  fps: number;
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
        shown + dropped > 0
          ? `${((dropped / (shown + dropped)) * 100).toFixed(2)}${r.tiles.some((t) => t.dropped === null) ? " (some unknown)" : ""}`
          : "–",
        ordered.map((t) => `${t.quality ?? "?"} ${whole(t.fps)}`).join(", "),
      ];
    }),
  );
}
