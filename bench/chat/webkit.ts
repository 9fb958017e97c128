// The chat benchmark in the real program: the test build of Panelora (WebKitGTK),
// signed in against the simulator, nine channels added through the search box, each
// fed by the simulator's chat generator. Runs inside scripts/with-session.sh
// --private-net (bench/chat/run.ts starts it there), where port 17420 is ours: the
// test build points every Twitch host at http://127.0.0.1:17420.
//
//   tsx bench/chat/webkit.ts --config <json file> --out <json file>
//
// Per configuration (rendering path, players or not) it starts the program once and
// measures the rates one after another, lowest first; the page script
// (webkitPage.js) measures frames and rows, this process the CPU of the program's
// processes from /proc.
//
// With a floor (the bare window, bench/startup/bare_window.c) it also runs the least
// page that does the chat's job (floorPage.js) in that window on the same path and
// display, right after the program's runs without players, so both meet the most
// similar load.
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSimulator, type Simulator } from "../../sim/src/server";
import { CpuSampler } from "../lib/proc";
import {
  RunningProgram,
  buildLabel,
  clearStoredTokens,
  knowsRenderingOverride,
  pageScript,
  reportedPath,
  type RenderingPath,
} from "../lib/program";
import { frameFigures } from "../lib/stats";
import { FLOOR_BUILD, PANELS, type BehindList, type EngineOutput, type WebKitConfig, type WebKitResult } from "./results";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SIM_PORT = 17420;
/** After the generator stops, messages still in flight get this long to be drawn. */
const DRAIN_MS = 1500;
/**
 * With chat in step, messages arrive on the page up to the players' latency later
 * (the simulator's drawn players report 1.5 to 3.9 s): the drain waits that much more.
 */
const IN_STEP_DRAIN_MS = 5000;
/** A pause before each window, so one rate's tail does not run into the next. */
const SETTLE_MS = 2000;
/** The simulator approves a sign-in code after this long, and the page polls this often. */
const APPROVE_SECONDS = 1;
/** With a folder for screenshots, one is taken this often. */
const SHOT_EVERY_MS = 10_000;
/** The X damage meter (bench/run.sh builds it from damage_meter.c). */
const DAMAGE_METER = path.join(HERE, "../../build/bench/damage-meter");

/**
 * What changes on the X display: the damage meter's 250 ms sums, read back for any
 * window. Only under X11 (weston's headless backend has no such report).
 */
class DamageMeter {
  private readonly samples: Array<{ at: number; rectangles: number; pixels: number }> = [];
  private readonly child;

  constructor() {
    this.child = spawn(DAMAGE_METER, [], { stdio: ["ignore", "pipe", "inherit"] });
    let rest = "";
    this.child.stdout.setEncoding("utf8").on("data", (chunk: string) => {
      const lines = (rest + chunk).split("\n");
      rest = lines.pop() ?? "";
      for (const line of lines) {
        const [at, rectangles, pixels] = line.split(" ").map(Number);
        if (Number.isFinite(at)) this.samples.push({ at, rectangles, pixels });
      }
    });
  }

  /** Damage rectangles and megapixels per second between two moments. */
  rate(from: number, to: number): { rectangles: number; megapixels: number } {
    const inside = this.samples.filter((s) => s.at > from && s.at <= to);
    const seconds = (to - from) / 1000;
    const sum = (key: "rectangles" | "pixels") => inside.reduce((total, s) => total + s[key], 0);
    return seconds > 0 && inside.length > 0
      ? { rectangles: sum("rectangles") / seconds, megapixels: sum("pixels") / 1e6 / seconds }
      : { rectangles: Number.NaN, megapixels: Number.NaN };
  }

  stop(): void {
    this.child.kill();
  }
}

interface PageWindow {
  rate: number;
  startedAt: number;
  endedAt: number;
  frames: number[];
  received: number;
  /** Copies of messages delivered to a second (or third) session of the page. */
  duplicates: number;
  drawn: number;
  /** At rate 0 only: changes outside the chat lists, and animations running (webkitPage.js). */
  atRest?: { changes: Record<string, number>; animations: string[] };
  /** The program only: lists that drew fewer rows than their channel sent, as they stood after the drain (webkitPage.js). */
  behind?: BehindList[];
}
interface PageResult {
  windows: PageWindow[];
  /** Player frames in the page at the end. */
  players: number;
}

function prepareSimulator(sim: Simulator, players: boolean): void {
  sim.control.reset({ seed: 1 });
  sim.control.settings({ autoApproveSeconds: APPROVE_SECONDS, deviceCodeInterval: 1 });
  // The real program has no request interception: the simulator refuses the player
  // script itself, as an unreachable player host would.
  if (!players) sim.control.fail({ method: "GET", path: "/js/embed/v1.js", status: 503, count: 1_000_000 });
}

/**
 * The floor's path where the program's was "auto": the one the program reported in the
 * same configuration (the bare window makes no choice of its own).
 */
function floorPath(rendering: RenderingPath, programReported: string | undefined): "software" | "hardware" {
  if (rendering !== "auto") return rendering;
  return programReported?.startsWith("hardware") ? "hardware" : "software";
}

async function measure(
  sim: Simulator,
  config: WebKitConfig,
  programPath: string,
  rendering: RenderingPath,
  players: boolean,
  inStep: boolean,
  work: string,
  floor?: { path: "software" | "hardware" },
): Promise<WebKitResult[]> {
  prepareSimulator(sim, players);
  clearStoredTokens();
  const pageConfig = {
    sim: sim.url,
    rates: config.rates,
    seconds: config.seconds,
    drainMs: DRAIN_MS + (inStep ? IN_STEP_DRAIN_MS : 0),
    settleMs: SETTLE_MS + (inStep ? IN_STEP_DRAIN_MS : 0),
    panels: PANELS,
    inStep,
  };
  const label = floor ? FLOOR_BUILD : buildLabel(programPath);
  const script = pageScript(path.join(HERE, floor ? "floorPage.js" : "webkitPage.js"), pageConfig);
  const variant = `${players ? "players" : "no-players"}${inStep ? "-in-step" : ""}`;
  const scriptFile = path.join(work, `page-${label}-${rendering}-${variant}.js`);
  writeFileSync(scriptFile, script);

  // A chat list pauses under a resting pointer (pause on hover), and Xvfb starts with
  // its pointer at the screen's centre, over whatever tile is there: the pointer goes
  // to the top-left corner, over the header, so that every list follows its chat.
  if (config.display === "x11") execFileSync("xdotool", ["mousemove", "0", "0"]);
  const program = new RunningProgram({
    program: programPath,
    // The bare window is told its path by a flag, exactly as the program's software
    // path sets GTK and WebKit up; the environment stays as "auto" leaves it.
    args: floor ? [`--rendering=${floor.path}`, `--test-eval=${scriptFile}`] : [`--test-eval=${scriptFile}`],
    rendering: floor ? "auto" : rendering,
    knowsOverride: floor ? false : knowsRenderingOverride(programPath),
    home: mkdtempSync(path.join(work, "home-")),
  });
  const cpu = new CpuSampler(program.pid);
  cpu.start();
  const damage = config.display === "x11" ? new DamageMeter() : null;
  // Screenshots of the whole display now and then, to see what was measured.
  let shots: NodeJS.Timeout | null = null;
  if (config.shots) {
    mkdirSync(config.shots, { recursive: true });
    let n = 0;
    const name = `${config.display}-${label}-${rendering}-${variant}`;
    shots = setInterval(() => {
      const file = path.join(config.shots!, `${name}-${String(n++).padStart(3, "0")}.png`);
      execFile("import", ["-window", "root", file], () => {});
    }, SHOT_EVERY_MS);
  }
  try {
    const timeoutMs = 240_000 + config.rates.length * (config.seconds * 1000 + pageConfig.drainMs + pageConfig.settleMs + 10_000);
    const page = await program.evalResult<PageResult>(floor ? "BENCH-EVAL" : "PANELORA-EVAL", timeoutMs);
    const pathText = floor
      ? `${floor.path} (bare window --rendering=${floor.path})`
      : reportedPath(program.output(), program.env);
    return page.windows.map((w) => {
      const windowMs = w.endedAt - w.startedAt;
      return {
        engine: "webkit",
        display: config.display,
        build: label,
        rendering,
        pathReported: pathText,
        players,
        inStep,
        playerFrames: page.players,
        rate: w.rate,
        seconds: Math.round(windowMs / 100) / 10,
        received: w.received,
        duplicates: w.duplicates,
        drawn: w.drawn,
        lost: Math.max(0, w.received - w.drawn),
        ...frameFigures(w.frames, windowMs),
        webCpu: cpu.percent("web", w.startedAt, w.endedAt),
        uiCpu: cpu.percent("ui", w.startedAt, w.endedAt),
        ...(w.atRest ? { atRest: w.atRest } : {}),
        ...(w.behind !== undefined && w.behind.length > 0 ? { behind: w.behind } : {}),
        damage: damage?.rate(w.startedAt, w.endedAt) ?? null,
        loadAverage: os.loadavg()[0],
      } satisfies WebKitResult;
    });
  } finally {
    if (shots) clearInterval(shots);
    cpu.stop();
    damage?.stop();
    await program.stop();
  }
}

async function main(): Promise<void> {
  const argv = process.argv.slice(2);
  const configFile = argv[argv.indexOf("--config") + 1];
  const outFile = argv[argv.indexOf("--out") + 1];
  if (!argv.includes("--config") || !argv.includes("--out")) throw new Error("usage: webkit.ts --config FILE --out FILE");
  const config = JSON.parse(readFileSync(configFile, "utf8")) as WebKitConfig;
  const sim = await startSimulator({ port: SIM_PORT, seed: 1, players: "canvas" });
  const work = mkdtempSync(path.join(process.env.PANELORA_SESSION_DIR ?? os.tmpdir(), "chat-webkit-"));
  const output: EngineOutput<WebKitResult> = { results: [], failures: [] };
  try {
    for (const rendering of config.paths) {
      for (const players of config.players) {
        // Builds (and chat in step off and on) measured side by side come right after
        // one another, so that they meet the most similar load.
        for (const programPath of config.programs) {
          for (const inStep of config.inStep) {
            // Without players no tile has a latency, so in step holds nothing: the same run again.
            if (inStep && !players) continue;
            const what = `WebKitGTK ${buildLabel(programPath)}, ${rendering} path, ${players ? "with" : "without"} players${inStep ? ", chat in step" : ""}`;
            process.stdout.write(`${what}: rates ${config.rates.join(", ")} for ${config.seconds} s each...\n`);
            // One configuration that fails (a sign-in that never completes, a crash) is
            // reported, and the others still run.
            try {
              output.results.push(...(await measure(sim, config, programPath, rendering, players, inStep, work)));
            } catch (error) {
              const message = error instanceof Error ? error.message : String(error);
              process.stderr.write(`${what} failed: ${message}\n`);
              output.failures.push(`${what}: ${message.split("\n")[0]}`);
            }
            writeFileSync(outFile, JSON.stringify(output));
          }
        }
        if (config.floor && !players) {
          const reported = output.results.findLast((r) => r.rendering === rendering && r.build !== FLOOR_BUILD)?.pathReported;
          const floor = { path: floorPath(rendering, reported) };
          const what = `WebKitGTK floor page, ${floor.path} path`;
          process.stdout.write(`${what}: rates ${config.rates.join(", ")} for ${config.seconds} s each...\n`);
          try {
            output.results.push(...(await measure(sim, config, config.floor!, rendering, false, false, work, floor)));
          } catch (error) {
            const message = error instanceof Error ? error.message : String(error);
            process.stderr.write(`${what} failed: ${message}\n`);
            output.failures.push(`${what}: ${message.split("\n")[0]}`);
          }
          writeFileSync(outFile, JSON.stringify(output));
        }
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
