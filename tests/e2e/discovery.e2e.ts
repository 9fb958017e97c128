// Finding channels and filling the wall, the followed sidebar's paging, and the
// header's traffic indicator, in Chromium against the simulator.
import type { Locator, Page } from "@playwright/test";
import { expect, test } from "./fixtures";

// Outside the results folder, which each run empties, so the last pictures stay to look at.
const SHOTS = "build/screenshots/discovery";

const searchField = (page: Page) => page.getByRole("textbox", { name: "Search channels" });
const dropdown = (page: Page) => page.getByTestId("search-dropdown");
const sidebar = (page: Page) => page.getByRole("complementary", { name: "Live Channels" });
const tiles = (page: Page) => page.getByTestId("stream-tile");

/** Columns and rows as the grid draws them, read from its computed template. */
async function gridShape(page: Page): Promise<[number, number]> {
  return page.getByTestId("stream-grid").evaluate((grid) => {
    const style = getComputedStyle(grid);
    const count = (template: string) => template.split(" ").filter(Boolean).length;
    return [count(style.gridTemplateColumns), count(style.gridTemplateRows)] as [number, number];
  });
}

/** Screenshots are only worth looking at once the simulator has drawn every picture. */
async function imagesLoaded(area: Locator) {
  await expect
    .poll(() => area.locator("img").evaluateAll((imgs) => imgs.every((img) => (img as HTMLImageElement).complete)), {
      timeout: 20_000,
    })
    .toBe(true);
}

async function addBySearch(page: Page, channel: { login: string; display_name: string }) {
  await searchField(page).fill(channel.login);
  const row = dropdown(page)
    .getByRole("button")
    .filter({ has: page.getByAltText(channel.display_name, { exact: true }) });
  await expect(row).toBeVisible();
  await row.click();
  await expect(searchField(page)).toHaveValue("");
  await expect(dropdown(page)).toBeHidden();
}

/** The sidebar's channel rows (the close and Retry buttons have no image). */
const channelRows = (page: Page, options: { disabled?: boolean } = {}) =>
  sidebar(page)
    .getByRole("button", options)
    .filter({ has: page.getByRole("img") });

const rowOf = (page: Page, name: string) => channelRows(page).filter({ has: page.getByAltText(name, { exact: true }) });

async function addFromSidebar(page: Page): Promise<string> {
  const row = channelRows(page, { disabled: false }).first();
  const name = (await row.getByRole("img").getAttribute("alt")) ?? "";
  await row.click();
  await expect(rowOf(page, name)).toBeDisabled();
  return name;
}

async function openSidebar(page: Page): Promise<Locator> {
  await page.getByRole("button", { name: "Live Followed Channels" }).click();
  await expect(sidebar(page)).toBeVisible();
  await expect(sidebar(page).getByRole("status")).toBeHidden();
  return sidebar(page);
}

test("search and the sidebar fill the wall to nine tiles, growing the grid, and a tenth is refused", async ({
  page,
  sim,
  signIn,
}) => {
  const world = await sim.world();
  const live = world.channels.filter((c) => c.is_live).slice(0, 2);
  await signIn(page);

  await expect(searchField(page)).toHaveAttribute("placeholder", "Add channel...");
  await addBySearch(page, live[0] as { login: string; display_name: string });
  await expect(tiles(page)).toHaveCount(1);
  expect(await gridShape(page)).toEqual([1, 1]);

  await addBySearch(page, live[1] as { login: string; display_name: string });
  await expect(tiles(page)).toHaveCount(2);
  expect(await gridShape(page)).toEqual([1, 2]);

  await openSidebar(page);
  // Channels already on the wall are listed but cannot be added again.
  for (const channel of live) {
    const row = rowOf(page, channel.display_name);
    if (await row.count()) await expect(row).toBeDisabled();
  }

  const expected: Record<number, [number, number]> = {
    3: [2, 2],
    4: [2, 2],
    5: [2, 3],
    6: [2, 3],
    7: [3, 3],
    8: [3, 3],
    9: [3, 3],
  };
  for (let count = 3; count <= 9; count++) {
    await addFromSidebar(page);
    await expect(tiles(page)).toHaveCount(count);
    expect(await gridShape(page), `grid with ${count} tiles`).toEqual(expected[count]);
  }

  // Full: the field is disabled and says why, every sidebar row is disabled.
  await expect(searchField(page)).toBeDisabled();
  await expect(searchField(page)).toHaveAttribute("placeholder", "Max 9 streams");
  await expect(sidebar(page)).toContainText("Max 9 streams reached");
  await expect(channelRows(page).first()).toBeVisible();
  await expect(channelRows(page, { disabled: false })).toHaveCount(0);
  await channelRows(page).first().click({ force: true });
  await expect(tiles(page)).toHaveCount(9);
  expect(await gridShape(page)).toEqual([3, 3]);
  await imagesLoaded(sidebar(page));
  await page.screenshot({ path: `${SHOTS}/wall-full-sidebar.png` });
});

test("a followed channel going live is told once; the channels live at the first look are not", async ({
  page,
  sim,
  signIn,
  bridge,
}) => {
  const channel = (await sim.world()).channels.find((c) => c.followed_by_primary && c.is_live)!;
  await sim.control("POST", `/control/channels/${channel.login}`, { is_live: false });
  await signIn(page);
  const toggle = page.getByRole("button", { name: "Live Followed Channels" });
  await openSidebar(page);
  await toggle.click();
  expect(await bridge.notified(page)).toEqual([]);

  await sim.control("POST", `/control/channels/${channel.login}`, { is_live: true });
  const live = await sim.world();
  const now = live.channels.find((c) => c.login === channel.login)!;
  await openSidebar(page);
  await expect
    .poll(() => bridge.notified(page))
    .toEqual([{ login: channel.login, display_name: channel.display_name, title: now.title, game: now.game_name }]);
  await expect(sidebar(page).getByRole("region", { name: "Went live recently" })).toContainText(channel.display_name);

  // Another look at the same stream tells nothing more.
  await toggle.click();
  await openSidebar(page);
  expect(await bridge.notified(page)).toHaveLength(1);
});

test("the sidebar pages through 150 followed live channels with one users lookup per page", async ({ page, sim, signIn }) => {
  // Without go-live notifications the page makes no looks of its own, so the log holds the sidebar's alone.
  await page.addInitScript(() => localStorage.setItem("panelora.goLive", JSON.stringify({ mode: "off", chosen: [] })));
  await signIn(page);
  await sim.clearLog();
  await openSidebar(page);

  await expect(channelRows(page)).toHaveCount(150);
  await expect(sidebar(page)).toContainText("150 channels live");

  const pages = await sim.log("/helix/streams/followed");
  expect(pages).toHaveLength(2);
  expect(pages[0]!.query.after).toBeUndefined();
  expect(pages[0]!.query.first).toBe("100");
  expect(typeof pages[1]!.query.after).toBe("string");
  expect(pages[1]!.query.after).not.toBe("");

  const lookups = await sim.log("/helix/users");
  const ids = lookups.map((l) => [l.query.id ?? []].flat().length);
  expect(ids).toEqual([100, 50]);

  await imagesLoaded(sidebar(page));
  await page.screenshot({ path: `${SHOTS}/sidebar-open.png` });

  // The close button closes it and the header toggle turns grey again.
  await sidebar(page).getByRole("button", { name: "Close" }).click();
  await expect(sidebar(page)).toBeHidden();
});

test("the search dropdown shows live results with their badge and closes on an outside press", async ({ page, sim, signIn }) => {
  const world = await sim.world();
  const channel = world.channels.find((c) => c.is_live)!;
  await signIn(page);
  await searchField(page).fill(String(channel.login).slice(0, 3));
  const rows = dropdown(page).getByRole("button");
  await expect(rows.first()).toBeVisible();
  await expect(rows.first()).toContainText("LIVE");
  await imagesLoaded(dropdown(page));
  await page.screenshot({ path: `${SHOTS}/search-dropdown.png` });

  const searches = await sim.log("/helix/search/channels");
  expect(searches.at(-1)!.query).toMatchObject({ query: String(channel.login).slice(0, 3), first: "10", live_only: "true" });

  await page.getByTestId("stream-grid").click({ position: { x: 5, y: 5 } });
  await expect(dropdown(page)).toBeHidden();
});

test("search by keyboard: arrows, Enter on a row or on a login typed whole, Escape; rows show viewers and the title", async ({
  page,
  sim,
  signIn,
}) => {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  await signIn(page);
  const world = await sim.world();
  const live = world.channels.filter((c) => c.is_live);
  const field = searchField(page);

  // "/" puts the focus in the field; a letter many live channels share gives several rows.
  await page.keyboard.press("/");
  await expect(field).toBeFocused();
  await page.keyboard.type("a");
  const rows = dropdown(page).getByRole("button");
  await expect.poll(() => rows.count()).toBeGreaterThan(2);
  await expect(rows.first().getByTestId("result-viewers")).toHaveText(/ viewers$/);
  const firstName = await rows.first().locator("img").getAttribute("alt");
  await expect(rows.first()).toContainText(live.find((c) => c.display_name === firstName)!.title);

  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  const marked = dropdown(page).locator('[data-highlighted="true"]');
  await expect(marked).toHaveCount(1);
  // The theme's ring colour marks it, as a 2 px ring inside the row.
  const ring = await marked.evaluate((el) => getComputedStyle(el).boxShadow);
  const purple = await page.evaluate(() => {
    const probe = document.createElement("div");
    probe.style.color = "var(--color-ring-purple)";
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  });
  expect(ring).toContain(purple);
  expect(ring).toContain("inset");
  const second = (await marked.locator("img").getAttribute("alt"))!;
  expect(second).toBe(await rows.nth(1).locator("img").getAttribute("alt"));
  await page.keyboard.press("Enter");
  await expect(tiles(page)).toHaveCount(1);
  await expect(tiles(page).first().getByTestId("tile-name")).toHaveText(second);
  await expect(dropdown(page)).toBeHidden();

  // A login typed whole and Enter at once, before the search's pause: it is added.
  const other = live.find((c) => c.display_name !== second)!;
  await field.focus();
  await page.keyboard.type(other.login);
  await page.keyboard.press("Enter");
  await expect(page.locator(`[data-testid="stream-tile"][data-channel="${other.login}"]`)).toBeVisible();
  await expect(field).toHaveValue("");

  // Escape closes the dropdown and leaves the text; Down opens it again.
  await page.keyboard.type("a");
  await expect(rows.first()).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(dropdown(page)).toBeHidden();
  await expect(field).toHaveValue("a");
  await page.keyboard.press("ArrowDown");
  await expect(dropdown(page).locator('[data-highlighted="true"]')).toHaveCount(1);
  await page.screenshot({ path: `${SHOTS}/search-keyboard.png` });
});

test("the network indicator shows the download rate and the total from the shell's rows", async ({ page, bridge, signIn }) => {
  await signIn(page);
  const indicator = page.getByTestId("network-indicator");
  await expect(indicator).toHaveText("0 B/s");
  await expect(indicator).toHaveAttribute("title", "Total: 0 B");

  const polls = async () => (await bridge.calls(page)).filter((c) => c === "get_all_network_stats").length;
  const nextPoll = async () => {
    const before = await polls();
    await expect.poll(polls, { timeout: 5000 }).toBeGreaterThan(before);
  };

  // The first good answer only primes the sample.
  await bridge.setTrafficRows(page, [
    { process_name: "panelora", bytes_in: 6_000, bytes_out: 10 },
    { process_name: "WebKitNetworkProcess", bytes_in: 4_000, bytes_out: 10 },
  ]);
  await nextPoll();
  await expect(indicator).toHaveText("0 B/s");

  // 20 480 more bytes over one poll period of about 2 s: about 10 KB/s.
  await bridge.setTrafficRows(page, [
    { process_name: "panelora", bytes_in: 16_000, bytes_out: 10 },
    { process_name: "WebKitNetworkProcess", bytes_in: 14_480, bytes_out: 10 },
  ]);
  await nextPoll();
  await expect(indicator).toHaveAttribute("title", "Total: 29.8 KB");
  const rate = (await indicator.textContent()) ?? "";
  expect(rate).toMatch(/^\d+\.\d KB\/s$/);
  expect(parseFloat(rate)).toBeGreaterThan(8);
  expect(parseFloat(rate)).toBeLessThan(12);

  // A failing command leaves the display as it was.
  await bridge.setTrafficRows(page, "Failed to run nettop: program not found");
  await nextPoll();
  await nextPoll();
  await expect(indicator).toHaveText(rate);
  await expect(indicator).toHaveAttribute("title", "Total: 29.8 KB");

  // Sums that shrink give a rate of zero, never a negative one.
  await bridge.setTrafficRows(page, [{ process_name: "panelora", bytes_in: 1_000, bytes_out: 0 }]);
  await nextPoll();
  await expect(indicator).toHaveText("0 B/s");
  await expect(indicator).toHaveAttribute("title", "Total: 1000 B");
});
