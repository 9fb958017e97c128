// Starting a WebKitGTK program for a benchmark (the real program or the bare window),
// on a chosen rendering path, the script it runs in its page, and reading what it prints.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

/** The helpers every page script gets in front of it, the same file the app tests' harness uses. */
const PAGE_HELPERS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../tests/harness/page.js");

/**
 * The text for --test-eval: `const params = <params>;`, the page helpers, then the
 * script in `file` (the body of an async function, as tests/harness/page.js describes).
 */
export function pageScript(file: string, params: unknown = {}): string {
  return `const params = ${JSON.stringify(params)};\n${readFileSync(PAGE_HELPERS, "utf8")}\n${readFileSync(file, "utf8")}`;
}

export type RenderingPath = "software" | "hardware" | "auto";

/** Variables that choose a rendering path; a run starts with none of them inherited. */
const PATH_VARIABLES = ["PANELORA_RENDERING", "WEBKIT_DISABLE_COMPOSITING_MODE", "GSK_RENDERER"];

/**
 * The environment for a rendering path. A program that reads PANELORA_RENDERING is
 * told through it; one that does not gets the two switches that make GTK draw with
 * cairo and WebKit without accelerated compositing. "auto" leaves the choice to the
 * program (GTK's and WebKit's defaults when it makes none).
 */
export function renderingEnv(rendering: RenderingPath, knowsOverride: boolean): Record<string, string> {
  if (rendering === "auto") return {};
  if (knowsOverride) return { PANELORA_RENDERING: rendering };
  return rendering === "software" ? { WEBKIT_DISABLE_COMPOSITING_MODE: "1", GSK_RENDERER: "cairo" } : {};
}

/** Whether a built program reads PANELORA_RENDERING (its name is in the binary). */
export function knowsRenderingOverride(program: string): boolean {
  try {
    return readFileSync(program).includes("PANELORA_RENDERING");
  } catch {
    return false;
  }
}

/**
 * The path a run took: the program's own "Rendering path: ..." line when it prints
 * one, otherwise what the environment asked for.
 */
export function reportedPath(output: string, env: Record<string, string>): string {
  // The reason may hold parentheses of its own ("llvmpipe (LLVM 15.0.6, 256 bits)").
  const line = /Rendering path: (software|hardware) \((.*)\)[ \t]*$/m.exec(output);
  if (line) return `${line[1]} (${line[2]})`;
  if (env.WEBKIT_DISABLE_COMPOSITING_MODE === "1" && env.GSK_RENDERER === "cairo") {
    return "software (WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo; no path line)";
  }
  if (env.PANELORA_RENDERING) return `${env.PANELORA_RENDERING} (PANELORA_RENDERING; no path line)`;
  return "hardware (default start: GL; no path line)";
}

export interface RunOptions {
  program: string;
  args: string[];
  rendering: RenderingPath;
  knowsOverride: boolean;
  /** A folder for this run's HOME and XDG folders, so caches never carry over between kinds of run. */
  home: string;
  /** More environment for this run only. */
  env?: Record<string, string>;
}

/** One running program, its output kept in memory. */
export class RunningProgram {
  readonly process: ChildProcess;
  readonly env: Record<string, string>;
  /** Wall-clock time just before the process was spawned, in ms since the epoch. */
  readonly spawnedAt: number;
  private out = "";
  private err = "";
  private exited = false;

  constructor(options: RunOptions) {
    const base: Record<string, string> = {};
    for (const [key, value] of Object.entries(process.env)) {
      if (value !== undefined && !PATH_VARIABLES.includes(key)) base[key] = value;
    }
    this.env = renderingEnv(options.rendering, options.knowsOverride);
    const home = options.home;
    for (const dir of [".local/share", ".config", ".cache"]) mkdirSync(path.join(home, dir), { recursive: true });
    const env = {
      ...base,
      ...options.env,
      ...this.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, ".local/share"),
      XDG_CONFIG_HOME: path.join(home, ".config"),
      XDG_CACHE_HOME: path.join(home, ".cache"),
    };
    this.spawnedAt = Date.now();
    this.process = spawn(options.program, options.args, { env, stdio: ["ignore", "pipe", "pipe"] });
    this.process.stdout!.setEncoding("utf8").on("data", (chunk: string) => (this.out += chunk));
    this.process.stderr!.setEncoding("utf8").on("data", (chunk: string) => (this.err += chunk));
    this.process.on("exit", () => (this.exited = true));
  }

  get pid(): number {
    return this.process.pid!;
  }

  output(): string {
    return this.out + this.err;
  }

  /** The JSON of the first "<prefix> <json>" line on standard output; fails on an error line, an early exit or the timeout. */
  async evalResult<T>(prefix: string, timeoutMs: number): Promise<T> {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      for (const line of this.out.split("\n")) {
        if (line.startsWith(`${prefix}-ERROR`)) throw new Error(`${line}\n${this.tail()}`);
        if (line.startsWith(`${prefix} `)) return JSON.parse(line.slice(prefix.length + 1)) as T;
      }
      if (this.exited) throw new Error(`the program ended early (status ${this.process.exitCode})\n${this.tail()}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`no ${prefix} line within ${timeoutMs / 1000} s\n${this.tail()}`);
  }

  tail(): string {
    return this.output().split("\n").slice(-30).join("\n");
  }

  /** SIGTERM, then SIGKILL if it is still there after a while. */
  async stop(): Promise<void> {
    if (this.exited) return;
    const gone = new Promise<void>((resolve) => this.process.once("exit", () => resolve()));
    this.process.kill("SIGTERM");
    const timer = setTimeout(() => this.process.kill("SIGKILL"), 15_000);
    await gone;
    clearTimeout(timer);
  }
}

/** A short name for a build of the program in reports: "test" for build/test/panelora, "at-1a2b3c4d5e" for build/at-1a2b3c4d5e/panelora. */
export function buildLabel(program: string): string {
  const parts = program.split("/");
  return parts.length >= 2 ? parts[parts.length - 2] : program;
}

/** Removes the program's stored sign-in from the session's keyring, so the next start shows the login button. */
export function clearStoredTokens(): void {
  for (const key of ["twitch_access_token", "twitch_refresh_token"]) {
    try {
      execFileSync("secret-tool", ["clear", "key", key], { stdio: "ignore" });
    } catch {
      // Nothing stored: nothing to clear.
    }
  }
}
