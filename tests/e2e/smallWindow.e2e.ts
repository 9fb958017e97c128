// The smallest window, in Chromium against the simulator: with tiles too small for
// a chat of their own, every chat waits in a drawer at the wall's edge; a channel
// dragged from the search drops onto a tile's picture.
import type { Page } from "@playwright/test";
import { addChannel, expect, liveChannels, openWall, test, tileOf as tile } from "./fixtures";

const SHOTS = "build/e2e-results/small-window";

const drawerTab = (page: Page) => page.getByTestId("chat-drawer-tab");
const drawer = (page: Page) => page.getByTestId("chat-drawer");

test("at 800 x 600 with nine tiles the chats are one click away in a drawer, and back in the tiles on a larger window", async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(120_000);
  const channels = await openWall(page, sim, signIn, 9);
  await page.setViewportSize({ width: 800, height: 600 });
  await expect(page.getByTestId("stream-grid")).toHaveAttribute("data-chat", "drawer");
  await expect(drawerTab(page)).toBeVisible();
  await expect(drawer(page)).toHaveCount(0);
  await page.screenshot({ path: `${SHOTS}/nine-closed.png` });

  await drawerTab(page).click();
  await expect(drawer(page)).toBeVisible();
  const last = channels[8];
  await sim.control("POST", "/control/chat/send", { login: last.login, text: "seen from the drawer" });
  await expect(drawer(page).getByText("seen from the drawer")).toBeVisible();
  // The drawer's input sends too: its channel chooser and field are there.
  await expect(drawer(page).getByRole("textbox")).toBeVisible();
  await page.screenshot({ path: `${SHOTS}/nine-open.png` });
  await drawer(page).getByRole("button", { name: "Hide the chats" }).click();
  await expect(drawer(page)).toHaveCount(0);

  // Six tiles would leave each chat two or three lines: the drawer again.
  for (const channel of channels.slice(6)) await tile(page, channel.login).getByTitle("Remove stream").click();
  await expect(page.getByTestId("stream-grid")).toHaveAttribute("data-chat", "drawer");

  // A window with room gives every tile its chat back, with what was said meanwhile.
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect(page.getByTestId("stream-grid")).toHaveAttribute("data-chat", "tiles");
  await expect(drawerTab(page)).toHaveCount(0);
  await sim.control("POST", "/control/chat/send", { login: channels[0].login, text: "in the tile again" });
  await expect(tile(page, channels[0].login).getByText("in the tile again")).toBeVisible();
});

test("a full tile hides the other tiles' chats beneath it; a dialog is drawn over the whole page", async ({
  page,
  sim,
  signIn,
}) => {
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  await tile(page, a).getByRole("button", { name: "Full tile" }).click();
  await expect(tile(page, a)).toHaveAttribute("data-role", "full");
  await expect(tile(page, b).getByTestId("chat-box")).toBeHidden();
  await page.keyboard.press("Escape");
  await expect(tile(page, b).getByTestId("chat-box")).toBeVisible();

  await page.getByRole("banner").getByRole("button", { name: "Menu", exact: true }).click();
  await page.getByRole("menuitem", { name: "About Panelora" }).click();
  const dialog = page.getByRole("dialog", { name: "About Panelora" });
  await expect(dialog).toBeVisible();
  // At the document's top level, outside the header's box, and the topmost thing at its centre.
  expect(await dialog.evaluate((el) => el.parentElement?.parentElement === document.body)).toBe(true);
  const box = (await dialog.boundingBox())!;
  expect(
    await page.evaluate(
      ([x, y]) => !!document.elementFromPoint(x, y)?.closest('[role="dialog"]'),
      [box.x + box.width / 2, box.y + 10],
    ),
  ).toBe(true);
});

test("a channel dragged from the search drops onto a tile's picture, and the pointer carries its name", async ({
  page,
  sim,
  signIn,
}) => {
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  const spare = (await liveChannels(sim, 4)).find((c) => c.login !== a && c.login !== b)!;
  await page.getByRole("textbox", { name: "Search channels" }).fill(spare.login);
  const row = page
    .getByTestId("search-dropdown")
    .getByRole("button")
    .filter({ has: page.getByAltText(spare.display_name, { exact: true }) });
  await expect(row).toBeVisible();
  const start = (await row.boundingBox())!;
  const picture = (await tile(page, b).getByTestId("player-box").boundingBox())!;
  await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
  await page.mouse.down();
  await page.mouse.move(start.x + start.width / 2 + 10, start.y + start.height / 2 + 10, { steps: 5 });
  await page.mouse.move(picture.x + picture.width / 2, picture.y + picture.height / 2, { steps: 10 });
  // While carried, every player is covered and the tile under the pointer lights.
  await expect(tile(page, a).getByTestId("drag-cover")).toBeVisible();
  await expect(tile(page, b).getByTestId("drop-here")).toBeVisible();
  await page.mouse.up();
  await expect(tile(page, spare.login)).toBeVisible();
  await expect(tile(page, b)).toHaveCount(0);
  await expect(tile(page, a).getByTestId("drag-cover")).toBeHidden();
});

test("a fourth channel does not shrink the chats' type: the chat's width decides", async ({ page, sim, signIn }) => {
  const channels = await openWall(page, sim, signIn, 3);
  const fontOf = () =>
    tile(page, channels[0].login)
      .getByTestId("chat-list")
      .evaluate((el) => getComputedStyle(el).fontSize);
  const withThree = await fontOf();
  const [fourth] = (await liveChannels(sim, 4)).slice(3);
  await addChannel(page, fourth);
  await expect(page.getByTestId("stream-tile")).toHaveCount(4);
  // Same 2 x 2 grid, same tile, same chat width: the same type.
  expect(await fontOf()).toBe(withThree);
});
