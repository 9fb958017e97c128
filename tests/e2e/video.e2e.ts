// Video on the wall, in Chromium against the simulator's H.264 players: the rendition
// each tile asks for (small muted tiles low, the audible or full one high), a quality
// pinned for a channel kept across a reload, a player that falls back to Auto by
// itself put back, the "Stats" overlay, and a stalled player reloaded once.
import type { Page } from "@playwright/test";
import { WALLS_KEY } from "./bridgeStub";
import { addChannel, expect, liveChannels, openWall, test, tileOf as tile, type SimControl } from "./fixtures";

const SHOTS = "build/e2e-results/video";

// The other journeys run the simulator's drawn players; these are about video.
test.beforeEach(async ({ sim }) => {
  await sim.control("POST", "/control/settings", { canvasPlayers: false });
});
const LOW = ["160p30", "360p30"];

/** What the tile's player last said it plays. */
const playing = (page: Page, login: string) => tile(page, login).getAttribute("data-quality");

/** The renditions the channel's players fetched, in order. */
async function segmentGroups(sim: SimControl, login: string): Promise<string[]> {
  return (await sim.log("/embed/video/segment")).filter((r) => r.query.channel === login).map((r) => String(r.query.group));
}

async function savedPins(page: Page): Promise<Record<string, string>[]> {
  const text = await page.evaluate((k) => sessionStorage.getItem(k), WALLS_KEY);
  const files = text === null ? {} : (JSON.parse(text) as Record<string, string>);
  return Object.values(files).map((doc) => JSON.parse(doc).pinnedQualities);
}

test("small muted tiles play low renditions, the full tile the source, and back", async ({ page, sim, signIn }) => {
  test.setTimeout(150_000);
  const logins = (await openWall(page, sim, signIn, 9)).map((c) => c.login);
  for (const login of logins) await expect.poll(() => playing(page, login), { timeout: 30_000 }).toMatch(/^(160|360)p30$/);

  await tile(page, logins[0]).getByRole("button", { name: "Full tile" }).click();
  await expect.poll(() => playing(page, logins[0])).toBe("chunked");
  await tile(page, logins[0]).getByRole("button", { name: "Exit full tile" }).click();
  await expect.poll(() => playing(page, logins[0])).toMatch(/^(160|360)p30$/);
  expect(LOW).toContain(await playing(page, logins[8]));
});

test("the audible tile plays what fits it; a muted one of the same size is capped at 480p, or at the cap the user sets", async ({
  page,
  sim,
  signIn,
}) => {
  // Two rows of players over 800 pixels high: the audible one needs the source, the muted one is capped.
  await page.setViewportSize({ width: 1400, height: 1800 });
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  await expect.poll(() => playing(page, a)).toBe("chunked");
  await expect.poll(() => playing(page, b)).toBe("480p30");
  // The video itself follows: the muted player's last segments are 480p.
  await expect.poll(async () => (await segmentGroups(sim, b)).slice(-2), { timeout: 20_000 }).toEqual(["480p30", "480p30"]);

  await tile(page, b).getByTitle("Click to activate (enable audio)").click();
  await expect.poll(() => playing(page, b)).toBe("chunked");
  await expect.poll(() => playing(page, a)).toBe("480p30");

  // The muted cap is the user's: raised to 720p, the muted tile climbs to it.
  await page.getByRole("button", { name: "Menu", exact: true }).click();
  await expect(page.getByRole("menuitemradio", { name: "Muted tiles: up to 480p" })).toHaveAttribute("aria-checked", "true");
  await page.getByRole("menuitemradio", { name: "Muted tiles: up to 720p" }).click();
  await expect.poll(() => playing(page, a)).toMatch(/^720p/);

  // "Source everywhere" from the header, for every tile.
  await page.getByRole("button", { name: "Menu", exact: true }).click();
  await expect(page.getByRole("menuitemradio", { name: "Video: Fit to tile" })).toHaveAttribute("aria-checked", "true");
  await page.getByRole("menuitemradio", { name: "Video: Source everywhere" }).click();
  await expect.poll(() => playing(page, a)).toBe("chunked");
});

test("a player that falls back to Auto by itself is put back", async ({ page, sim, signIn }) => {
  // At 1400 x 900 two tiles are two rows of players about 350 pixels high: 360p.
  const [, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  await expect.poll(() => playing(page, b)).toBe("360p30");
  await expect.poll(async () => (await segmentGroups(sim, b)).slice(-1), { timeout: 20_000 }).toEqual(["360p30"]);

  const answer = await sim.control<{ auto_epoch: number }>("POST", `/control/players/${b}`, { fall_back_to_auto: true });
  expect(answer.auto_epoch).toBe(1);
  // The player says Auto for a moment (the menu shows what it plays), then the wall's choice again.
  await expect.poll(() => playing(page, b), { intervals: [100] }).toBe("auto");
  await expect.poll(() => playing(page, b)).toBe("360p30");
  await sim.clearLog();
  await expect.poll(async () => (await segmentGroups(sim, b)).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(3);
  expect(new Set((await segmentGroups(sim, b)).slice(-2))).toEqual(new Set(["360p30"]));
});

test("a quality pinned from the tile's menu holds for the channel across a reload, until given back", async ({
  page,
  sim,
  signIn,
}) => {
  const channels = await openWall(page, sim, signIn, 2);
  const [a, b] = channels.map((c) => c.login);
  await expect.poll(() => playing(page, b)).toBe("360p30");

  await tile(page, b).getByTestId("quality-button").click();
  const menu = tile(page, b).getByTestId("quality-menu");
  await expect(menu.getByRole("menuitemradio")).toHaveText([
    "✓Wall's choice",
    "Auto",
    "1080p60 (source)",
    "720p60",
    "720p",
    "480p",
    "360p",
    "160p",
  ]);
  await page.screenshot({ path: `${SHOTS}/quality-menu.png` });
  await menu.getByRole("menuitemradio", { name: "720p60" }).click();
  await expect.poll(() => playing(page, b)).toBe("720p60");
  await expect.poll(() => savedPins(page)).toEqual([{ [channels[1].id]: "720p60" }]);

  await page.reload();
  await expect(tile(page, b)).toBeVisible();
  await expect.poll(() => playing(page, b), { timeout: 20_000 }).toBe("720p60");
  // Sound moving to the pinned tile and away changes nothing of a pin.
  await tile(page, b).getByTitle("Click to activate (enable audio)").click();
  await tile(page, a).getByTitle("Click to activate (enable audio)").click();
  await expect.poll(() => playing(page, b)).toBe("720p60");

  await tile(page, b).getByTestId("quality-button").click();
  await tile(page, b).getByTestId("quality-menu").getByRole("menuitemradio", { name: "Wall's choice" }).click();
  await expect.poll(() => playing(page, b)).toBe("360p30");
  await expect.poll(() => savedPins(page)).toEqual([{}]);
});

test("the Stats overlay shows the player's figures; a stalled player is reloaded once, with a note", async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(120_000);
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  await tile(page, a).getByRole("button", { name: "Stats" }).click();
  const overlay = tile(page, a).getByTestId("stats-overlay");
  await expect(overlay.locator('[data-stat="Resolution"]')).toHaveText(/^\d+x\d+$/, { timeout: 20_000 });
  await expect(overlay.locator('[data-stat="FPS"]')).toHaveText(/^[1-9]\d*$/);
  await expect(overlay.locator('[data-stat="Bitrate"]')).toHaveText(/^[1-9]\d* kbit\/s$/);
  await expect(overlay.locator('[data-stat="Latency"]')).toHaveText(/^\d+\.\d s$/);
  await expect(overlay.locator('[data-stat="Dropped frames"]')).toHaveText(/^\d+$/);
  await page.screenshot({ path: `${SHOTS}/stats.png` });

  const players = () => sim.control<Record<string, number>>("GET", "/control/players");
  const before = await players();
  await sim.control("POST", `/control/players/${a}`, { stalled: true });
  // Fifteen seconds without progress, then one reload of this player alone.
  await expect(tile(page, a).getByTestId("stall-note")).toHaveText("The video had stopped; the player was reloaded", {
    timeout: 40_000,
  });
  await expect.poll(players).toEqual({ [a]: before[a] + 1, [b]: before[b] });
  await expect(tile(page, b).getByTestId("stall-note")).toHaveCount(0);
  await sim.control("POST", `/control/players/${a}`, { stalled: false });
});

/** Players on the wall at or above Twitch's 400 x 300. */
function playersAtMinimum(page: Page): Promise<number> {
  return page.getByTestId("player-box").evaluateAll(
    (boxes) =>
      boxes.filter((box) => {
        const { width, height } = box.getBoundingClientRect();
        return width >= 400 && height >= 300;
      }).length,
  );
}

test("how many players reach 400 x 300 with one to nine tiles, at 1400 x 900 and 1920 x 1080", async ({ page, sim, signIn }) => {
  test.setTimeout(240_000);
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const channels = await liveChannels(sim, 9);
  await signIn(page);
  const figures: Record<string, number[]> = { "1400x900": [], "1920x1080": [] };
  for (const channel of channels) {
    await addChannel(page, channel);
    for (const size of Object.keys(figures)) {
      const [width, height] = size.split("x").map(Number);
      await page.setViewportSize({ width, height });
      // The tiles lay out on the next frames, and the wall takes a new way of drawing
      // its chats only once the size has held for half a second: the count is read
      // once it has held for longer than that.
      let last = -1;
      let since = Date.now();
      await expect
        .poll(
          async () => {
            const now = await playersAtMinimum(page);
            if (now !== last) [last, since] = [now, Date.now()];
            return Date.now() - since >= 1_000;
          },
          { intervals: [250] },
        )
        .toBe(true);
      figures[size].push(last);
    }
  }
  console.log(`players at 400 x 300 with 1..9 tiles: ${JSON.stringify(figures)}`);
  // Five and six tiles at 1920 x 1080 stand three columns wide; from seven on they
  // reach it with every chat in one column beside the grid. From five at 1400 x 900
  // nothing does, not even the column: docs/architecture.md has the figures.
  expect(figures).toEqual({ "1400x900": [1, 2, 3, 4, 0, 0, 0, 0, 0], "1920x1080": [1, 2, 3, 4, 5, 6, 7, 8, 9] });
  const grid = page.getByTestId("stream-grid");
  await expect(grid).toHaveAttribute("data-chat", "shared");
  await expect(page.getByTestId("shared-chat")).toBeVisible();
  await page.screenshot({ path: `${SHOTS}/nine-shared-1920.png` });
  // Back at 1400 x 900 the column would not bring a player to the minimum: the tiles keep their chats.
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect(grid).toHaveAttribute("data-chat", "tiles");
  await expect(page.getByTestId("shared-chat")).toHaveCount(0);
});
