// The chat benchmark: nine busy chats, measured in the real program (WebKitGTK, the
// main figure) and in headless Chromium (the second). Each engine runs in a session
// and network namespace of its own (webkit.ts, chromium.ts); this part chooses what
// to run, prints the tables and, with --write, appends them to bench/chat/ARCHIVE.md.
//
//   tsx bench/chat/run.ts [--engine webkit,chromium] [--display x11,wayland] [--floor yes|no]
//                         [--path software,hardware]
//                         [--players yes,no] [--in-step no,yes] [--rates 5,20,60,100] [--seconds 20]
//                         [--program BUILD[,BUILD]] [--shots DIR] [--write]
//
// bench/run.sh builds what it needs first; use that (or `make bench`).
import path from "node:path";
import type { RenderingPath } from "../lib/program";
import {
  DISPLAYS,
  DISPLAY_NAMES,
  appendReading,
  benchCommand,
  list,
  programList,
  withFailures,
  type Display,
} from "../lib/report";
import { ROOT, runInSession } from "../lib/session";
import { loadLine, machineLine } from "../lib/stats";
import {
  chromiumTable,
  floorRatioTable,
  webkitTable,
  type ChromiumResult,
  type EngineOutput,
  type WebKitResult,
} from "./results";

const ENGINES = ["webkit", "chromium"] as const;
type Engine = (typeof ENGINES)[number];
const PATHS: RenderingPath[] = ["software", "hardware", "auto"];
const PROGRAM = path.join(ROOT, "build/test/panelora");
/** The bare window (bench/run.sh builds it), where the floor page runs. */
const BARE_WINDOW = path.join(ROOT, "build/bench/bare-window");

interface Options {
  /** Builds of the program (WebKitGTK), measured side by side. */
  programs: string[];
  engines: Engine[];
  /** Displays for the WebKitGTK runs. */
  displays: Display[];
  /** Whether the floor page runs beside the program (WebKitGTK, without players). */
  floor: boolean;
  paths: RenderingPath[];
  players: boolean[];
  /** WebKitGTK: chat in step off, on, or both side by side (on runs only with players). */
  inStep: boolean[];
  rates: number[];
  seconds: number;
  shots?: string;
  write: boolean;
}

function parseArgs(argv: string[]): Options {
  const options: Options = {
    programs: [PROGRAM],
    engines: [...ENGINES],
    displays: [...DISPLAYS],
    floor: true,
    paths: ["software", "hardware"],
    players: [true, false],
    inStep: [false],
    rates: [5, 20, 60, 100],
    seconds: 20,
    write: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = () => {
      const next = argv[++i];
      if (next === undefined) throw new Error(`${flag} needs a value`);
      return next;
    };
    if (flag === "--engine") options.engines = list(value(), ENGINES, flag);
    else if (flag === "--display") options.displays = list(value(), DISPLAYS, flag);
    else if (flag === "--floor") options.floor = list(value(), ["yes", "no"] as const, flag)[0] === "yes";
    else if (flag === "--path") options.paths = list(value(), PATHS, flag);
    else if (flag === "--players") options.players = list(value(), ["yes", "no"] as const, flag).map((p) => p === "yes");
    else if (flag === "--in-step") options.inStep = list(value(), ["yes", "no"] as const, flag).map((p) => p === "yes");
    else if (flag === "--rates") options.rates = value().split(",").map(Number);
    else if (flag === "--seconds") options.seconds = Number(value());
    else if (flag === "--shots") options.shots = path.resolve(value());
    else if (flag === "--program") options.programs = programList(value());
    else if (flag === "--write") options.write = true;
    else throw new Error(`Unknown argument ${flag}`);
  }
  // Rate 0 is a window without messages: what the page costs when nothing arrives.
  if (options.rates.some((r) => !(r >= 0)) || !(options.seconds > 0))
    throw new Error("Rates must be numbers of at least 0, seconds a positive number");
  return options;
}

async function main(): Promise<void> {
  const options = parseArgs(process.argv.slice(2));
  const command = benchCommand("chat");
  const loadBefore = machineLine();
  const sections: string[] = [];
  const failures: string[] = [];

  for (const display of options.engines.includes("webkit") ? options.displays : []) {
    const load = loadLine();
    const output = await runInSession<EngineOutput<WebKitResult>>(
      "bench/chat/webkit.ts",
      {
        display,
        programs: options.programs,
        floor: options.floor ? BARE_WINDOW : undefined,
        rates: options.rates,
        seconds: options.seconds,
        paths: options.paths,
        players: options.players,
        inStep: options.inStep,
        shots: options.shots,
      },
      display === "wayland" ? ["--wayland"] : [],
    );
    failures.push(...output.failures.map((f) => `${DISPLAY_NAMES[display]}: ${f}`));
    if (output.results.length > 0) {
      const ratios = floorRatioTable(output.results);
      sections.push(
        [
          `### WebKitGTK on ${DISPLAY_NAMES[display]}: the real program (test build, 1400 × 900)${options.floor ? " and the floor page" : ""}`,
          "",
          `At the start: ${load}; at the end: ${loadLine()}.`,
          "",
          webkitTable(output.results),
          ...(ratios ? ["", `Against the floor page (${DISPLAY_NAMES[display]}, without players):`, "", ratios] : []),
        ].join("\n"),
      );
    }
  }
  if (options.engines.includes("chromium")) {
    const load = loadLine();
    const output = await runInSession<EngineOutput<ChromiumResult>>(
      "bench/chat/chromium.ts",
      { rates: options.rates, seconds: options.seconds, players: options.players },
      ["--no-keyring"],
    );
    failures.push(...output.failures);
    if (output.results.length > 0) {
      sections.push(
        [
          "### Chromium: the page in headless Chromium (1400 × 900)",
          "",
          `At the start: ${load}.`,
          "",
          chromiumTable(output.results),
        ].join("\n"),
      );
    }
  }
  const report = withFailures(sections, failures);
  process.stdout.write(`\n${report}\n`);
  if (options.write) {
    const what = `${options.seconds} s per rate, nine channels, feeder: the simulator's chat generator`;
    appendReading("chat", { command, what, loadBefore, report });
  }
  if (failures.length > 0) process.exitCode = 1;
}

main().catch((error) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
