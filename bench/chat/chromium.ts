// The chat benchmark's second figure: the real page in headless Chromium against the
// Twitch simulator, nine tiles with nine chats, each channel fed by the simulator's
// chat generator at a fixed rate. Runs where port 1420 is free (bench/chat/run.ts
// starts it in a network namespace of its own) and writes its figures as JSON.
//
//   tsx bench/chat/chromium.ts --config <json file> --out <json file>
//
// It builds the page itself (hosts pointing at an in-process simulator), serves it on
// http://localhost:1420 (the origin the page and the bridge stub expect), and stops
// both when done. Each rate gets a fresh browser context. Nothing here asserts a
// time: it measures and reports.
//
// BENCH_PROFILE=1 adds a CPU profile and a trace summary of a few seconds in the
// middle of each rate (on standard error); BENCH_SHOT=<file> saves a screenshot of
// the wall halfway through each rate; BENCH_DEBUG=1 prints where lost messages went.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "@playwright/test";
import { build, preview } from "vite";
import { SimControl } from "../../sim/src/controlClient";
import { startSimulator } from "../../sim/src/server";
import { TOKENS_KEY, bridgeStubScript } from "../../tests/e2e/bridgeStub";
import { CHROMIUM_ARGS } from "../../tests/e2e/env";
import { frameFigures } from "../lib/stats";
import { PANELS, type ChromiumConfig, type ChromiumResult, type EngineOutput } from "./results";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PAGE_ORIGIN = "http://localhost:1420";
const SIM_PORT = 17420;
/** After the generator stops, messages still in flight get this long to be drawn. */
const DRAIN_MS = 1500;
const consoleErrors = new Set<string>();

/** Installed in the page before its own scripts: counts what arrives and what is drawn. */
function instrument(): void {
  interface Bench {
    measuring: boolean;
    /** Frames are recorded while the generator runs, not while stragglers drain. */
    framing: boolean;
    /** Message id -> milliseconds since measuring began, at arrival. */
    received: Map<string, number>;
    startedAt: number;
    drawn: Set<string>;
    frames: number[];
    longestTask: number;
    heapStart: number;
  }
  const bench: Bench = {
    measuring: false,
    framing: false,
    received: new Map(),
    startedAt: 0,
    drawn: new Set(),
    frames: [],
    longestTask: 0,
    heapStart: 0,
  };
  (window as unknown as { __bench: Bench }).__bench = bench;

  // Every chat notification the page's socket receives while measuring.
  const NativeSocket = window.WebSocket;
  class CountingSocket extends NativeSocket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      this.addEventListener("message", (event) => {
        if (!bench.measuring || typeof event.data !== "string") return;
        if (!event.data.includes('"notification"')) return;
        try {
          const frame = JSON.parse(event.data);
          const id = frame?.payload?.event?.message_id;
          if (typeof id === "string") bench.received.set(id, performance.now() - bench.startedAt);
        } catch {
          // Not ours to judge; the client drops it too.
        }
      });
    }
  }
  window.WebSocket = CountingSocket as typeof WebSocket;

  // Every chat row that enters the document.
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        const own = node.getAttribute("data-message-id");
        if (own) bench.drawn.add(own);
        for (const row of node.querySelectorAll("[data-message-id]")) {
          bench.drawn.add(row.getAttribute("data-message-id")!);
        }
      }
    }
  });
  const start = () => observer.observe(document.body, { childList: true, subtree: true });
  if (document.body) start();
  else document.addEventListener("DOMContentLoaded", start);

  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (bench.measuring) bench.longestTask = Math.max(bench.longestTask, entry.duration);
    }
  }).observe({ type: "longtask", buffered: false });

  let last = 0;
  const tick = (now: number) => {
    if (bench.framing && last > 0) bench.frames.push(now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

async function addChannel(page: Page, login: string, displayName: string): Promise<void> {
  const search = page.getByRole("textbox", { name: "Search channels" });
  await search.fill(login);
  const row = page
    .getByTestId("search-dropdown")
    .getByRole("button")
    .filter({ has: page.getByAltText(displayName, { exact: true }) });
  await row.click();
  await page.waitForFunction(() => {
    const field = document.querySelector<HTMLInputElement>("input[aria-label='Search channels']");
    return field !== null && field.value === "";
  });
}

async function runOnce(
  browser: Browser,
  simUrl: string,
  rate: number,
  seconds: number,
  players: boolean,
): Promise<ChromiumResult> {
  const shot = process.env.BENCH_SHOT ?? null;
  const sim = new SimControl(simUrl);
  await sim.reset(1);
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const world = await sim.world();
  const live = world.channels.filter((c) => c.is_live).slice(0, PANELS);
  if (live.length < PANELS) throw new Error(`The simulator has only ${live.length} live channels`);
  const tokens = await sim.issueTokens("primary");

  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const page = await context.newPage();
    if (!players) await page.route("**/js/embed/v1.js", (route) => route.abort());
    page.on("pageerror", (error) => process.stderr.write(`[page error] ${error.message}\n`));
    page.on("console", (message) => {
      // Each distinct error once: one that repeats every few seconds would bury the rest.
      if (message.type() === "error" && !consoleErrors.has(message.text())) {
        consoleErrors.add(message.text());
        process.stderr.write(`[page console] ${message.text()}\n`);
      }
    });
    // tsx keeps function names by wrapping them in a `__name` helper; functions handed
    // to the page as source text need that helper there too.
    await page.addInitScript("globalThis.__name = globalThis.__name || ((target) => target);");
    await page.addInitScript(bridgeStubScript);
    await page.addInitScript(
      ([key, value]) => {
        if (location.origin === "http://localhost:1420" && sessionStorage.getItem(key) === null) {
          sessionStorage.setItem(key, value);
        }
      },
      [
        TOKENS_KEY,
        JSON.stringify({ twitch_access_token: tokens.access_token, twitch_refresh_token: tokens.refresh_token }),
      ] as const,
    );
    await page.addInitScript(instrument);
    await page.goto(PAGE_ORIGIN + "/");
    await page.getByRole("button", { name: "Logout" }).waitFor();

    for (const channel of live) await addChannel(page, channel.login, channel.display_name);
    await page
      .getByTestId("stream-tile")
      .nth(PANELS - 1)
      .waitFor();
    // Every panel connected and its channel subscribed: each shows the waiting text.
    await page.waitForFunction(
      (count) =>
        [...document.querySelectorAll("[data-testid=chat-list]")].filter((l) =>
          l.textContent?.includes("Waiting for messages..."),
        ).length === count,
      PANELS,
      { timeout: 30_000 },
    );
    await page.waitForTimeout(1000);

    // CPU time of the page's renderer process and of its main thread, from DevTools:
    // less sensitive to other load on a shared machine than frame times are.
    const cpu = await context.newCDPSession(page);
    await cpu.send("Performance.enable");
    const cpuTimes = async () => {
      const { metrics } = (await cpu.send("Performance.getMetrics")) as { metrics: Array<{ name: string; value: number }> };
      const value = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0;
      return { process: value("ProcessTime"), thread: value("ThreadTime"), wall: Date.now() / 1000 };
    };
    const cpuBefore = await cpuTimes();
    await page.evaluate(() => {
      const bench = (window as any).__bench;
      bench.heapStart = (performance as any).memory?.usedJSHeapSize ?? 0;
      bench.startedAt = performance.now();
      bench.measuring = true;
      bench.framing = true;
    });
    for (const channel of live) {
      await sim.control("POST", "/control/chat/rate", { login: channel.login, perSecond: rate });
    }
    if (process.env.BENCH_PROFILE) {
      // A CPU profile of a few seconds in the middle of the run, summarised by self time.
      await page.waitForTimeout((seconds * 1000) / 2);
      const cdp = await context.newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Performance.enable");
      const metric = async () =>
        Object.fromEntries(((await cdp.send("Performance.getMetrics")) as any).metrics.map((m: any) => [m.name, m.value]));
      const before = await metric();
      await cdp.send("Profiler.start");
      await page.waitForTimeout(3000);
      const after = await metric();
      const names = [
        "LayoutCount",
        "RecalcStyleCount",
        "LayoutDuration",
        "RecalcStyleDuration",
        "ScriptDuration",
        "TaskDuration",
      ];
      process.stderr.write(
        names.map((n) => `${n}=${(after[n] - before[n]).toFixed(n.endsWith("Count") ? 0 : 3)}`).join(" ") + "\n",
      );
      const { profile } = (await cdp.send("Profiler.stop")) as { profile: any };
      // The whole profile too, for DevTools or a closer look at inclusive times.
      writeFileSync(path.join(os.tmpdir(), `panelora-chat-${rate}.cpuprofile`), JSON.stringify(profile));
      const self = new Map<string, number>();
      const dt = new Map<number, number>();
      profile.samples.forEach((id: number, i: number) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
      for (const node of profile.nodes) {
        const frame = node.callFrame;
        const key = `${frame.functionName || "(anonymous)"} ${frame.url.split("/").pop()}:${frame.lineNumber}`;
        self.set(key, (self.get(key) ?? 0) + (dt.get(node.id) ?? 0));
      }
      const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25);
      process.stderr.write(top.map(([k, us]) => `${(us / 1000).toFixed(0).padStart(6)} ms  ${k}`).join("\n") + "\n");
      // Then a trace of two seconds: main-thread time by kind of work (paint, layout,
      // script...), which the CPU profile lumps together as "(program)".
      const events: any[] = [];
      cdp.on("Tracing.dataCollected", (data: any) => events.push(...data.value));
      const done = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
      await cdp.send("Tracing.start", {
        categories: "devtools.timeline,disabled-by-default-devtools.timeline",
        transferMode: "ReportEvents",
      });
      await page.waitForTimeout(2000);
      await cdp.send("Tracing.end");
      await done;
      const main = events.find(
        (e) =>
          e.name === "thread_name" &&
          e.args?.name === "CrRendererMain" &&
          events.some((x) => x.pid === e.pid && x.name === "FunctionCall"),
      );
      const byName = new Map<string, number>();
      for (const e of events) {
        if (!main || e.pid !== main.pid || e.tid !== main.tid || e.ph !== "X" || typeof e.dur !== "number") continue;
        byName.set(e.name, (byName.get(e.name) ?? 0) + e.dur);
      }
      const kinds = [...byName.entries()].sort((x, y) => y[1] - x[1]).slice(0, 20);
      process.stderr.write(
        "trace (inclusive, 2 s):\n" + kinds.map(([k, us]) => `${(us / 1000).toFixed(0).padStart(6)} ms  ${k}`).join("\n") + "\n",
      );
      await page.waitForTimeout(Math.max(0, (seconds * 1000) / 2 - 5000));
    } else if (shot) {
      await page.waitForTimeout((seconds * 1000) / 2);
      await page.screenshot({ path: shot.replace(/(\.png)?$/, `-${rate}.png`) });
      await page.waitForTimeout((seconds * 1000) / 2);
    } else {
      await page.waitForTimeout(seconds * 1000);
    }
    const cpuAfter = await cpuTimes();
    const windowMs = await page.evaluate(() => {
      const bench = (window as any).__bench;
      bench.framing = false;
      return performance.now() - bench.startedAt;
    });
    await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
    await page.waitForTimeout(DRAIN_MS);
    const wall = cpuAfter.wall - cpuBefore.wall;

    const raw = await page.evaluate(() => {
      const bench = (window as any).__bench;
      bench.measuring = false;
      const received: string[] = [...bench.received.keys()];
      const lostIds = received.filter((id) => !bench.drawn.has(id));
      const lost = lostIds.length;
      // Lost messages per second of the run, to tell a slow start from a steady loss.
      const lostBySecond: number[] = [];
      for (const id of lostIds) {
        const second = Math.floor(bench.received.get(id) / 1000);
        lostBySecond[second] = (lostBySecond[second] ?? 0) + 1;
      }
      return {
        received: received.length,
        drawn: [...bench.drawn].filter((id: string) => bench.received.has(id)).length,
        lost,
        lostBySecond: Array.from(lostBySecond, (n) => n ?? 0),
        frames: bench.frames as number[],
        longestTask: bench.longestTask as number,
        heapStart: bench.heapStart as number,
        heapEnd: ((performance as any).memory?.usedJSHeapSize ?? 0) as number,
      };
    });
    if (process.env.BENCH_DEBUG) {
      process.stderr.write(`lost by second: ${raw.lostBySecond.join(" ")}\n`);
      const lists = await page.evaluate(() =>
        [...document.querySelectorAll<HTMLElement>("[data-testid=chat-list]")].map(
          (el) =>
            `${Math.round(el.scrollHeight - el.scrollTop - el.clientHeight)}/${el.querySelectorAll("[data-message-id]").length}`,
        ),
      );
      const buttons = await page.getByRole("button", { name: "Scroll to bottom" }).count();
      process.stderr.write(`px below / rows drawn per list: ${lists.join(" ")}; scroll-to-bottom buttons: ${buttons}\n`);
      await page.screenshot({ path: "build/chat-bench/debug-end.png" });
    }
    const mb = (bytes: number) => Math.round((bytes / 1048576) * 10) / 10;
    return {
      engine: "chromium",
      rate,
      players,
      seconds,
      received: raw.received,
      drawn: raw.drawn,
      lost: raw.lost,
      ...frameFigures(raw.frames, windowMs),
      longestTask: raw.longestTask,
      heapStartMb: mb(raw.heapStart),
      heapEndMb: mb(raw.heapEnd),
      rendererCpu: ((cpuAfter.process - cpuBefore.process) / wall) * 100,
      mainThreadCpu: ((cpuAfter.thread - cpuBefore.thread) / wall) * 100,
    };
  } finally {
    await context.close();
  }
}

async function main(): Promise<void> {
  const argv = process.argv.slice(2);
  if (!argv.includes("--config") || !argv.includes("--out")) throw new Error("usage: chromium.ts --config FILE --out FILE");
  const config = JSON.parse(readFileSync(argv[argv.indexOf("--config") + 1], "utf8")) as ChromiumConfig;
  const outFile = argv[argv.indexOf("--out") + 1];
  const sim = await startSimulator({ port: SIM_PORT, seed: 1, players: "canvas" });
  const simUrl = `http://127.0.0.1:${sim.port}`;
  const outDir = mkdtempSync(path.join(os.tmpdir(), "panelora-bench-page-"));
  const hostOutDir = mkdtempSync(path.join(os.tmpdir(), "panelora-bench-player-host-"));
  let server: Awaited<ReturnType<typeof preview>> | null = null;
  let hostServer: Awaited<ReturnType<typeof preview>> | null = null;
  let browser: Browser | null = null;
  try {
    Object.assign(process.env, {
      PANELORA_HELIX_URL: simUrl,
      PANELORA_OAUTH_URL: simUrl,
      PANELORA_PLAYER_URL: simUrl,
      PANELORA_CDN_URL: simUrl,
      PANELORA_SEVENTV_URL: simUrl,
      PANELORA_BTTV_URL: simUrl,
      PANELORA_BTTV_CDN_URL: simUrl,
      PANELORA_FFZ_URL: simUrl,
      PANELORA_RECENT_MESSAGES_URL: simUrl,
      PANELORA_SEVENTV_CDN_URL: simUrl,
      PANELORA_FFZ_CDN_URL: simUrl,
      PANELORA_SEVENTV_EVENTS_URL: simUrl.replace(/^http/, "ws"),
      PANELORA_EVENTSUB_URL: simUrl.replace(/^http/, "ws"),
    });
    const configFile = path.join(ROOT, "vite.config.ts");
    // A profile of unminified code names its functions.
    const minify = !process.env.BENCH_PROFILE;
    await build({ configFile, logLevel: "warn", build: { outDir, emptyOutDir: true, minify } });
    server = await preview({
      configFile,
      logLevel: "warn",
      build: { outDir },
      preview: { port: 1420, strictPort: true, host: "localhost" },
    });
    // The players run in frames of the player host, served on its own port as the program does.
    await build({ configFile, mode: "player-host", logLevel: "warn", build: { outDir: hostOutDir, emptyOutDir: true, minify } });
    hostServer = await preview({
      configFile,
      mode: "player-host",
      logLevel: "warn",
      build: { outDir: hostOutDir },
      preview: { port: 1421, strictPort: true, host: "localhost" },
    });
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: [...CHROMIUM_ARGS, "--enable-precise-memory-info"],
    });
    const output: EngineOutput<ChromiumResult> = { results: [], failures: [] };
    for (const players of config.players) {
      for (const rate of config.rates) {
        const what = `Chromium, ${players ? "with" : "without"} players, ${rate}/s`;
        process.stdout.write(`${what} for ${config.seconds} s...\n`);
        try {
          output.results.push(await runOnce(browser, simUrl, rate, config.seconds, players));
        } catch (error) {
          const message = error instanceof Error ? error.message : String(error);
          process.stderr.write(`${what} failed: ${message}\n`);
          output.failures.push(`${what}: ${message.split("\n")[0]}`);
        }
        writeFileSync(outFile, JSON.stringify(output));
      }
    }
  } finally {
    await browser?.close();
    if (server) await new Promise<void>((resolve) => server!.httpServer.close(() => resolve()));
    if (hostServer) await new Promise<void>((resolve) => hostServer!.httpServer.close(() => resolve()));
    await sim.close();
    rmSync(outDir, { recursive: true, force: true });
    rmSync(hostOutDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
