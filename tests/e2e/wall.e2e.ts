// The stream wall in Chromium against the simulator: drag-to-swap by pointer and
// keyboard, players that survive a swap, activation and the unmute overlay,
// removal of the active stream, and a look at a full 3x3 wall.
import type { Locator, Page } from "@playwright/test";
import { formatCount } from "../../ui/lib/format";
import { activeLogin, expect, gridOrder, openWall, test, tileOf as tile, type SimControl, type WorldChannel } from "./fixtures";

const SHOTS = "build/e2e-results/wall";

const searchField = (page: Page) => page.getByRole("textbox", { name: "Search channels" });
const handleOf = (page: Page, login: string) => tile(page, login).getByTitle("Drag to swap position");
const overlayOf = (page: Page, login: string) => tile(page, login).getByText("Click to unmute");
/** The player's own frame, inside the tile's frame of the player host. */
const playerFrame = (page: Page, login: string) => tile(page, login).frameLocator("iframe").frameLocator("iframe");

const logins = (channels: WorldChannel[]) => channels.map((c) => c.login);

async function centre(locator: Locator) {
  const box = await locator.boundingBox();
  if (!box) throw new Error("element has no box");
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Presses the handle of `from` and moves by `delta`, or so the tile's centre lands on `to`'s centre. */
async function pressAndMove(page: Page, from: string, to: string | { dx: number; dy: number }) {
  const start = await centre(handleOf(page, from));
  let dx: number;
  let dy: number;
  if (typeof to === "string") {
    const a = await centre(tile(page, from));
    const b = await centre(tile(page, to));
    dx = b.x - a.x;
    dy = b.y - a.y;
  } else {
    ({ dx, dy } = to);
  }
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + dx, start.y + dy, { steps: 12 });
}

async function playerCounts(sim: SimControl): Promise<Record<string, number>> {
  return sim.control<Record<string, number>>("GET", "/control/players");
}

test("dragging a tile onto another swaps just those two, without recreating their players", async ({ page, sim, signIn }) => {
  const channels = await openWall(page, sim, signIn, 4);
  const [a, b, c, d] = logins(channels);
  await expect.poll(() => gridOrder(page)).toEqual([a, b, c, d]);
  await expect.poll(() => playerCounts(sim)).toEqual({ [a]: 1, [b]: 1, [c]: 1, [d]: 1 });

  await pressAndMove(page, a, d);
  // While held, the overlay shows the channel's name beside the tile's own pill,
  // and the preview shows the list move: B, C, D each one place earlier, A last.
  await expect(page.getByText(channels[0].display_name, { exact: true })).toHaveCount(2);
  await expect.poll(() => gridOrder(page)).toEqual([b, c, d, a]);
  await page.mouse.up();

  await expect.poll(() => gridOrder(page)).toEqual([d, b, c, a]);
  // A drop is not a click: the active tile did not change.
  expect(await activeLogin(page)).toBe(a);
  expect(await playerCounts(sim)).toEqual({ [a]: 1, [b]: 1, [c]: 1, [d]: 1 });
  // Dropping a tile on its own slot changes nothing.
  await pressAndMove(page, b, { dx: 30, dy: 20 });
  await page.mouse.up();
  await expect.poll(() => gridOrder(page)).toEqual([d, b, c, a]);
});

test("a press moved 8 px or less is no drag, and Escape or a resize cancels a drag", async ({ page, sim, signIn }) => {
  const channels = await openWall(page, sim, signIn, 3);
  const [a, b, c] = logins(channels);
  // The overlay repeats the held channel's name beside the tile's own pill.
  const heldName = page.getByText(channels[0].display_name, { exact: true });
  await tile(page, b)
    .getByTestId("tile-header")
    .click({ position: { x: 300, y: 10 } });
  expect(await activeLogin(page)).toBe(b);

  await pressAndMove(page, a, { dx: 8, dy: 0 });
  await page.waitForTimeout(300);
  await expect(heldName).toHaveCount(1);
  await page.mouse.up();
  await expect.poll(() => gridOrder(page)).toEqual([a, b, c]);
  // The handle's click activates nothing.
  expect(await activeLogin(page)).toBe(b);

  // One pixel more and the drag starts.
  await pressAndMove(page, a, { dx: 9, dy: 0 });
  await expect(heldName).toHaveCount(2);
  await page.mouse.up();
  await expect(heldName).toHaveCount(1);

  await pressAndMove(page, a, c);
  await expect(heldName).toHaveCount(2);
  await page.keyboard.press("Escape");
  await page.mouse.up();
  await expect.poll(() => gridOrder(page)).toEqual([a, b, c]);
  // The cancelled drag's overlay is gone before the next press: one pressed while it
  // still animates back does not start a drag.
  await expect(heldName).toHaveCount(1);

  await page.evaluate(() => {
    (window as unknown as { resizes: number }).resizes = 0;
    window.addEventListener("resize", () => (window as unknown as { resizes: number }).resizes++);
  });
  await pressAndMove(page, a, b);
  await expect(heldName).toHaveCount(2);
  await page.setViewportSize({ width: 1300, height: 850 });
  await expect.poll(() => page.evaluate(() => (window as unknown as { resizes: number }).resizes)).toBeGreaterThan(0);
  await page.mouse.up();
  await expect.poll(() => gridOrder(page)).toEqual([a, b, c]);
  await expect(heldName).toHaveCount(1);

  // The page being hidden cancels too (the event a minimised window sends).
  await pressAndMove(page, a, b);
  await expect(heldName).toHaveCount(2);
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange", { bubbles: true })));
  await page.mouse.up();
  await expect.poll(() => gridOrder(page)).toEqual([a, b, c]);
  // The next press must wait for the drop animation: one that lands during it is ignored.
  await expect(heldName).toHaveCount(1);

  // A tile never moves into an empty slot: dropped on the empty bottom-right cell
  // of a 2x2 grid with wide cells, the top-left tile swaps with the top-right one.
  const empty = await centre(page.getByTestId("empty-slot"));
  const from = await centre(tile(page, a));
  await pressAndMove(page, a, { dx: empty.x - from.x, dy: empty.y - from.y });
  await page.mouse.up();
  await expect.poll(() => gridOrder(page)).toEqual([b, a, c]);
});

test("the keyboard picks a tile up, moves it right and drops it", async ({ page, sim, signIn }) => {
  const [a, b, c, d] = logins(await openWall(page, sim, signIn, 4));
  const pause = () => page.waitForTimeout(150);

  await handleOf(page, a).focus();
  await page.keyboard.press("Space");
  await pause();
  await page.keyboard.press("ArrowRight");
  await pause();
  await page.keyboard.press("Enter");
  await expect.poll(() => gridOrder(page)).toEqual([b, a, c, d]);

  // With no tile to the right, ArrowRight does nothing and the drop changes nothing.
  await handleOf(page, a).focus();
  await page.keyboard.press("Space");
  await pause();
  await page.keyboard.press("ArrowRight");
  await pause();
  await page.keyboard.press("Enter");
  await page.waitForTimeout(400);
  expect(await gridOrder(page)).toEqual([b, a, c, d]);
  expect(await playerCounts(sim)).toEqual({ [a]: 1, [b]: 1, [c]: 1, [d]: 1 });
});

test("activation moves the sound; a blocked unmute shows the overlay, whose click does not activate", async ({
  page,
  sim,
  signIn,
}) => {
  await sim.control("POST", "/control/settings", { blockUnmute: true });
  const channels = await openWall(page, sim, signIn, 2);
  const [a, b] = logins(channels);

  // The first stream is the audible one; its player refuses the sound, so it offers the overlay.
  await expect(overlayOf(page, a)).toBeVisible();
  await expect(overlayOf(page, b)).toHaveCount(0);
  await overlayOf(page, a).click();
  await expect(overlayOf(page, a)).toHaveCount(0);
  expect(await activeLogin(page)).toBe(a);

  // Activating B by its header mutes A; B stays muted in the player, so its overlay appears.
  await tile(page, b).getByTitle("Click to activate (enable audio)").click();
  expect(await activeLogin(page)).toBe(b);
  await expect(overlayOf(page, b)).toBeVisible();
  await expect(overlayOf(page, a)).toHaveCount(0);
  await expect(tile(page, b).getByTitle("Currently active (has audio)")).toBeVisible();

  // The quick-switch thumbnail activates as well.
  await page.getByTestId("quick-switch").getByTitle(channels[0].display_name, { exact: true }).click();
  expect(await activeLogin(page)).toBe(a);
  await expect(overlayOf(page, b)).toHaveCount(0);
});

test("a player slow to be ready gets its sound once it is, without a click", async ({ page, sim, signIn }) => {
  // The player frame takes a few seconds to load, as a real one may on a slow link;
  // a command the page posted meanwhile would be lost.
  await sim.control("POST", "/control/settings", { playerReadyDelaySeconds: 4 });
  const [channel] = await openWall(page, sim, signIn, 1);
  const frame = playerFrame(page, channel.login);
  await expect(frame.locator("body:not([data-ready])")).toHaveCount(1);
  await expect(overlayOf(page, channel.login)).toHaveCount(0);

  await expect(frame.locator("body[data-ready]")).toHaveCount(1, { timeout: 15_000 });
  await expect(frame.locator("#audio")).toHaveText(/^SOUND ON/);
  await expect(overlayOf(page, channel.login)).toHaveCount(0);
});

test("tiles show live statistics; removing the active tile makes the oldest remaining one active", async ({
  page,
  sim,
  signIn,
}) => {
  const channels = await openWall(page, sim, signIn, 3);
  const [a, b, c] = logins(channels);

  const viewers = tile(page, a).getByTitle("Current viewers");
  await expect(viewers).toBeVisible();
  if (typeof channels[0].viewer_count === "number") await expect(viewers).toHaveText(formatCount(channels[0].viewer_count));
  await expect(tile(page, a).getByTitle("Followers")).toBeVisible();
  await expect(tile(page, a).getByText(/^\d{2,}:\d{2}$/)).toBeVisible();

  // Put C first in the grid, make B active, then remove B: A, the oldest, takes over.
  await pressAndMove(page, c, a);
  await page.mouse.up();
  await expect.poll(() => gridOrder(page)).toEqual([c, b, a]);
  await tile(page, b)
    .getByTestId("tile-header")
    .click({ position: { x: 300, y: 10 } });
  expect(await activeLogin(page)).toBe(b);
  await tile(page, b).getByTitle("Remove stream").click();
  await expect(tile(page, b)).toHaveCount(0);
  expect(await activeLogin(page)).toBe(a);
  await expect(page.getByTestId("stream-grid")).toHaveAttribute("data-layout", "1x2");
});

test("a full 3x3 wall", async ({ page, sim, signIn }) => {
  await openWall(page, sim, signIn, 9);
  await expect(page.getByTestId("stream-grid")).toHaveAttribute("data-layout", "3x3");
  await expect(searchField(page)).toBeDisabled();
  await expect(searchField(page)).toHaveAttribute("placeholder", "Max 9 streams");
  // The app's document runs its own scripts only; each player runs in a frame of the
  // player host, one per channel.
  const scripts = await page.locator("script[src]").evaluateAll((found) => found.map((s) => (s as HTMLScriptElement).src));
  expect(scripts.every((src) => src.startsWith("http://localhost:1420/"))).toBe(true);
  await expect(page.locator('iframe[src^="http://localhost:1421/?nonce="]')).toHaveCount(9);
  const counts = await playerCounts(sim);
  expect(Object.values(counts)).toEqual(Array(9).fill(1));
  await page.screenshot({ path: `${SHOTS}/wall-3x3.png` });
});
