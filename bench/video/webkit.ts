// The video benchmark in the real program: the test build of Panelora (WebKitGTK),
// signed in against the simulator with its H.264 players, nine channels on the wall
// (1400 × 900), chats at a low rate, once per video mode of the wall ("Fit to tile",
// "Source everywhere"). Runs inside scripts/with-session.sh --private-net (run.ts
// starts it there); the page part is videoPage.js, CPU and memory come from /proc.
//
// With a floor (the bare window, bench/startup/bare_window.c), each of the program's
// runs is followed by the least page that does the wall's job (floorPage.js): the
// same players at the same places and renditions, and a chat panel where each tile's
// chat list was, on the same display and rendering path.
//
//   tsx bench/video/webkit.ts --config <json file> --out <json file>
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSimulator, type Simulator } from "../../sim/src/server";
import { CpuSampler, treeMemory } from "../lib/proc";
import { RunningProgram, buildLabel, clearStoredTokens, knowsRenderingOverride, pageScript, reportedPath } from "../lib/program";
import { frameFigures } from "../lib/stats";
import { FLOOR_BUILD, MODE_LABELS, type VideoConfig, type VideoOutput, type VideoResult } from "./results";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SIM_PORT = 17420;
const PANELS = 9;
/** After every player shows video: sizes settle, renditions are asked for and arrive. */
const SETTLE_MS = 15_000;

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface PageResult {
  /** Whether every player showed video before the window (two minutes at most). */
  allPlaying: boolean;
  startedAt: number;
  endedAt: number;
  frames: number[];
  /** The program's tiles also say where their player and chat list were, for the floor page. */
  tiles: Array<VideoResult["tiles"][number] & { player?: Rect | null; chat?: Rect | null }>;
}

/** The floor page's path: the one the program reported (the bare window makes no choice of its own). */
function floorPath(programReported: string): "software" | "hardware" {
  return programReported.startsWith("hardware") ? "hardware" : "software";
}

/**
 * One run of the program (or, with `floorOf`, of the floor page drawing that run's
 * tiles): the page's frames, each tile's figures, the CPU and memory of the tree.
 */
/**
 * With BENCH_SHOTS_DIR set, a picture of the X display just after the measured window,
 * chats still flowing, to look at what was measured (X11 only: Xvfb has a root window
 * to read, weston's headless backend none).
 */
function keepShot(config: VideoConfig, label: string, mode: string, env: Record<string, string>): void {
  const dir = process.env.BENCH_SHOTS_DIR;
  if (!dir || config.display !== "x11") return;
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `video-${config.display}-${label}-${mode}-chat${config.chatRate}.png`);
  try {
    execFileSync("import", ["-window", "root", file], { env: { ...process.env, ...env }, stdio: "ignore", timeout: 20_000 });
  } catch (error) {
    console.error(`no screenshot ${file}: ${String(error)}`);
  }
}

async function measure(
  sim: Simulator,
  config: VideoConfig,
  programPath: string,
  mode: keyof typeof MODE_LABELS,
  work: string,
  floorOf?: { result: VideoResult; tiles: PageResult["tiles"] },
): Promise<{ result: VideoResult; tiles: PageResult["tiles"] }> {
  sim.control.reset({ seed: 1 });
  // Nine tiles at 1400 × 900 are below the players' autoplay minimum: this stands for
  // the user's click on each, which a script in the page cannot make. The players
  // report the frames they paint.
  sim.control.settings({ autoApproveSeconds: 1, deviceCodeInterval: 1, playersStartedByUser: true, countPaintedFrames: true });
  clearStoredTokens();
  const label = floorOf ? FLOOR_BUILD : buildLabel(programPath);
  const scriptFile = path.join(work, `video-${label}-${mode}.js`);
  const common = { sim: sim.url, chatRate: config.chatRate, seconds: config.seconds, settleMs: SETTLE_MS };
  writeFileSync(
    scriptFile,
    floorOf
      ? pageScript(path.join(HERE, "floorPage.js"), {
          ...common,
          tiles: floorOf.tiles
            .filter((t) => t.player)
            .map((t) => ({ login: t.login, quality: t.quality, player: t.player, chat: t.chat ?? null })),
        })
      : pageScript(path.join(HERE, "videoPage.js"), { ...common, panels: PANELS, modeLabel: MODE_LABELS[mode] }),
  );
  const floorRendering = floorOf ? floorPath(floorOf.result.pathReported) : null;
  const program = new RunningProgram({
    program: programPath,
    // The bare window is told its path by a flag, as the program's software path
    // sets GTK and WebKit up; the environment stays as "auto" leaves it.
    // The floor's players answer their embedder by its origin, which a page loaded
    // without an address does not have.
    args: floorRendering
      ? [`--rendering=${floorRendering}`, `--test-eval=${scriptFile}`, "--origin=http://localhost/"]
      : [`--test-eval=${scriptFile}`],
    rendering: "auto",
    knowsOverride: floorOf ? false : knowsRenderingOverride(programPath),
    home: mkdtempSync(path.join(work, "home-")),
  });
  const cpu = new CpuSampler(program.pid);
  cpu.start();
  try {
    const page = await program.evalResult<PageResult>(floorOf ? "BENCH-EVAL" : "PANELORA-EVAL", 600_000);
    const memory = treeMemory(program.pid);
    keepShot(config, label, mode, program.env);
    const windowMs = page.endedAt - page.startedAt;
    const from = page.startedAt;
    const to = page.endedAt;
    const result = {
      display: config.display,
      build: label,
      mode,
      pathReported: floorRendering
        ? `${floorRendering} (bare window --rendering=${floorRendering})`
        : reportedPath(program.output(), program.env),
      seconds: Math.round(windowMs / 100) / 10,
      ...frameFigures(page.frames, windowMs),
      webCpu: cpu.percent("web", from, to),
      uiCpu: cpu.percent("ui", from, to),
      treeCpu: ["web", "ui", "network", "gpu", "other"].reduce((sum, role) => sum + cpu.percent(role, from, to), 0),
      pssMib: memory.pssMib,
      tiles: page.tiles.map(({ player: _player, chat: _chat, ...figures }) => figures),
      allPlaying: page.allPlaying,
      loadAverage: os.loadavg()[0],
    } satisfies VideoResult;
    return { result, tiles: page.tiles };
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
          const run = await measure(sim, config, programPath, mode, work);
          output.results.push(run.result);
          // The floor right after the first build's run, so both meet the most similar load.
          if (config.floor && programPath === config.programs[0]) {
            process.stdout.write(`WebKitGTK floor page, ${MODE_LABELS[mode]}: the same tiles in the bare window...\n`);
            output.results.push((await measure(sim, config, config.floor, mode, work, run)).result);
          }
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
