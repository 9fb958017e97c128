// The video benchmark: nine tiles of the simulator's H.264 players in the real program
// (1400 × 900, chats at a low rate), for each of the wall's video modes, on the
// rendering path the machine chooses, under Xvfb and under weston's headless backend.
// Prints a table per display and, with --write, appends them to bench/video/ARCHIVE.md.
//
//   tsx bench/video/run.ts [--display x11,wayland] [--modes fit,source] [--chat-rate 5]
//                          [--seconds 20] [--floor yes|no] [--program BUILD[,BUILD]] [--write]
//
// bench/run.sh builds what it needs first; use that (or `make bench`).
import path from "node:path";
import { DISPLAYS, DISPLAY_NAMES, appendReading, benchCommand, list, programList, withFailures } from "../lib/report";
import { ROOT, runInSession } from "../lib/session";
import { loadLine, machineLine } from "../lib/stats";
import { MODE_LABELS, floorRatioTable, videoTable, type VideoMode, type VideoOutput } from "./results";

const MODES = Object.keys(MODE_LABELS) as VideoMode[];

function parseArgs(argv: string[]) {
  const options = {
    programs: [path.join(ROOT, "build/test/panelora")],
    displays: [...DISPLAYS],
    modes: [...MODES],
    chatRate: 5,
    seconds: 20,
    floor: true,
    write: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = () => {
      const next = argv[++i];
      if (next === undefined) throw new Error(`${flag} needs a value`);
      return next;
    };
    if (flag === "--display") options.displays = list(value(), DISPLAYS, flag);
    else if (flag === "--modes") options.modes = list(value(), MODES, flag);
    else if (flag === "--chat-rate") options.chatRate = Number(value());
    else if (flag === "--seconds") options.seconds = Number(value());
    else if (flag === "--floor") options.floor = list(value(), ["yes", "no"] as const, flag)[0] === "yes";
    else if (flag === "--program") options.programs = programList(value());
    else if (flag === "--write") options.write = true;
    else throw new Error(`Unknown argument ${flag}`);
  }
  if (!(options.chatRate >= 0) || !(options.seconds > 0)) throw new Error("The chat rate must be at least 0, seconds positive");
  return options;
}

function floorLines(table: string | null, display: string): string[] {
  return table ? ["", `Against the floor page (${display}):`, "", table] : [];
}

async function main(): Promise<void> {
  const options = parseArgs(process.argv.slice(2));
  const command = benchCommand("video");
  const loadBefore = machineLine();
  const sections: string[] = [];
  const failures: string[] = [];
  for (const display of options.displays) {
    const load = loadLine();
    const output = await runInSession<VideoOutput>(
      "bench/video/webkit.ts",
      {
        display,
        programs: options.programs,
        modes: options.modes,
        chatRate: options.chatRate,
        seconds: options.seconds,
        floor: options.floor ? path.join(ROOT, "build/bench/bare-window") : undefined,
      },
      display === "wayland" ? ["--wayland"] : [],
    );
    failures.push(...output.failures.map((f) => `${DISPLAY_NAMES[display]}: ${f}`));
    if (output.results.length > 0) {
      sections.push(
        [
          `### ${DISPLAY_NAMES[display]}: nine video tiles (1400 × 900), chats at 9 × ${options.chatRate}`,
          "",
          `At the start: ${load}; at the end: ${loadLine()}.`,
          "",
          videoTable(output.results),
          ...floorLines(floorRatioTable(output.results), DISPLAY_NAMES[display]),
        ].join("\n"),
      );
    }
  }
  const report = withFailures(sections, failures);
  process.stdout.write(`\n${report}\n`);
  if (options.write) {
    const what = `${options.seconds} s per mode, after every player shows video and 15 s more`;
    appendReading("video", { command, what, loadBefore, report });
  }
  if (failures.length > 0) process.exitCode = 1;
}

main().catch((error) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
