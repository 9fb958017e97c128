// The video players: what ffmpeg made of each rendition, the segment routes and
// their control, and the player in a real browser (Debian's Chromium), embedded
// from a page on "localhost" as the program's page embeds it.

import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Browser, Page } from "playwright";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { controlCall } from "./controlClient";
import { RENDITIONS, SEGMENTS_PER_CLIP, SOURCE_GROUP } from "./renditions";
import type { Simulator } from "./server";
import { launchChromium, startHostPage } from "./testBrowser";
import { startTestSim } from "./testClient";
import { ensureVideoLibrary, type VideoLibrary } from "./videoLibrary";

/** Encoding on a machine that has no clips yet takes about a minute of two cores. */
const ENCODE_TIMEOUT_MS = 300_000;

let library: VideoLibrary;
let sim: Simulator;
let liveLogin: string;
let offlineLogin: string;

beforeAll(async () => {
  library = await ensureVideoLibrary();
  sim = await startTestSim({ players: "video", videoLibrary: library });
  const world = await controlCall(sim, "GET", "/control/world");
  liveLogin = world.channels.find((c: any) => c.is_live).login;
  offlineLogin = world.channels.find((c: any) => !c.is_live).login;
}, ENCODE_TIMEOUT_MS);

afterAll(async () => {
  await sim?.close();
});

beforeEach(async () => {
  await controlCall(sim, "POST", "/control/reset", {});
});

type Probe = { width: number; height: number; frameRate: string; firstFrameIsKey: boolean; profile: string };

const run = promisify(execFile);

/**
 * What ffprobe sees in an init segment followed by one media segment. It runs
 * beside the simulator in this process, so it must not block the event loop.
 */
async function probe(init: Buffer, segment: Buffer): Promise<Probe> {
  const dir = await mkdtemp(join(tmpdir(), "sim-video-"));
  try {
    const file = join(dir, "part.mp4");
    await writeFile(file, Buffer.concat([init, segment]));
    const { stdout } = await run("ffprobe", [
      "-v",
      "error",
      "-select_streams",
      "v:0",
      "-read_intervals",
      "%+#1",
      "-show_entries",
      "stream=width,height,avg_frame_rate,profile:frame=key_frame",
      "-of",
      "json",
      file,
    ]);
    const seen = JSON.parse(stdout);
    const stream = seen.streams[0];
    return {
      width: stream.width,
      height: stream.height,
      frameRate: stream.avg_frame_rate,
      firstFrameIsKey: seen.frames?.[0]?.key_frame === 1,
      profile: stream.profile,
    };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

describe("encoded renditions", () => {
  it("match Twitch's ladder: size, frame rate, profile, a key frame per segment, bit rates in order", async () => {
    const measured: number[] = [];
    for (const r of RENDITIONS) {
      const encoded = library.renditions.get(r.group)!;
      expect(encoded.segments).toHaveLength(SEGMENTS_PER_CLIP);
      const seen = await Promise.all(encoded.segments.map((segment) => probe(encoded.init, segment)));
      for (const [index, one] of seen.entries()) {
        expect(one, `${r.group} segment ${index}`).toMatchObject({
          width: r.width,
          height: r.height,
          frameRate: `${r.framerate}/1`,
          firstFrameIsKey: true,
          profile: r.profile === "high" ? "High" : "Main",
        });
      }
      // The media source is opened with this text, so it must describe the stream.
      expect(encoded.codecs).toMatch(
        r.profile === "high" ? /^avc1\.64[0-9a-f]{4},mp4a\.40\.2$/ : /^avc1\.4d[0-9a-f]{4},mp4a\.40\.2$/,
      );
      // A test picture is easier to encode than a game: x264 may stay below the
      // target, never far above it.
      expect(encoded.measuredKbps, r.group).toBeLessThanOrEqual(r.kbps * 1.1);
      measured.push(encoded.measuredKbps);
    }
    expect([...measured].sort((a, b) => b - a)).toEqual(measured);
  }, 60_000);
});

describe("segment routes", () => {
  const segmentUrl = (login: string, group = "480p30", index = 0) =>
    `${sim.url}/embed/video/segment?channel=${login}&group=${group}&index=${index}&seq=0`;

  it("answer a live channel's segments with the channel's latency, and refuse what does not exist", async () => {
    const init = await fetch(`${sim.url}/embed/video/init?channel=${liveLogin}&group=${SOURCE_GROUP}`);
    expect(init.status).toBe(200);
    expect(Buffer.from(await init.arrayBuffer()).equals(library.renditions.get(SOURCE_GROUP)!.init)).toBe(true);

    const segment = await fetch(segmentUrl(liveLogin, "480p30", 3));
    expect(segment.status).toBe(200);
    expect(segment.headers.get("content-type")).toBe("video/mp4");
    expect(Number(segment.headers.get("x-sim-latency"))).toBeGreaterThanOrEqual(1.5);
    expect((await segment.arrayBuffer()).byteLength).toBe(library.renditions.get("480p30")!.segments[3]!.length);

    const cases: Array<[string, string, number, string | null]> = [
      ["an offline channel", segmentUrl(offlineLogin), 404, "0"],
      ["an unknown rendition", segmentUrl(liveLogin, "1440p120"), 404, null],
      ["a segment past the clip", segmentUrl(liveLogin, "480p30", SEGMENTS_PER_CLIP), 404, null],
    ];
    for (const [what, url, status, live] of cases) {
      const res = await fetch(url);
      expect(res.status, what).toBe(status);
      expect(res.headers.get("x-sim-live"), what).toBe(live);
      await res.arrayBuffer();
    }
  });

  it("hold a stalled channel's segments until the stall is lifted", async () => {
    await controlCall(sim, "POST", `/control/players/${liveLogin}`, { stalled: true });
    let answered = false;
    const held = fetch(segmentUrl(liveLogin)).then((res) => {
      answered = true;
      return res;
    });
    await new Promise((r) => setTimeout(r, 400));
    expect(answered).toBe(false);
    expect(await controlCall(sim, "POST", `/control/players/${liveLogin}`, { stalled: false })).toMatchObject({
      stalled: false,
      held_segments: 0,
    });
    expect((await held).status).toBe(200);
  });

  it("take only sound player settings", async () => {
    const refused: Array<[string, unknown, number]> = [
      ["a channel that does not exist", { stalled: true }, 404],
      ["stalled as text", { stalled: "yes" }, 400],
      ["a negative latency", { latency_seconds: -1 }, 400],
      ["a latency of hours", { latency_seconds: 7200 }, 400],
      ["fall_back_to_auto as a number", { fall_back_to_auto: 1 }, 400],
    ];
    for (const [what, body, status] of refused) {
      const login = status === 404 ? "nosuchchannel" : liveLogin;
      await expect(controlCall(sim, "POST", `/control/players/${login}`, body), what).rejects.toThrow(String(status));
    }
    expect(
      await controlCall(sim, "POST", `/control/players/${liveLogin}`, { latency_seconds: 7.5, fall_back_to_auto: true }),
    ).toMatchObject({ latency_seconds: 7.5, auto_epoch: 1 });
    // null gives the channel its own latency back.
    const own = await controlCall(sim, "POST", `/control/players/${liveLogin}`, { latency_seconds: null });
    expect(own.latency_seconds).not.toBe(7.5);
  });
});

describe("painted frames", () => {
  const report = (query: string) => fetch(`${sim.url}/embed/video/painted?${query}`, { method: "POST" });

  it("adds up each channel's players and refuses what a page should not make the simulator keep", async () => {
    expect((await report(`channel=${liveLogin}&player=a1&frames=10`)).status).toBe(204);
    expect((await report(`channel=${liveLogin}&player=b2&frames=5`)).status).toBe(204);
    // A player's later report replaces its earlier one: the count is a running total.
    expect((await report(`channel=${liveLogin}&player=a1&frames=30`)).status).toBe(204);
    const refused: Array<[string, string, number]> = [
      ["an unknown channel", "channel=nosuchchannel&player=a1&frames=1", 400],
      ["no player", `channel=${liveLogin}&frames=1`, 400],
      ["a player id that is not a short word", `channel=${liveLogin}&player=${"x".repeat(17)}&frames=1`, 400],
      ["negative frames", `channel=${liveLogin}&player=a1&frames=-1`, 400],
      ["frames that are not a whole number", `channel=${liveLogin}&player=a1&frames=1.5`, 400],
    ];
    for (const [what, query, status] of refused) expect((await report(query)).status, what).toBe(status);
    expect(await controlCall(sim, "GET", "/control/players/painted")).toEqual({ [liveLogin]: 35 });
  });

  it("keeps at most 32 players a channel", async () => {
    for (let i = 0; i < 32; i++) expect((await report(`channel=${liveLogin}&player=p${i}&frames=1`)).status).toBe(204);
    expect((await report(`channel=${liveLogin}&player=p32&frames=1`)).status).toBe(429);
    expect((await report(`channel=${liveLogin}&player=p0&frames=2`)).status).toBe(204);
    expect(await controlCall(sim, "GET", "/control/players/painted")).toEqual({ [liveLogin]: 33 });
  });
});

describe("video player in a browser", () => {
  let browser: Browser;
  let host: Awaited<ReturnType<typeof startHostPage>>;
  let page: Page;

  beforeAll(async () => {
    host = await startHostPage(
      `<!doctype html><body style="margin:0"><div id="a"></div><script src="${sim.url}/js/embed/v1.js"></script></body>`,
    );
    browser = await launchChromium();
  }, 30_000);

  afterAll(async () => {
    await browser?.close();
    await host?.close();
  });

  beforeEach(async () => {
    page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    await page.goto(host.url);
  }, 30_000);

  // A page left open would go on playing and downloading beside the next test.
  afterEach(async () => {
    await page?.close();
  });

  /** A player in a box of the given style; every event goes to window.events with its payload. */
  async function createPlayer(channel: string, boxStyle: string): Promise<void> {
    await page.evaluate(
      ([login, style]) => {
        const w = globalThis as any;
        w.document.getElementById("a").setAttribute("style", style);
        w.events = [];
        w.player = new w.Twitch.Player("a", {
          channel: login,
          parent: ["localhost"],
          muted: true,
          width: "100%",
          height: "100%",
        });
        for (const name of ["ready", "play", "playing", "pause", "online", "offline", "ended", "playbackBlocked"]) {
          w.player.addEventListener(name, (payload: unknown) => w.events.push(payload === undefined ? name : { name, payload }));
        }
      },
      [channel, boxStyle] as const,
    );
  }
  const events = () => page.evaluate(() => (globalThis as any).events.map((e: any) => (typeof e === "string" ? e : e.name)));
  const call = <T>(method: string, ...args: unknown[]) =>
    page.evaluate(([m, a]) => (globalThis as any).player[m as string](...(a as unknown[])), [
      method,
      args,
    ] as const) as Promise<T>;
  const stats = () => call<Record<string, any>>("getPlaybackStats");
  const segmentsAsked = async () => (await controlCall(sim, "GET", "/control/log?path=/embed/video/segment")).length as number;

  it("plays a live channel at Auto, climbs to the source and reports the embed API's qualities and statistics", async () => {
    await createPlayer(liveLogin, "width:640px;height:360px");
    await expect.poll(events, { timeout: 15_000 }).toEqual(expect.arrayContaining(["ready", "play", "playing"]));
    const play = await page.evaluate(() => (globalThis as any).events.find((e: any) => e.name === "play"));
    expect(play.payload.sessionId).toEqual(expect.any(String));

    const qualities = await call<Array<Record<string, unknown>>>("getQualities");
    expect(qualities.map((q) => [q.name, q.group])).toEqual([
      ["Auto", "auto"],
      ["1080p60 (source)", "chunked"],
      ["720p60", "720p60"],
      ["720p", "720p30"],
      ["480p", "480p30"],
      ["360p", "360p30"],
      ["160p", "160p30"],
    ]);
    expect(Object.keys(qualities[1]!).sort()).toEqual([
      "bitrate",
      "codecs",
      "framerate",
      "group",
      "height",
      "isDefault",
      "name",
      "width",
    ]);
    expect(await call("getQuality")).toBe("auto");

    await expect.poll(async () => (await stats()).videoResolution, { timeout: 30_000 }).toBe("1920x1080");
    const seen = await stats();
    expect(Object.keys(seen).sort()).toEqual([
      "backendVersion",
      "bufferSize",
      "codecs",
      "displayResolution",
      "fps",
      "hlsLatencyBroadcaster",
      "latencyMode",
      "playbackRate",
      "skippedFrames",
      "videoResolution",
    ]);
    expect(seen).toMatchObject({ displayResolution: "640x360", codecs: library.renditions.get(SOURCE_GROUP)!.codecs });
    expect(seen.hlsLatencyBroadcaster).toBeGreaterThanOrEqual(seen.bufferSize + 1.5);
    const at = await call<number>("getCurrentTime");
    await expect.poll(() => call<number>("getCurrentTime"), { timeout: 10_000 }).toBeGreaterThan(at + 1);
    expect(await call("getQuality")).toBe("auto");
  }, 60_000);

  it("takes a quality, ignores one it does not offer, and falls back to Auto when told to", async () => {
    await createPlayer(liveLogin, "width:640px;height:360px");
    await expect.poll(events, { timeout: 15_000 }).toContain("playing");
    await call("setQuality", "160p30");
    await expect.poll(() => call("getQuality")).toBe("160p30");
    await expect.poll(async () => (await stats()).videoResolution, { timeout: 20_000 }).toBe("284x160");
    await call("setQuality", "4k");
    await page.waitForTimeout(1500);
    expect(await call("getQuality")).toBe("160p30");

    await controlCall(sim, "POST", `/control/players/${liveLogin}`, { fall_back_to_auto: true, latency_seconds: 10 });
    await expect.poll(() => call("getQuality"), { timeout: 10_000 }).toBe("auto");
    await expect.poll(async () => (await stats()).hlsLatencyBroadcaster, { timeout: 10_000 }).toBeGreaterThanOrEqual(10);
  }, 60_000);

  it.each([
    { what: "a player one pixel too narrow", style: "width:399px;height:300px", reveal: null },
    { what: "a player one pixel too low", style: "width:400px;height:299px", reveal: null },
    { what: "a player out of sight", style: "width:640px;height:360px;margin-top:1500px", reveal: "scroll" },
  ])(
    "does not autoplay $what; a click on it, or coming into sight, starts it",
    async ({ style, reveal }) => {
      await createPlayer(liveLogin, style);
      await expect.poll(events, { timeout: 15_000 }).toContain("playbackBlocked");
      await page.waitForTimeout(1000);
      expect(await events()).not.toContain("play");
      expect(await segmentsAsked()).toBe(0);

      if (reveal === "scroll") await page.evaluate(() => (globalThis as any).document.getElementById("a").scrollIntoView());
      else await page.frameLocator("iframe").locator("#start").click();
      await expect.poll(events, { timeout: 15_000 }).toEqual(expect.arrayContaining(["play", "playing"]));
      await expect.poll(segmentsAsked).toBeGreaterThan(0);
    },
    60_000,
  );

  it("autoplays at exactly the documented minimum of 400 × 300", async () => {
    await createPlayer(liveLogin, "width:400px;height:300px");
    await expect.poll(events, { timeout: 15_000 }).toContain("playing");
    expect(await events()).not.toContain("playbackBlocked");
  }, 30_000);

  it("plays below the minimum when the benchmarks' setting stands for the user's click", async () => {
    await controlCall(sim, "POST", "/control/settings", { playersStartedByUser: true });
    try {
      await createPlayer(liveLogin, "width:200px;height:150px");
      await expect.poll(events, { timeout: 15_000 }).toContain("playing");
      expect(await events()).not.toContain("playbackBlocked");
    } finally {
      await controlCall(sim, "POST", "/control/settings", { playersStartedByUser: false });
    }
  }, 30_000);

  it("reports the frames it paints where the benchmarks ask for them, and nothing otherwise", async () => {
    await createPlayer(liveLogin, "width:400px;height:300px");
    await expect.poll(events, { timeout: 15_000 }).toContain("playing");
    await new Promise((r) => setTimeout(r, 1500));
    expect(await controlCall(sim, "GET", "/control/players/painted")).toEqual({});

    await controlCall(sim, "POST", "/control/settings", { countPaintedFrames: true });
    try {
      await createPlayer(liveLogin, "width:400px;height:300px");
      await expect.poll(events, { timeout: 15_000 }).toContain("playing");
      await expect
        .poll(async () => (await controlCall(sim, "GET", "/control/players/painted"))[liveLogin] ?? 0, { timeout: 15_000 })
        .toBeGreaterThan(10);
    } finally {
      await controlCall(sim, "POST", "/control/settings", { countPaintedFrames: false });
    }
  }, 45_000);

  it("stops making progress while its channel is stalled and plays on when the stall ends", async () => {
    await createPlayer(liveLogin, "width:640px;height:360px");
    await expect.poll(() => call<number>("getCurrentTime"), { timeout: 20_000 }).toBeGreaterThan(1);
    await controlCall(sim, "POST", `/control/players/${liveLogin}`, { stalled: true });
    // The buffer runs dry within a few seconds; then the position stands still.
    const still = async () => {
      const before = await call<number>("getCurrentTime");
      await page.waitForTimeout(1500);
      return (await call<number>("getCurrentTime")) === before;
    };
    await expect.poll(still, { timeout: 20_000, interval: 0 }).toBe(true);
    await controlCall(sim, "POST", `/control/players/${liveLogin}`, { stalled: false });
    await expect.poll(still, { timeout: 20_000, interval: 0 }).toBe(false);
  }, 60_000);

  it("reports a channel going offline and coming back", async () => {
    await createPlayer(offlineLogin, "width:640px;height:360px");
    await expect.poll(events, { timeout: 15_000 }).toEqual(["ready", "offline"]);
    await expect.poll(() => page.frameLocator("iframe").locator("#slate").textContent()).toContain("is offline");

    await controlCall(sim, "POST", `/control/channels/${offlineLogin}`, { is_live: true });
    await expect.poll(events, { timeout: 15_000 }).toEqual(expect.arrayContaining(["online", "play", "playing"]));
    await controlCall(sim, "POST", `/control/channels/${offlineLogin}`, { is_live: false });
    await expect.poll(async () => (await events()).slice(-2), { timeout: 15_000 }).toEqual(["ended", "offline"]);
    expect(await call("getEnded")).toBe(true);
  }, 60_000);
});
