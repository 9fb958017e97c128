// Startup and memory, measured inside scripts/with-session.sh --private-net (bench/
// startup/run.ts starts it there): the real program and the bare window, each started
// several times on each rendering path, alternating so that a change in the machine's
// load falls on both.
//
//   tsx bench/startup/measure.ts --config <json file> --out <json file>
//
// Startup: from just before the process is spawned to the moment two animation frames
// have passed after the "Login with Twitch" button exists, as the page reports it (its
// wall clock is this process's). Memory: the PSS of the whole process tree (the program,
// bwrap, WebKit's web and network processes, the D-Bus proxy) a few seconds later.
// Signed in (config.signedIn): a start that signs in against the simulator and leaves
// a wall, then starts that restore it, timed to the first tile's frame.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startSimulator, type Simulator } from "../../sim/src/server";
import { treeMemory } from "../lib/proc";
import { RunningProgram, buildLabel, clearStoredTokens, knowsRenderingOverride, pageScript, reportedPath } from "../lib/program";
import type { StartupConfig, StartupOutput, StartupRun } from "./results";

const HERE = path.dirname(fileURLToPath(import.meta.url));
/** Memory is read this long after the button was painted, once start-up work has settled. */
const SETTLE_MS = 3000;
const TIMEOUT_MS = 90_000;
/** The port the test build's hosts point at (the demo preset). */
const SIM_PORT = 17420;
/** Tiles on the wall a signed-in start restores. */
const RESTORED_TILES = 1;
/** The native steps line comes before the page has loaded; this is only a bound. */
const NATIVE_STEPS_MS = 5000;

interface Painted {
  navigationAt: number;
  paintedAt: number;
  visible: boolean;
  marks?: Record<string, number>;
  scriptsServedAt?: number | null;
}

/**
 * The native steps (test builds of the program print "PANELORA-STARTUP {json}", the
 * bare window "BENCH-STARTUP {json}"), ms since the epoch; none from a build without them.
 */
async function nativeSteps(program: RunningProgram, prefix: string): Promise<Record<string, number>> {
  try {
    return await program.evalResult<Record<string, number>>(prefix, NATIVE_STEPS_MS);
  } catch {
    return {};
  }
}

/** The steps in ms from the spawn: the native ones, then those the page marked. */
function stepsOf(painted: Painted, native: Record<string, number>, spawnedAt: number): Record<string, number> {
  const steps: Record<string, number> = {};
  for (const [name, at] of Object.entries(native)) steps[name] = at - spawnedAt;
  steps.navigation = painted.navigationAt - spawnedAt;
  if (painted.scriptsServedAt) steps["scripts served"] = painted.scriptsServedAt - spawnedAt;
  for (const [name, at] of Object.entries(painted.marks ?? {})) steps[name] = at - spawnedAt;
  if (!painted.marks?.["first-tile"]) steps["login painted"] = painted.paintedAt - spawnedAt;
  return steps;
}

/** Whether a build's page marks the first tile (older builds do not: no signed-in starts for them). */
function marksFirstTile(programPath: string): boolean {
  const assets = path.join(path.dirname(programPath), "page", "assets");
  if (!existsSync(assets)) return false;
  return readdirSync(assets).some((f) => f.endsWith(".js") && readFileSync(path.join(assets, f), "utf8").includes("first-tile"));
}

/** One start of a program: the bare window (`bare`) or a build of Panelora (its path). */
async function startOnce(
  config: StartupConfig,
  programPath: string,
  rendering: StartupRun["rendering"],
  home: string,
  script: string,
  signedIn = false,
): Promise<StartupRun> {
  if (!signedIn) clearStoredTokens();
  const isBare = programPath === config.bare;
  const kind = isBare ? "bare" : "panelora";
  const program = new RunningProgram({
    program: programPath,
    args: [`--test-eval=${script}`, ...(isBare ? [`--rendering=${rendering}`] : [])],
    rendering,
    knowsOverride: isBare ? false : knowsRenderingOverride(programPath),
    home,
  });
  try {
    const painted = await program.evalResult<Painted>(isBare ? "BENCH-EVAL" : "PANELORA-EVAL", TIMEOUT_MS);
    if (!painted.visible) throw new Error(`${kind}: the ${signedIn ? "first tile" : "login button"} has no size`);
    const native = await nativeSteps(program, isBare ? "BENCH-STARTUP" : "PANELORA-STARTUP");
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const memory = treeMemory(program.pid);
    return {
      kind,
      build: isBare ? "bare" : buildLabel(programPath),
      rendering,
      signedIn,
      pathReported: isBare
        ? rendering === "software"
          ? "software (--rendering=software)"
          : "hardware (default start)"
        : reportedPath(program.output(), program.env),
      startupMs: painted.paintedAt - program.spawnedAt,
      toNavigationMs: painted.navigationAt - program.spawnedAt,
      steps: stepsOf(painted, native, program.spawnedAt),
      pssMib: memory.pssMib,
      ussMib: memory.ussMib,
      pssByRole: memory.pssByRole,
      processes: memory.processes,
    };
  } finally {
    await program.stop();
  }
}

/** Signs in against the simulator and leaves a wall for the signed-in starts to restore. */
async function prepareSignedIn(
  sim: Simulator,
  programPath: string,
  rendering: StartupRun["rendering"],
  home: string,
  work: string,
) {
  sim.control.reset({ seed: 1 });
  sim.control.settings({ autoApproveSeconds: 1, deviceCodeInterval: 1 });
  clearStoredTokens();
  const script = path.join(work, "sign-in.js");
  writeFileSync(script, pageScript(path.join(HERE, "signIn.js"), { sim: sim.url, tiles: RESTORED_TILES }));
  const program = new RunningProgram({
    program: programPath,
    args: [`--test-eval=${script}`],
    rendering,
    knowsOverride: knowsRenderingOverride(programPath),
    home,
  });
  try {
    await program.evalResult("PANELORA-EVAL", TIMEOUT_MS);
  } finally {
    await program.stop();
  }
}

async function main(): Promise<void> {
  const argv = process.argv.slice(2);
  if (!argv.includes("--config") || !argv.includes("--out")) throw new Error("usage: measure.ts --config FILE --out FILE");
  const config = JSON.parse(readFileSync(argv[argv.indexOf("--config") + 1], "utf8")) as StartupConfig;
  const outFile = argv[argv.indexOf("--out") + 1];
  const work = mkdtempSync(path.join(process.env.PANELORA_SESSION_DIR ?? os.tmpdir(), "startup-"));
  const script = path.join(work, "painted.js");
  writeFileSync(script, pageScript(path.join(HERE, "painted.js")));
  const restoredScript = path.join(work, "restored.js");
  writeFileSync(restoredScript, pageScript(path.join(HERE, "restored.js")));
  const output: StartupOutput = { runs: [], failures: [] };
  const signedInPrograms = config.signedIn ? config.programs.filter(marksFirstTile) : [];
  const sim = signedInPrograms.length > 0 ? await startSimulator({ port: SIM_PORT, seed: 1 }) : null;
  try {
    const programs = [config.bare, ...config.programs];
    for (const rendering of config.paths) {
      // Each program keeps its own HOME for all its starts on a path: every start
      // after the first finds its caches, as a user's does.
      const homes = new Map(programs.map((p) => [p, mkdtempSync(path.join(work, "home-"))]));
      process.stdout.write(`Startup, ${rendering} path: ${config.runs} starts of each program after one to warm up...\n`);
      for (let i = 0; i <= config.runs; i++) {
        // A different program goes first each round.
        const order = programs.map((_, k) => programs[(k + i) % programs.length]);
        for (const programPath of order) {
          const what = `${programPath === config.bare ? "bare window" : buildLabel(programPath)}, ${rendering} path`;
          try {
            const run = await startOnce(config, programPath, rendering, homes.get(programPath)!, script);
            if (i > 0) output.runs.push(run);
          } catch (error) {
            const message = error instanceof Error ? error.message : String(error);
            process.stderr.write(`${what} failed: ${message}\n`);
            output.failures.push(`${what}: ${message.split("\n")[0]}`);
          }
        }
      }
      // A returning user: the same starts, each restoring the wall the first one left.
      for (const programPath of signedInPrograms) {
        const what = `${buildLabel(programPath)}, ${rendering} path, signed in`;
        process.stdout.write(`Startup, ${what}: sign-in, then ${config.runs} starts after one to warm up...\n`);
        const home = mkdtempSync(path.join(work, "home-"));
        try {
          await prepareSignedIn(sim!, programPath, rendering, home, work);
          for (let i = 0; i <= config.runs; i++) {
            const run = await startOnce(config, programPath, rendering, home, restoredScript, true);
            if (i > 0) output.runs.push(run);
          }
        } catch (error) {
          const message = error instanceof Error ? error.message : String(error);
          process.stderr.write(`${what} failed: ${message}\n`);
          output.failures.push(`${what}: ${message.split("\n")[0]}`);
        }
      }
      writeFileSync(outFile, JSON.stringify(output));
    }
  } finally {
    await sim?.close();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
