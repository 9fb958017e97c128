// The video benchmark in the real program: the test build of Panelora (WebKitGTK),
// signed in against the simulator with its H.264 players, nine channels on the wall
// (1400 × 900), chats at a low rate, once per video mode of the wall ("Fit to tile",
// "Source everywhere"). Runs inside scripts/with-session.sh --private-net (run.ts
// starts it there); the page part is videoPage.js, CPU and memory come from /proc.
//
//   tsx bench/video/webkit.ts --config <json file> --out <json file>
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSimulator, type Simulator } from "../../sim/src/server";
import { CpuSampler, treeMemory } from "../lib/proc";
import { RunningProgram, buildLabel, clearStoredTokens, knowsRenderingOverride, pageScript, reportedPath } from "../lib/program";
import { frameFigures } from "../lib/stats";
import { MODE_LABELS, type VideoConfig, type VideoOutput, type VideoResult } from "./results";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SIM_PORT = 17420;
const PANELS = 9;
/** After every player shows video: sizes settle, renditions are asked for and arrive. */
const SETTLE_MS = 15_000;

interface PageResult {
  /** Whether every player showed video before the window (two minutes at most). */
  allPlaying: boolean;
  startedAt: number;
  endedAt: number;
  frames: number[];
  tiles: VideoResult["tiles"];
}

async function measure(sim: Simulator, config: VideoConfig, programPath: string, mode: keyof typeof MODE_LABELS, work: string) {
  sim.control.reset({ seed: 1 });
  // Nine tiles at 1400 × 900 are below the players' autoplay minimum: this stands for
  // the user's click on each, which a script in the page cannot make.
  sim.control.settings({ autoApproveSeconds: 1, deviceCodeInterval: 1, playersStartedByUser: true });
  clearStoredTokens();
  const label = buildLabel(programPath);
  const scriptFile = path.join(work, `video-${label}-${mode}.js`);
  writeFileSync(
    scriptFile,
    pageScript(path.join(HERE, "videoPage.js"), {
      sim: sim.url,
      panels: PANELS,
      modeLabel: MODE_LABELS[mode],
      chatRate: config.chatRate,
      seconds: config.seconds,
      settleMs: SETTLE_MS,
    }),
  );
  const program = new RunningProgram({
    program: programPath,
    args: [`--test-eval=${scriptFile}`],
    rendering: "auto",
    knowsOverride: knowsRenderingOverride(programPath),
    home: mkdtempSync(path.join(work, "home-")),
  });
  const cpu = new CpuSampler(program.pid);
  cpu.start();
  try {
    const page = await program.evalResult<PageResult>("PANELORA-EVAL", 600_000);
    const memory = treeMemory(program.pid);
    const windowMs = page.endedAt - page.startedAt;
    const from = page.startedAt;
    const to = page.endedAt;
    return {
      display: config.display,
      build: label,
      mode,
      pathReported: reportedPath(program.output(), program.env),
      seconds: Math.round(windowMs / 100) / 10,
      ...frameFigures(page.frames, windowMs),
      webCpu: cpu.percent("web", from, to),
      uiCpu: cpu.percent("ui", from, to),
      treeCpu: ["web", "ui", "network", "gpu", "other"].reduce((sum, role) => sum + cpu.percent(role, from, to), 0),
      pssMib: memory.pssMib,
      tiles: page.tiles,
      allPlaying: page.allPlaying,
      loadAverage: os.loadavg()[0],
    } satisfies VideoResult;
  } finally {
    cpu.stop();
    await program.stop();
  }
}

async function main(): Promise<void> {
  const argv = process.argv.slice(2);
  if (!argv.includes("--config") || !argv.includes("--out")) throw new Error("usage: webkit.ts --config FILE --out FILE");
  const config = JSON.parse(readFileSync(argv[argv.indexOf("--config") + 1], "utf8")) as VideoConfig;
  const outFile = argv[argv.indexOf("--out") + 1];
  const sim = await startSimulator({ port: SIM_PORT, seed: 1, players: "video" });
  const work = mkdtempSync(path.join(process.env.PANELORA_SESSION_DIR ?? os.tmpdir(), "video-webkit-"));
  const output: VideoOutput = { results: [], failures: [] };
  try {
    for (const mode of config.modes) {
      // Builds measured side by side come right after one another.
      for (const programPath of config.programs) {
        const what = `${buildLabel(programPath)}, ${MODE_LABELS[mode]}`;
        process.stdout.write(`WebKitGTK ${what}: nine video tiles, chats at 9 × ${config.chatRate}, ${config.seconds} s...\n`);
        try {
          output.results.push(await measure(sim, config, programPath, mode, work));
        } catch (error) {
          const message = error instanceof Error ? error.message : String(error);
          process.stderr.write(`${what} failed: ${message}\n`);
          output.failures.push(`${what}: ${message.split("\n")[0]}`);
        }
        writeFileSync(outFile, JSON.stringify(output));
      }
    }
  } finally {
    await sim.close();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
