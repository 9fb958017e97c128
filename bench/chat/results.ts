// What the chat benchmark's engine runners hand back, and how it is printed.
import type { RenderingPath } from "../lib/program";
import type { Display } from "../lib/report";
import { markdownTable } from "../lib/stats";

export const PANELS = 9;

/** The floor page's name in the results, where a program's build name would be. */
export const FLOOR_BUILD = "floor";

export interface WebKitConfig {
  display: Display;
  /** Builds of the program to measure side by side (each on every path and players setting). */
  programs: string[];
  /** The bare window, when the floor page is measured beside the program. */
  floor?: string;
  rates: number[];
  seconds: number;
  paths: RenderingPath[];
  players: boolean[];
  /** Chat in step with the picture off, on, or both side by side (on only with players: without them no tile has a latency). */
  inStep: boolean[];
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
  display: Display;
  /**
   * Which build: "test" (this tree) or "at-<commit>", or the floor page in the bare
   * window: "floor".
   */
  build: string;
  rendering: RenderingPath;
  /** The program's own "Rendering path" line, or what the environment asked for. */
  pathReported: string;
  players: boolean;
  /** Every tile's chat in step with its picture (held for the player's latency). */
  inStep: boolean;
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
  /**
   * At rate 0 only (the program): changes to the page outside the chat lists, counted
   * by the nearest named element, and the animations running at the window's end.
   */
  atRest?: { changes: Record<string, number>; animations: string[] };
  /** Lists that drew fewer rows than their channel sent, if any. */
  behind?: BehindList[];
  /** What changed on the X display per second (damage rectangles, megapixels); null elsewhere. */
  damage: { rectangles: number; megapixels: number } | null;
  loadAverage: number;
}

/** A chat list that fell behind its channel in a window, as it stood after the drain. */
export interface BehindList {
  channel: string;
  received: number;
  drawn: number;
  /** How far the list's end was below its visible part; null without a list. */
  pxBelow: number | null;
  rowsShown: number | null;
  scrollToBottom: boolean;
  paused: boolean;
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
  const inStep = results.some((r) => r.inStep);
  const damaged = results.some((r) => r.damage !== null);
  const table = markdownTable(
    [
      ...(builds ? ["build"] : []),
      "path",
      "players",
      ...(inStep ? ["chat in step"] : []),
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
      ...(damaged ? ["X damage rects /s", "X damage Mpx /s"] : []),
    ],
    results.map((r) => [
      ...(builds ? [r.build] : []),
      r.rendering,
      yesNo(r.players),
      ...(inStep ? [yesNo(r.inStep)] : []),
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
      ...(damaged ? [Math.round(r.damage?.rectangles ?? Number.NaN), (r.damage?.megapixels ?? Number.NaN).toFixed(1)] : []),
    ]),
  );
  // Which run a line is about: its build (when there are several), path and players.
  const run = (r: WebKitResult) => `${builds ? `${r.build}, ` : ""}${r.rendering}, players ${yesNo(r.players)}`;
  // The path each run took, as the program reported it (or as it was asked to).
  const paths = new Map<string, string>();
  for (const r of results) {
    paths.set(run(r), `${r.pathReported}; ${r.playerFrames} player frames`);
  }
  const notes = [...paths.entries()].map(([key, value]) => `- ${key}: ${value}`);
  // A page with two chat sessions at once receives every message twice: worth knowing.
  const doubled = results
    .filter((r) => r.duplicates > 0)
    .map((r) => `- ${run(r)}, ${r.rate}/s: ${r.duplicates} copies on a second session`);
  // With no chat arriving, whatever still changes is what keeps frames coming.
  const rest = results
    .filter((r) => r.atRest)
    .map((r) => {
      const changed = Object.entries(r.atRest!.changes).map(([what, count]) => `${what} × ${count}`);
      const moving = r.atRest!.animations;
      return `- ${run(r)}, ${r.seconds} s: changed ${changed.length > 0 ? changed.join(", ") : "nothing"}; animations running: ${moving.length > 0 ? moving.join(", ") : "none"}`;
    });
  // Rows missing from a window: whose list, and whether it had stopped following its end.
  const fellBehind = results.flatMap((r) =>
    (r.behind ?? []).map(
      (b) =>
        `- ${run(r)}, ${r.rate}/s: ${b.channel} drew ${b.drawn} of ${b.received}; end ${b.pxBelow ?? "?"} px below, ${b.rowsShown ?? "?"} rows shown${b.scrollToBottom ? ', "Scroll to bottom" shown' : ""}${b.paused ? ', "Paused" shown' : ""}`,
    ),
  );
  return [
    table,
    "",
    "Rendering path reported:",
    ...notes,
    ...(doubled.length > 0 ? ["", "Messages delivered more than once:", ...doubled] : []),
    ...(fellBehind.length > 0 ? ["", "Lists that drew fewer rows than their channel sent:", ...fellBehind] : []),
    ...(rest.length > 0 ? ["", "Outside the chat lists with no chat arriving:", ...rest] : []),
  ].join("\n");
}

/**
 * Each build's figures as a ratio to the floor page's in the same run, path and rate,
 * without players: fps (below 1 is fewer frames than the floor) and frame p95 (above
 * 1 is longer frames), and whether every message was drawn.
 */
export function floorRatioTable(results: WebKitResult[]): string | null {
  const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : "-");
  const rows: Array<Array<string | number>> = [];
  for (const r of results) {
    if (r.build === FLOOR_BUILD || r.players) continue;
    const floor = results.find((f) => f.build === FLOOR_BUILD && f.rendering === r.rendering && f.rate === r.rate);
    if (!floor) continue;
    rows.push([
      r.build,
      r.rendering,
      r.rate,
      `${Math.round(r.fps)} / ${Math.round(floor.fps)}`,
      ratio(r.fps, floor.fps),
      `${ms(r.p95)} / ${ms(floor.p95)}`,
      ratio(r.p95, floor.p95),
      `${r.lost} / ${floor.lost}`,
    ]);
  }
  if (rows.length === 0) return null;
  return markdownTable(
    [
      "build",
      "path",
      "per channel /s",
      "fps: program / floor",
      "fps ratio",
      "p95 ms: program / floor",
      "p95 ratio",
      "lost: program / floor",
    ],
    rows,
  );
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
