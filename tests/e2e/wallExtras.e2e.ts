// The wall's extras, in Chromium against the simulator: headers that fit the window
// and tile headers that keep their statistics; several tiles heard at once.
import type { Locator, Page } from "@playwright/test";
import { WALLS_KEY } from "./bridgeStub";
import {
  activeLogin,
  addChannel,
  expect,
  gridOrder,
  liveChannels,
  openWall,
  test,
  tileOf as tile,
  type SimControl,
} from "./fixtures";

const SHOTS = "build/e2e-results/wall-extras";

type Stat = "uptime" | "viewers" | "followers";

/** The statistics each tile shows whole: laid out, and not cut by the header's clipped left part. */
function shownStats(page: Page): Promise<{ widthRem: number; stats: Stat[] }[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('[data-testid="stream-tile"]')].map((tile) => {
      const left = tile.querySelector('[data-testid="tile-header"]')!.firstElementChild!.getBoundingClientRect();
      const stats = [...tile.querySelectorAll<HTMLElement>("[data-stat]")]
        .filter((el) => {
          const box = el.getBoundingClientRect();
          return el.checkVisibility() && box.width > 0 && box.left >= left.left - 0.5 && box.right <= left.right + 0.5;
        })
        .map((el) => el.dataset.stat as Stat);
      return { widthRem: tile.getBoundingClientRect().width / 16, stats };
    }),
  );
}

/** Header controls that leave the window, or cover each other. */
function headerProblems(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const header = document.querySelector("header")!;
    const name = (el: Element) =>
      `${el.tagName.toLowerCase()}[${(el.getAttribute("title") ?? el.textContent ?? "").trim().slice(0, 24)}]`;
    const controls = [...header.querySelectorAll("button, input, img, h1, [data-testid=network-indicator]")].filter((el) => {
      const box = el.getBoundingClientRect();
      return el.checkVisibility() && box.width > 2 && !el.closest('[role="menu"], [data-testid="search-dropdown"]');
    });
    const problems: string[] = [];
    for (const el of controls) {
      const box = el.getBoundingClientRect();
      if (box.left < -0.5 || box.right > innerWidth + 0.5)
        problems.push(`${name(el)} leaves the window (${Math.round(box.left)}..${Math.round(box.right)})`);
    }
    for (const [i, x] of controls.entries())
      for (const y of controls.slice(i + 1)) {
        if (x.contains(y) || y.contains(x)) continue;
        const p = x.getBoundingClientRect();
        const q = y.getBoundingClientRect();
        if (
          Math.min(p.right, q.right) - Math.max(p.left, q.left) > 1 &&
          Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 1
        )
          problems.push(`${name(x)} covers ${name(y)}`);
      }
    return problems;
  });
}

/** Which statistics a tile of each wall shows, by window and sidebar. */
const STATS_TABLE: Array<{ tiles: 4 | 9; size: [number, number]; sidebar: boolean; stats: Stat[] }> = [
  { tiles: 4, size: [800, 600], sidebar: false, stats: ["uptime", "viewers", "followers"] },
  // A 14.5rem tile: the name and the controls fill its header.
  { tiles: 4, size: [800, 600], sidebar: true, stats: [] },
  { tiles: 4, size: [1400, 900], sidebar: false, stats: ["uptime", "viewers", "followers"] },
  { tiles: 4, size: [1400, 900], sidebar: true, stats: ["uptime", "viewers", "followers"] },
  { tiles: 9, size: [800, 600], sidebar: false, stats: [] },
  { tiles: 9, size: [800, 600], sidebar: true, stats: [] },
  { tiles: 9, size: [1400, 900], sidebar: false, stats: ["uptime", "viewers", "followers"] },
  { tiles: 9, size: [1400, 900], sidebar: true, stats: ["uptime", "viewers", "followers"] },
];

test("tile headers keep their statistics on a 3 x 3 wall at 1400 x 900; the header stays in the window at every width", async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(300_000);
  const channels = await liveChannels(sim, 9);
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  await signIn(page);
  const sidebarToggle = page.getByTitle("Live Followed Channels");
  let added = 0;
  for (const tiles of [4, 9] as const) {
    for (; added < tiles; added++) await addChannel(page, channels[added]);
    // Every tile has its statistics before their room is judged.
    await expect(page.locator('[data-stat="followers"]')).toHaveCount(tiles);
    await expect(page.locator('[data-stat="viewers"]')).toHaveCount(tiles);
    await expect(page.locator('[data-stat="uptime"]')).toHaveCount(tiles);
    for (const row of STATS_TABLE.filter((r) => r.tiles === tiles)) {
      if ((await sidebarToggle.getAttribute("aria-pressed")) !== String(row.sidebar)) await sidebarToggle.click();
      await page.setViewportSize({ width: row.size[0], height: row.size[1] });
      const where = `${tiles} tiles, ${row.size.join(" x ")}, sidebar ${row.sidebar ? "open" : "closed"}`;
      await expect
        .poll(async () => (await shownStats(page)).map((t) => t.stats), { message: where })
        .toEqual(Array(tiles).fill(row.stats));
      await page.screenshot({ path: `${SHOTS}/stats-${tiles}-${row.size.join("x")}${row.sidebar ? "-sidebar" : ""}.png` });
    }
    if ((await sidebarToggle.getAttribute("aria-pressed")) === "true") await sidebarToggle.click();
    // From the smallest window up, every control of the header stays inside it.
    for (let width = 800; width <= 1920; width += 40) {
      await page.setViewportSize({ width, height: 900 });
      await expect.poll(() => headerProblems(page), { message: `${tiles} tiles, ${width} px` }).toEqual([]);
    }
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.screenshot({ path: `${SHOTS}/1920x1080-${tiles}.png` });
  }
});

/** What the simulator's player in a tile plays: "MUTED", or "SOUND ON" and its volume. */
const sound = (page: Page, login: string) => tile(page, login).frameLocator("iframe").frameLocator("iframe").locator("#audio");

async function savedWall(page: Page, userId: string): Promise<Record<string, any> | undefined> {
  const text = await page.evaluate((k) => sessionStorage.getItem(k), WALLS_KEY);
  const files = text === null ? {} : (JSON.parse(text) as Record<string, string>);
  return files[userId] === undefined ? undefined : JSON.parse(files[userId]);
}

test("several tiles are heard at once, each at its own volume, also after a reload; Solo and the keys leave one", async ({
  page,
  sim,
  signIn,
}) => {
  const channels = await openWall(page, sim, signIn, 3);
  const [a, b, c] = channels.map((ch) => ch.login);
  const userId = (await sim.world()).users[0].id as string;
  const slider = (login: string) => tile(page, login).getByRole("slider", { name: "Volume" });
  // Where the header is short of room the slider opens from its button under the pointer.
  const setVolume = async (login: string, percent: string) => {
    await tile(page, login).getByTestId("volume-control").hover();
    await slider(login).fill(percent);
  };
  // Each audible player gets its sound without a click; none asks.
  const unmute = (login: string) => tile(page, login).getByText("Click to unmute");
  await expect(sound(page, a)).toHaveText(/^SOUND ON/);
  await expect(unmute(a)).toHaveCount(0);

  // Ctrl+click adds B to the sound; A stays the active tile.
  await tile(page, b)
    .getByTitle("Click to activate (enable audio)")
    .click({ modifiers: ["Control"] });
  await expect(tile(page, b)).toHaveAttribute("data-audible", "true");
  expect(await activeLogin(page)).toBe(a);
  await setVolume(a, "30");
  await setVolume(b, "70");
  await expect(sound(page, a)).toHaveText("SOUND ON 30%");
  await expect(sound(page, b)).toHaveText("SOUND ON 70%");
  await expect(sound(page, c)).toHaveText("MUTED");
  await expect(slider(c)).toHaveCount(0);
  const [idA, idB, idC] = channels.map((ch) => ch.id);
  await expect.poll(async () => (await savedWall(page, userId))?.audibleChannelIds).toEqual([idA, idB]);
  await page.screenshot({ path: `${SHOTS}/two-audible.png` });

  await page.reload();
  await expect(tile(page, c)).toBeVisible();
  await expect(sound(page, b)).toHaveText("SOUND ON 70%");
  for (const login of [a, b, c]) await expect(unmute(login)).toHaveCount(0);
  expect(await activeLogin(page)).toBe(a);
  await expect(tile(page, b)).toHaveAttribute("data-audible", "true");
  // The button tells the volume whether the slider is open or folded away.
  await expect(tile(page, a).getByRole("button", { name: "Volume 30%" })).toBeVisible();
  await expect(tile(page, b).getByRole("button", { name: "Volume 70%" })).toBeVisible();
  await expect(sound(page, a)).toHaveText("SOUND ON 30%");
  await expect(sound(page, b)).toHaveText("SOUND ON 70%");
  await expect(sound(page, c)).toHaveText("MUTED");

  // The tile menu adds C too; Solo on it then quiets the others.
  await tile(page, c).getByRole("button", { name: "Tile menu" }).click();
  await page.getByRole("menuitem", { name: "Add to sound" }).click();
  await expect(sound(page, c)).toHaveText("SOUND ON 50%");
  await expect(sound(page, a)).toHaveText("SOUND ON 30%");
  await tile(page, c).getByRole("button", { name: "Tile menu" }).click();
  await page.getByRole("menuitem", { name: "Solo" }).click();
  await expect(sound(page, a)).toHaveText("MUTED");
  await expect(sound(page, b)).toHaveText("MUTED");
  await expect(sound(page, c)).toHaveText("SOUND ON 50%");
  expect(await activeLogin(page)).toBe(c);
  await expect.poll(async () => (await savedWall(page, userId))?.audibleChannelIds).toEqual([idC]);

  // A number key moves the sound to one tile, whatever was heard before.
  await tile(page, b)
    .getByTitle("Click to activate (enable audio)")
    .click({ modifiers: ["Control"] });
  await expect(sound(page, b)).toHaveText("SOUND ON 70%");
  await page.keyboard.press("1");
  await expect(sound(page, a)).toHaveText("SOUND ON 30%");
  await expect(sound(page, b)).toHaveText("MUTED");
  await expect(sound(page, c)).toHaveText("MUTED");
});

/**
 * Drags with the pointer in small steps: Chromium starts a drag only after the
 * pointer has moved with the button held, which one jump to the target can miss.
 */
async function dragOnto(page: Page, from: Locator, to: Locator): Promise<void> {
  const start = (await from.boundingBox())!;
  const end = (await to.boundingBox())!;
  await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
  await page.mouse.down();
  await page.mouse.move(start.x + start.width / 2 + 10, start.y + start.height / 2 + 10, { steps: 5 });
  await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2, { steps: 10 });
  await expect(to.getByTestId("drop-here")).toBeVisible();
  await page.mouse.up();
}

/** Sends one chat line to a channel; how many subscriptions it reached. */
async function delivered(sim: SimControl, login: string, text: string): Promise<number> {
  return (await sim.control<{ delivered: number }>("POST", "/control/chat/send", { login, text })).delivered;
}

test("a channel dropped on a tile from the search or the sidebar takes its place; the old one's player and chat go", async ({
  page,
  sim,
  signIn,
}) => {
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((ch) => ch.login);
  const onWall = new Set([a, b]);
  const spare = (await liveChannels(sim, 6)).filter((ch) => !onWall.has(ch.login));
  const c = spare[0];

  // From the search: C onto A, the audible tile in the first place.
  await page.getByRole("textbox", { name: "Search channels" }).fill(c.login);
  const result = page
    .getByTestId("search-dropdown")
    .getByRole("button")
    .filter({ has: page.getByAltText(c.display_name, { exact: true }) });
  await dragOnto(page, result, tile(page, a));
  await expect(tile(page, c.login)).toBeVisible();
  await expect(tile(page, a)).toHaveCount(0);
  await expect.poll(() => gridOrder(page)).toEqual([c.login, b]);
  expect(await activeLogin(page)).toBe(c.login);
  await expect(page.locator("html")).not.toHaveAttribute("data-channel-drag");
  // The old channel's player and chat subscription are gone; the new one's came.
  await expect(page.locator(`[data-player-channel="${a}"]`)).toHaveCount(0);
  // One player made for C; B's was left as it was.
  await expect
    .poll(() => sim.control<Record<string, number>>("GET", "/control/players"))
    .toEqual({ [a]: 1, [b]: 1, [c.login]: 1 });
  await expect.poll(() => delivered(sim, a, "anyone there?")).toBe(0);
  await expect.poll(() => delivered(sim, c.login, "hello, new tile")).toBeGreaterThan(0);
  await expect(tile(page, c.login).getByText("hello, new tile").first()).toBeVisible();

  // From the sidebar: a followed live channel not on the wall onto B.
  await page.getByTitle("Live Followed Channels").click();
  const sidebar = page.getByRole("complementary", { name: "Live Channels" });
  const row = sidebar.locator('button[draggable="true"]').first();
  await expect(row).toBeVisible();
  const name = await row.locator("img").first().getAttribute("alt");
  await dragOnto(page, row, tile(page, b));
  const d = (await sim.world()).channels.find((ch) => ch.display_name === name)!;
  await expect(tile(page, d.login)).toBeVisible();
  await expect.poll(() => gridOrder(page)).toEqual([c.login, d.login]);
  await expect.poll(() => delivered(sim, b, "still here?")).toBe(0);
  await page.screenshot({ path: `${SHOTS}/replaced.png` });

  // A channel already on the wall changes nothing where it is dropped.
  await page.getByRole("textbox", { name: "Search channels" }).fill(c.login);
  const warnings: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "warning") warnings.push(message.text());
  });
  await dragOnto(page, result, tile(page, d.login));
  await expect.poll(() => warnings).toContain("Channel already in grid");
  expect(await gridOrder(page)).toEqual([c.login, d.login]);
});
