// What a wall asks of the user before it plays and is heard, in Chromium against the
// simulator's video players (which keep Twitch's autoplay rule: 400 x 300 and in
// sight): a restored wall asks at most one click per tile, the heard tile's click
// also gives it its sound, and switching between grid and focus keeps what is heard.
import type { Page } from "@playwright/test";
import { expect, openWall, test, tileOf as tile } from "./fixtures";

test.beforeEach(async ({ sim }) => {
  await sim.control("POST", "/control/settings", { canvasPlayers: false });
});

const playerFrame = (page: Page, login: string) => tile(page, login).frameLocator("iframe").frameLocator("iframe");
const unmutePrompt = (page: Page, login: string) => tile(page, login).getByText("Click to unmute");
const sound = (page: Page, login: string) => tile(page, login).getByTestId("player-area");
const playPrompt = (page: Page, login: string) => playerFrame(page, login).getByRole("button", { name: "Click to play" });

/** How many prompts a tile draws at once: ours over the player, and the player's own. */
async function promptsOn(page: Page, login: string): Promise<number> {
  return (await unmutePrompt(page, login).count()) + ((await playPrompt(page, login).isVisible()) ? 1 : 0);
}

test("a restored wall asks one click per tile at most; the heard tile's click gives it its sound", async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(120_000);
  const channels = await openWall(page, sim, signIn, 5);
  const logins = channels.map((c) => c.login);
  await page.reload();
  await expect(page.locator('[data-testid="stream-tile"]')).toHaveCount(5);
  const heard = logins[0];
  await expect(tile(page, heard)).toHaveAttribute("data-audible", "true");

  // Five tiles at 1400 x 900 are all under Twitch's 400 x 300: every player waits for
  // its own click, and the heard one shows nothing of ours over it.
  for (const login of logins) await expect(playPrompt(page, login)).toBeVisible();
  for (const login of logins) expect(await promptsOn(page, login), login).toBe(1);

  await playPrompt(page, heard).click();
  await expect(playerFrame(page, heard).locator("#audio")).toHaveText(/^SOUND ON/);
  await expect(playPrompt(page, heard)).toBeHidden();
  // Nothing follows the click: the player says it is heard, and no second prompt comes.
  await expect(sound(page, heard)).toHaveAttribute("data-sound", "heard");
  expect(await promptsOn(page, heard)).toBe(0);
  expect(await tile(page, heard).getAttribute("data-active")).toBe("true");
});

test("a large heard tile plays with its sound at once, and keeps it from grid to focus and back", async ({
  page,
  sim,
  signIn,
}) => {
  await page.setViewportSize({ width: 1920, height: 1080 });
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  const audio = playerFrame(page, a).locator("#audio");
  await expect(audio).toHaveText(/^SOUND ON/);
  await expect(sound(page, a)).toHaveAttribute("data-sound", "heard");
  await expect(unmutePrompt(page, a)).toHaveCount(0);
  await expect(playerFrame(page, b).locator("#audio")).toHaveText("MUTED");

  await page.getByRole("button", { name: "Focus" }).click();
  await expect(tile(page, a)).toHaveAttribute("data-role", "focus-main");
  await expect(sound(page, a)).toHaveAttribute("data-sound", "heard");
  await expect(audio).toHaveText(/^SOUND ON/);
  await expect(unmutePrompt(page, a)).toHaveCount(0);

  await page.getByRole("button", { name: "Grid" }).click();
  await expect(tile(page, a)).toHaveAttribute("data-role", "grid");
  await expect(sound(page, a)).toHaveAttribute("data-sound", "heard");
  await expect(audio).toHaveText(/^SOUND ON/);
  await expect(unmutePrompt(page, a)).toHaveCount(0);
});
