// What the chat benchmark's engine runners hand back, and how it is printed.
import type { RenderingPath } from "../lib/program";
import { markdownTable } from "../lib/stats";

export const PANELS = 9;

export interface WebKitConfig {
  /** Builds of the program to measure side by side (each on every path and players setting). */
  programs: string[];
  rates: number[];
  seconds: number;
  paths: RenderingPath[];
  players: boolean[];
  /** A folder for screenshots of the display taken during the run. */
  shots?: string;
}

export interface ChromiumConfig {
  rates: number[];
  seconds: number;
  players: boolean[];
}

/** A runner's answer: the windows it measured, and one line per configuration that failed. */
export interface EngineOutput<R> {
  results: R[];
  failures: string[];
}

interface FrameFigures {
  frames: number;
  fps: number;
  p50: number;
  p95: number;
  p99: number;
}

export interface WebKitResult extends FrameFigures {
  engine: "webkit";
  /** Which build: "test" (this tree) or "at-<commit>". */
  build: string;
  rendering: RenderingPath;
  /** The program's own "Rendering path" line, or what the environment asked for. */
  pathReported: string;
  players: boolean;
  /** Player frames in the page at the end (0 when the player script was refused). */
  playerFrames: number;
  rate: number;
  seconds: number;
  /** Chat messages the simulator sent to the page in the window (each once, whatever the number of sessions). */
  received: number;
  /** Extra copies sent because the page held more than one chat session. */
  duplicates: number;
  /** Of the window's messages, those whose row entered the page. */
  drawn: number;
  lost: number;
  /** CPU of the WebKitWebProcess(es), in % of one core. */
  webCpu: number;
  /** CPU of the program's own (UI) process, in % of one core. */
  uiCpu: number;
  loadAverage: number;
}

export interface ChromiumResult extends FrameFigures {
  engine: "chromium";
  players: boolean;
  rate: number;
  seconds: number;
  received: number;
  drawn: number;
  lost: number;
  longestTask: number;
  /** Renderer process CPU, in % of one core. */
  rendererCpu: number;
  mainThreadCpu: number;
  heapStartMb: number;
  heapEndMb: number;
}

const ms = (value: number) => value.toFixed(1);
const yesNo = (value: boolean) => (value ? "yes" : "no");

export function webkitTable(results: WebKitResult[]): string {
  // With one build there is nothing to tell apart; with two (before and after) say which.
  const builds = new Set(results.map((r) => r.build)).size > 1;
  const table = markdownTable(
    [
      ...(builds ? ["build"] : []),
      "path",
      "players",
      "per channel /s",
      "total /s",
      "window s",
      "received",
      "drawn",
      "lost",
      "fps",
      "p50 ms",
      "p95 ms",
      "p99 ms",
      "web process CPU %",
      "UI process CPU %",
    ],
    results.map((r) => [
      ...(builds ? [r.build] : []),
      r.rendering,
      yesNo(r.players),
      r.rate,
      r.rate * PANELS,
      r.seconds,
      r.received,
      r.drawn,
      r.lost,
      Math.round(r.fps),
      ms(r.p50),
      ms(r.p95),
      ms(r.p99),
      Math.round(r.webCpu),
      Math.round(r.uiCpu),
    ]),
  );
  // The path each run took, as the program reported it (or as it was asked to).
  const paths = new Map<string, string>();
  for (const r of results) {
    paths.set(
      `${builds ? `${r.build}, ` : ""}${r.rendering}, players ${yesNo(r.players)}`,
      `${r.pathReported}; ${r.playerFrames} player frames`,
    );
  }
  const notes = [...paths.entries()].map(([key, value]) => `- ${key}: ${value}`);
  // A page with two chat sessions at once receives every message twice: worth knowing.
  const doubled = results
    .filter((r) => r.duplicates > 0)
    .map(
      (r) =>
        `- ${builds ? `${r.build}, ` : ""}${r.rendering}, players ${yesNo(r.players)}, ${r.rate}/s: ${r.duplicates} copies on a second session`,
    );
  return [
    table,
    "",
    "Rendering path reported:",
    ...notes,
    ...(doubled.length > 0 ? ["", "Messages delivered more than once:", ...doubled] : []),
  ].join("\n");
}

export function chromiumTable(results: ChromiumResult[]): string {
  return markdownTable(
    [
      "players",
      "per channel /s",
      "total /s",
      "received",
      "drawn",
      "lost",
      "fps",
      "p50 ms",
      "p95 ms",
      "p99 ms",
      "longest task ms",
      "renderer CPU %",
      "main thread CPU %",
      "heap start MB",
      "heap end MB",
    ],
    results.map((r) => [
      yesNo(r.players),
      r.rate,
      r.rate * PANELS,
      r.received,
      r.drawn,
      r.lost,
      Math.round(r.fps),
      ms(r.p50),
      ms(r.p95),
      ms(r.p99),
      ms(r.longestTask),
      Math.round(r.rendererCpu),
      Math.round(r.mainThreadCpu),
      r.heapStartMb,
      r.heapEndMb,
    ]),
  );
}
