// What the startup benchmark measures, and how it is printed.
import type { RenderingPath } from "../lib/program";
import { markdownTable, median } from "../lib/stats";

export interface StartupConfig {
  /** Builds of the program, each measured against the same bare window. */
  programs: string[];
  bare: string;
  paths: RenderingPath[];
  runs: number;
  /** Also starts with a stored sign-in and a saved wall (builds whose page marks the first tile). */
  signedIn?: boolean;
}

export interface StartupRun {
  kind: "panelora" | "bare";
  /** "bare", or which build of the program ("test", "at-<commit>"). */
  build: string;
  rendering: RenderingPath;
  /** A start with a stored sign-in and a saved wall: timed to the restored wall's first tile. */
  signedIn?: boolean;
  pathReported: string;
  /** Spawn to the painted login button (signed in: to the first tile's frame). */
  startupMs: number;
  /** Spawn to the start of the page's navigation (the native part of startup). */
  toNavigationMs: number;
  /** Spawn to each step the run saw (navigation, scripts served, the page's marks, the painted login). */
  steps?: Record<string, number>;
  /** PSS of the whole process tree, a few seconds after the button was painted. */
  pssMib: number;
  /** Private memory (USS) of the tree: unlike PSS, not lowered by other programs sharing the same libraries. */
  ussMib: number;
  pssByRole: Record<string, number>;
  processes: number;
}

export interface StartupOutput {
  runs: StartupRun[];
  failures: string[];
}

const range = (values: number[], digits = 0) =>
  values.length === 0 ? "" : `${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)}`;

export function startupTable(allRuns: StartupRun[]): string {
  const runs = allRuns.filter((r) => !r.signedIn);
  const rows: Array<Array<string | number>> = [];
  const notes = new Set<string>();
  const builds = [...new Set(runs.filter((r) => r.kind === "panelora").map((r) => r.build))];
  const name = (build: string) => (build === "bare" ? "bare window" : builds.length > 1 ? `Panelora (${build})` : "Panelora");
  for (const rendering of [...new Set(runs.map((r) => r.rendering))]) {
    const of = (build: string) => runs.filter((r) => r.rendering === rendering && r.build === build);
    const bare = of("bare");
    const bareStartup = median(bare.map((r) => r.startupMs));
    const barePss = median(bare.map((r) => r.pssMib));
    for (const build of ["bare", ...builds]) {
      const list = of(build);
      if (list.length === 0) continue;
      const startup = median(list.map((r) => r.startupMs));
      const pss = median(list.map((r) => r.pssMib));
      const ratio = (value: number, base: number) => (build === "bare" ? "1" : base === 0 ? "" : (value / base).toFixed(2));
      rows.push([
        rendering,
        name(build),
        list.length,
        Math.round(startup),
        range(list.map((r) => r.startupMs)),
        Math.round(median(list.map((r) => r.toNavigationMs))),
        pss.toFixed(0),
        range(list.map((r) => r.pssMib)),
        median(list.map((r) => r.ussMib)).toFixed(0),
        median(list.map((r) => r.pssByRole.web ?? 0)).toFixed(0),
        median(list.map((r) => r.processes)),
        `${ratio(startup, bareStartup)} / ${ratio(pss, barePss)}`,
      ]);
      notes.add(`- ${rendering}, ${name(build)}: ${list[0].pathReported}`);
    }
  }
  const table = markdownTable(
    [
      "path",
      "program",
      "starts",
      "startup median ms",
      "range ms",
      "to navigation ms",
      "PSS median MiB",
      "range MiB",
      "USS median MiB",
      "web process PSS MiB",
      "processes",
      "× bare (startup / PSS)",
    ],
    rows,
  );
  return [table, "", "Rendering path reported:", ...notes].join("\n");
}

/**
 * A returning user: spawn to the restored wall's first tile, against the same
 * program's painted login in the same run (the goal: at most 1.5 times that).
 */
export function restoredTable(runs: StartupRun[]): string {
  const rows: Array<Array<string | number>> = [];
  for (const signedIn of runs.filter((r) => r.signedIn)) {
    const key = `${signedIn.rendering}|${signedIn.build}`;
    if (rows.some((row) => `${row[0]}|${row[1]}` === key)) continue;
    const of = (wanted: boolean) =>
      runs.filter((r) => r.rendering === signedIn.rendering && r.build === signedIn.build && !!r.signedIn === wanted);
    const tiles = of(true).map((r) => r.startupMs);
    const login = median(of(false).map((r) => r.startupMs));
    const tile = median(tiles);
    rows.push([
      signedIn.rendering,
      signedIn.build,
      tiles.length,
      Math.round(tile),
      range(tiles),
      Math.round(login),
      login === 0 ? "" : (tile / login).toFixed(2),
      median(of(true).map((r) => r.pssMib)).toFixed(0),
    ]);
  }
  if (rows.length === 0) return "";
  return [
    "A returning user (stored sign-in, a saved wall of one channel on the simulator): spawn to the restored wall's first tile, against the same build's painted login (goal: at most 1.5 ×).",
    "",
    markdownTable(
      ["path", "build", "starts", "first tile median ms", "range ms", "login painted median ms", "× login", "PSS median MiB"],
      rows,
    ),
  ].join("\n");
}

/** The steps of start-up, medians in ms from the spawn, per program and path. */
export function stepsTable(runs: StartupRun[]): string {
  const order = [
    "main",
    "window-mapped",
    "first-frame",
    "load-started",
    "navigation",
    "load-committed",
    "scripts served",
    "script",
    "start-screen",
    "keyring",
    "app",
    "login painted",
    "first-tile",
  ];
  const groups = new Map<string, StartupRun[]>();
  for (const run of runs) {
    const name = run.kind === "bare" ? "bare window" : `Panelora (${run.build})${run.signedIn ? ", signed in" : ""}`;
    const key = `${run.rendering}|${name}`;
    groups.set(key, [...(groups.get(key) ?? []), run]);
  }
  const rows = [...groups].map(([key, list]) => {
    const [rendering, name] = key.split("|");
    return [
      rendering!,
      name!,
      ...order.map((step) => {
        const values = list.map((r) => r.steps?.[step]).filter((v): v is number => v !== undefined);
        return values.length === 0 ? "–" : String(Math.round(median(values)));
      }),
    ];
  });
  return [
    "Start-up step by step (median ms from the spawn). Native: the program's own code running (main), the window mapped, its first frame drawn, the web view's load started, and its first response (load-committed). Page: its navigation, its scripts served, its module running, the start screen's first frame, the keyring's answer (tokens and client ID; not there when the wait ended first), the app's first frame, the painted login button, and signed in the restored wall's first tile.",
    "",
    markdownTable(["path", "program", ...order], rows),
  ].join("\n");
}
