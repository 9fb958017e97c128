// What the startup benchmark measures, and how it is printed.
import type { RenderingPath } from "../lib/program";
import { markdownTable, median } from "../lib/stats";

export interface StartupConfig {
  program: string;
  bare: string;
  paths: RenderingPath[];
  runs: number;
}

export interface StartupRun {
  kind: "panelora" | "bare";
  rendering: RenderingPath;
  pathReported: string;
  /** Spawn to the painted login button. */
  startupMs: number;
  /** Spawn to the start of the page's navigation (the native part of startup). */
  toNavigationMs: number;
  /** PSS of the whole process tree, a few seconds after the button was painted. */
  pssMib: number;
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
  const paths = [...new Set(runs.map((r) => r.rendering))];
  const notes: string[] = [];
  for (const rendering of paths) {
    const of = (kind: StartupRun["kind"]) => runs.filter((r) => r.rendering === rendering && r.kind === kind);
    const bare = of("bare");
    const bareStartup = median(bare.map((r) => r.startupMs));
    const barePss = median(bare.map((r) => r.pssMib));
    for (const kind of ["bare", "panelora"] as const) {
      const list = of(kind);
      if (list.length === 0) continue;
      const startup = median(list.map((r) => r.startupMs));
      const pss = median(list.map((r) => r.pssMib));
      const web = median(list.map((r) => r.pssByRole.web ?? 0));
      const ratio = (value: number, base: number) => (kind === "bare" || base === 0 ? "1" : (value / base).toFixed(2));
      rows.push([
        rendering,
        kind === "bare" ? "bare window" : "Panelora",
        list.length,
        Math.round(startup),
        range(list.map((r) => r.startupMs)),
        Math.round(median(list.map((r) => r.toNavigationMs))),
        pss.toFixed(0),
        range(list.map((r) => r.pssMib)),
        web.toFixed(0),
        median(list.map((r) => r.processes)),
        `${ratio(startup, bareStartup)} / ${ratio(pss, barePss)}`,
      ]);
      notes.push(`- ${rendering}, ${kind === "bare" ? "bare window" : "Panelora"}: ${list[0].pathReported}`);
    }
  }
  const table = markdownTable(
    ["path", "program", "starts", "startup median ms", "range ms", "to navigation ms", "PSS median MiB", "range MiB", "web process PSS MiB", "processes", "× bare (startup / PSS)"],
    rows,
  );
  return [table, "", "Rendering path reported:", ...[...new Set(notes)]].join("\n");
}
