// The drawn player (the simulator's option for chat-only benchmarks) is a script
// plus a cross-origin iframe talking by postMessage, so it is tested in a real
// browser: a host page on "localhost" embeds players from the simulator on
// 127.0.0.1, as the program's page does. The video players have videoPlayer.test.ts.

import type { Browser, Page } from "playwright";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Simulator } from "./server";
import { controlCall } from "./controlClient";
import { startTestSim } from "./testClient";
import { launchChromium, startHostPage } from "./testBrowser";

let sim: Simulator;
let host: Awaited<ReturnType<typeof startHostPage>>;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  sim = await startTestSim({ players: "canvas" });
  host = await startHostPage(
    `<!doctype html><body><div id="a" style="width:320px;height:180px"></div><div id="b"></div><script src="${sim.url}/js/embed/v1.js"></script></body>`,
  );
  browser = await launchChromium();
}, 30_000);

afterAll(async () => {
  await browser?.close();
  await host?.close();
  await sim?.close();
});

beforeEach(async () => {
  await controlCall(sim, "POST", "/control/reset", {});
  page = await browser.newPage();
  await page.goto(host.url);
});

/** Creates a player in the host page; waits until its iframe reported ready unless told not to. */
async function createPlayer(options: Record<string, unknown>, waitReady = true): Promise<void> {
  await page.evaluate(
    ([opts, wait]) =>
      new Promise<void>((resolve) => {
        const w = globalThis as any;
        w.player = new w.Twitch.Player("a", opts);
        if (wait) w.player.addEventListener(w.Twitch.Player.READY, () => resolve());
        else resolve();
      }),
    [options, waitReady] as const,
  );
}

const unmuteAndRead = () =>
  page.evaluate(async () => {
    const p = (globalThis as any).player;
    p.setMuted(false);
    await new Promise((r) => setTimeout(r, 200));
    return p.getMuted() as boolean;
  });

describe("drawn player", () => {
  it("starts muted, unmutes, and stays muted when the setting blocks unmuting", async () => {
    await createPlayer({
      channel: "emberfalls",
      parent: ["localhost"],
      muted: true,
      autoplay: true,
      width: "100%",
      height: "100%",
    });
    expect(await page.evaluate(() => (globalThis as any).player.getMuted())).toBe(true);
    expect(await unmuteAndRead()).toBe(false);
    expect(await page.frameLocator("iframe").locator("#audio").textContent()).toBe("SOUND ON 50%");
    // The volume reaches the picture and comes back through getVolume, clamped to 0..1.
    expect(
      await page.evaluate(() => {
        const p = (globalThis as any).player;
        p.setVolume(0.3);
        const set = p.getVolume();
        p.setVolume(4);
        const clamped = p.getVolume();
        p.setVolume(0.3);
        return [set, clamped];
      }),
    ).toEqual([0.3, 1]);
    await expect.poll(() => page.frameLocator("iframe").locator("#audio").textContent()).toBe("SOUND ON 30%");

    await page.evaluate(() => (globalThis as any).player.setMuted(true));
    await controlCall(sim, "POST", "/control/settings", { blockUnmute: true });
    expect(await unmuteAndRead()).toBe(true);
    expect(await controlCall(sim, "GET", "/control/players")).toEqual({ emberfalls: 1 });
  }, 20_000);

  it("shows the channel and parent, and refuses a missing or wrong parent", async () => {
    await createPlayer({ channel: "lunarbyte", parent: ["localhost"], muted: true });
    await expect.poll(() => page.frameLocator("iframe").locator("#meta").textContent()).toContain("parent: localhost");

    for (const parent of [undefined, ["example.org"]]) {
      await page.evaluate(() => (globalThis as any).player.destroy());
      expect(await page.locator("iframe").count()).toBe(0);
      // A misconfigured player never becomes ready, so do not wait for it.
      await createPlayer({ channel: "lunarbyte", ...(parent ? { parent } : {}) }, false);
      await expect.poll(() => page.frameLocator("iframe").locator("#error").textContent()).toContain("misconfigured");
    }
  }, 20_000);

  it("moves its picture without laying out its frame on every tick", async () => {
    await createPlayer({ channel: "emberfalls", parent: ["localhost"], muted: true, width: "100%", height: "100%" });
    const frame = page.frames().find((f) => f.url().includes("/embed/player"))!;
    const ball = frame.locator("#ball");
    const at = () => ball.evaluate((el) => el.getBoundingClientRect().left);
    const cdp = await page.context().newCDPSession(frame);
    await cdp.send("Performance.enable");
    const layouts = async () =>
      ((await cdp.send("Performance.getMetrics")) as { metrics: Array<{ name: string; value: number }> }).metrics.find(
        (m) => m.name === "LayoutCount",
      )!.value;

    const before = await layouts();
    const first = await at();
    await page.waitForTimeout(3000);
    // The ball did move, yet only the once-a-second clock asked for layout (a few times
    // in three seconds; animated positions and a fast clock asked on every frame).
    expect(await at()).not.toBe(first);
    expect((await layouts()) - before).toBeLessThanOrEqual(6);
    expect(await frame.locator("#clock").textContent()).toMatch(/^\d\d:\d\d:\d\d$/);
  }, 20_000);

  it("reports its channel's latency, and a latency set while it plays within a poll", async () => {
    const world = await controlCall(sim, "GET", "/control/world");
    const live = world.channels.find((c: any) => c.is_live).login as string;
    await controlCall(sim, "POST", `/control/players/${live}`, { latency_seconds: 6.5 });
    await createPlayer({ channel: live, parent: ["localhost"], muted: true });
    const latency = () => page.evaluate(() => (globalThis as any).player.getPlaybackStats().hlsLatencyBroadcaster);
    expect(await latency()).toBe(6.5);
    // The picture's clock shows the broadcaster's moment it is at.
    const [h, m, sec] = (await page.frameLocator("iframe").locator("#clock").textContent())!.split(":").map(Number);
    const shown = (h! * 3600 + m! * 60 + sec!) * 1000;
    const day = 86_400_000;
    const behind = (((((Date.now() % day) - shown) % day) + day) % day) / 1000;
    expect(behind).toBeGreaterThanOrEqual(5);
    expect(behind).toBeLessThan(9);

    await controlCall(sim, "POST", `/control/players/${live}`, { latency_seconds: 1.25 });
    await expect.poll(latency, { timeout: 5_000 }).toBe(1.25);
  }, 20_000);

  it("downloads video segments at the stream rate while it plays, and stops when paused", async () => {
    const world = await controlCall(sim, "GET", "/control/world");
    const live = world.channels.find((c: any) => c.is_live).login as string;
    await controlCall(sim, "POST", "/control/settings", { streamBytesPerSecond: 200_000 });
    await createPlayer({ channel: live, parent: ["localhost"], muted: true });

    const segments = async () => (await controlCall(sim, "GET", "/control/log?path=/embed/segment")).length as number;
    await expect.poll(segments, { timeout: 10_000 }).toBeGreaterThanOrEqual(4);
    // Half a second of video per segment, and each segment went out whole.
    const segment = await fetch(`${sim.url}/embed/segment?channel=${live}`);
    expect((await segment.arrayBuffer()).byteLength).toBe(100_000);
    // The meter only grows, so reading it after the log bounds it from below.
    const served = await segments();
    const { bytes_sent } = await controlCall(sim, "GET", "/control/traffic");
    expect(bytes_sent).toBeGreaterThanOrEqual(served * 100_000);

    await page.evaluate(() => (globalThis as any).player.pause());
    await new Promise((r) => setTimeout(r, 800));
    const paused = await segments();
    await new Promise((r) => setTimeout(r, 1500));
    expect(await segments()).toBe(paused);
  }, 20_000);

  it("loses commands sent before the frame is ready and answers getMuted() false until then", async () => {
    await controlCall(sim, "POST", "/control/settings", { playerReadyDelaySeconds: 1 });
    const early = await page.evaluate(
      () =>
        new Promise<{ beforeReady: boolean; atReady: boolean }>((resolve) => {
          const w = globalThis as any;
          const player = new w.Twitch.Player("a", { channel: "emberfalls", parent: ["localhost"], muted: true, autoplay: true });
          w.player = player;
          player.setMuted(false);
          const beforeReady = player.getMuted() as boolean;
          player.addEventListener(w.Twitch.Player.READY, () => resolve({ beforeReady, atReady: player.getMuted() }));
        }),
    );
    // The unmute went nowhere: the player is as its options made it, muted.
    expect(early).toEqual({ beforeReady: false, atReady: true });
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (globalThis as any).player.getMuted())).toBe(true);
    expect(await page.frameLocator("iframe").locator("#audio").textContent()).toBe("MUTED");
    // Once ready, the same command is heard.
    await page.evaluate(() => (globalThis as any).player.setMuted(false));
    await expect.poll(() => page.evaluate(() => (globalThis as any).player.getMuted())).toBe(false);
  }, 20_000);
});
