// What every benchmark's runner shares: its flags' lists, the displays' names, and
// the dated reading that --write appends to the benchmark's ARCHIVE.md (its RESULTS.md
// keeps the current figures and how to repeat them, written by hand from a reading).
import { appendFileSync } from "node:fs";
import path from "node:path";
import { ROOT } from "./session";
import { loadLine, stamp } from "./stats";

/** Where the WebKitGTK runs draw: Xvfb, or weston's headless backend (pixman). */
export type Display = "x11" | "wayland";
export const DISPLAYS: Display[] = ["x11", "wayland"];
export const DISPLAY_NAMES: Record<Display, string> = { x11: "X11 (Xvfb)", wayland: "Wayland (weston, headless backend)" };

/** A flag's comma-separated value, each item one of `allowed`. */
export function list<T extends string>(value: string | undefined, allowed: readonly T[], flag: string): T[] {
  const items = (value ?? "").split(",").filter((item) => item !== "");
  if (items.length === 0 || items.some((item) => !allowed.includes(item as T))) {
    throw new Error(`${flag} takes a comma-separated list of ${allowed.join(", ")}`);
  }
  return items as T[];
}

/** `--program BUILD[,BUILD]`: the builds measured side by side, as absolute paths. */
export function programList(value: string): string[] {
  return value.split(",").map((p) => path.resolve(p));
}

/** How the run was started: bench/run.sh says (make bench, or a quick run with its options). */
export function benchCommand(bench: string): string {
  return process.env.BENCH_COMMAND ?? `tsx bench/${bench}/run.ts ${process.argv.slice(2).join(" ")}`.trim();
}

/** The report's sections with a last one naming every configuration that failed. */
export function withFailures(sections: string[], failures: string[]): string {
  return [...sections, ...(failures.length > 0 ? [["Failed:", ...failures.map((f) => `- ${f}`)].join("\n")] : [])].join("\n\n");
}

/** Appends a dated reading to bench/<bench>/ARCHIVE.md. */
export function appendReading(
  bench: string,
  reading: { command: string; what: string; loadBefore: string; report: string },
): void {
  const header = [
    "",
    `## ${stamp()}`,
    "",
    `Command: \`${reading.command}\`; ${reading.what}.`,
    `Machine: ${reading.loadBefore} at the start; ${loadLine()} at the end.`,
    "",
    "",
  ].join("\n");
  appendFileSync(path.join(ROOT, "bench", bench, "ARCHIVE.md"), header + reading.report + "\n");
}
