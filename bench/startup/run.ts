// Startup and memory: the real program against a bare GTK 4 + WebKitGTK 6.0 window
// (bare_window.c), on each rendering path, several starts each, medians. The starts
// run in a session and network namespace of their own (measure.ts); this part prints
// the table and, with --write, appends it to bench/startup/ARCHIVE.md.
//
//   tsx bench/startup/run.ts [--path software,hardware] [--runs 5] [--program BUILD[,BUILD]] [--signed-out-only] [--write]
//
// Besides the login screen, each build whose page marks it is timed to a restored
// wall's first tile with a stored sign-in (the simulator on its port); --signed-out-only
// leaves that out.
//
// bench/run.sh builds the program and the bare window first; use that (or `make bench`).
import path from "node:path";
import type { RenderingPath } from "../lib/program";
import { appendReading, benchCommand, list, programList, withFailures } from "../lib/report";
import { ROOT, runInSession } from "../lib/session";
import { machineLine } from "../lib/stats";
import { bundleFiles, bundleTable } from "./bundle";
import { restoredTable, startupTable, stepsTable, type StartupConfig, type StartupOutput } from "./results";

// No "auto": the bare window makes no choice of its own, so it could not be on the same
// path as the program.
const PATHS: RenderingPath[] = ["software", "hardware"];

function parseArgs(argv: string[]): {
  programs: string[];
  paths: RenderingPath[];
  runs: number;
  write: boolean;
  signedIn: boolean;
} {
  const options = {
    programs: [path.join(ROOT, "build/test/panelora")],
    paths: ["software", "hardware"] as RenderingPath[],
    runs: 5,
    write: false,
    signedIn: true,
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    if (flag === "--path") {
      options.paths = list(argv[++i], PATHS, flag);
    } else if (flag === "--runs") {
      options.runs = Number(argv[++i]);
      if (!Number.isInteger(options.runs) || options.runs < 1) throw new Error("--runs takes a whole number of at least 1");
    } else if (flag === "--program") {
      options.programs = programList(argv[++i] ?? "");
    } else if (flag === "--signed-out-only") {
      options.signedIn = false;
    } else if (flag === "--write") {
      options.write = true;
    } else {
      throw new Error(`Unknown argument ${flag}`);
    }
  }
  return options;
}

async function main(): Promise<void> {
  const options = parseArgs(process.argv.slice(2));
  const command = benchCommand("startup");
  const loadBefore = machineLine();
  const config: StartupConfig = {
    programs: options.programs,
    bare: path.join(ROOT, "build/bench/bare-window"),
    paths: options.paths,
    runs: options.runs,
    signedIn: options.signedIn,
  };
  const output = await runInSession<StartupOutput>("bench/startup/measure.ts", config);
  const parts = [startupTable(output.runs), restoredTable(output.runs), stepsTable(output.runs)].filter((part) => part !== "");
  // What each build's page weighs: the first load, and what arrives on first use.
  for (const program of options.programs) {
    parts.push(bundleTable(path.relative(ROOT, program), bundleFiles(path.join(path.dirname(program), "page"))));
  }
  const report = withFailures(parts, output.failures);
  process.stdout.write(`\n${report}\n`);
  if (options.write) {
    const what = `${options.runs} starts of each program per path (after one to warm up), alternating`;
    appendReading("startup", { command, what, loadBefore, report });
  }
  if (output.failures.length > 0) process.exitCode = 1;
}

main().catch((error) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
