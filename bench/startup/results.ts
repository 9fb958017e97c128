// What the startup benchmark measures, and how it is printed.
import type { RenderingPath } from "../lib/program";
import { markdownTable, median } from "../lib/stats";

export interface StartupConfig {
  /** Builds of the program, each measured against the same bare window. */
  programs: string[];
  bare: string;
  paths: RenderingPath[];
  runs: number;
}

export interface StartupRun {
  kind: "panelora" | "bare";
  /** "bare", or which build of the program ("test", "at-<commit>"). */
  build: string;
  rendering: RenderingPath;
  pathReported: string;
  /** Spawn to the painted login button. */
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

export function startupTable(runs: StartupRun[]): string {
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

/** The steps of start-up, medians in ms from the spawn, per program and path. */
export function stepsTable(runs: StartupRun[]): string {
  const order = ["navigation", "scripts served", "script", "start-screen", "keyring", "app", "login painted"];
  const groups = new Map<string, StartupRun[]>();
  for (const run of runs) {
    const key = `${run.rendering}|${run.kind === "bare" ? "bare window" : `Panelora (${run.build})`}`;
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
    "Start-up step by step (median ms from the spawn): the page's navigation, its scripts served, its module running, the start screen's first frame, the keyring's answer (tokens and client ID), the app's first frame, the painted login button.",
    "",
    markdownTable(["path", "program", ...order], rows),
  ].join("\n");
}
