// The wall a viewer comes back to, in Chromium against the simulator: the saved
// wall across a reload (per account, a corrupt one set aside, a newer one left alone), chats hidden and
// shown again with what came meanwhile, the focus arrangement, the full tile, the
// volume, the keys, and the header and tiles at the smallest and largest windows.
import type { Locator, Page } from "@playwright/test";
import { KEPT_WALLS_KEY, WALLS_KEY } from "./bridgeStub";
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

const SHOTS = "build/e2e-results/wall-view";

const searchField = (page: Page) => page.getByRole("textbox", { name: "Search channels" });
const tiles = (page: Page) => page.getByTestId("stream-tile");
const chatList = (t: Locator) => t.getByTestId("chat-list");
const grid = (page: Page) => page.getByTestId("stream-grid");

function playerCounts(sim: SimControl): Promise<Record<string, number>> {
  return sim.control("GET", "/control/players");
}

async function savedWalls(page: Page): Promise<Record<string, any>> {
  const text = await page.evaluate((k) => sessionStorage.getItem(k), WALLS_KEY);
  const files = text === null ? {} : (JSON.parse(text) as Record<string, string>);
  return Object.fromEntries(Object.entries(files).map(([id, doc]) => [id, JSON.parse(doc)]));
}

async function boxOf(locator: Locator) {
  const box = await locator.boundingBox();
  if (!box) throw new Error("element has no box");
  return box;
}

test("the wall comes back after a reload, per account; a corrupt one is set aside, a newer one left alone", async ({
  page,
  sim,
  signIn,
}) => {
  const channels = await openWall(page, sim, signIn, 3);
  const [a, b, c] = channels.map((ch) => ch.login);
  const world = await sim.world();
  const primary = world.users[0].id as string;

  await tile(page, b).getByTitle("Click to activate (enable audio)").click();
  await tile(page, c).getByRole("button", { name: "Hide chat" }).click();
  await page.getByRole("button", { name: "Focus" }).click();
  await expect.poll(async () => (await savedWalls(page))[primary]?.arrangement).toBe("focus");

  await page.reload();
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
  await expect(tiles(page)).toHaveCount(3);
  await expect(grid(page)).toHaveAttribute("data-arrangement", "focus");
  expect(await activeLogin(page)).toBe(b);
  await expect(tile(page, b)).toHaveAttribute("data-role", "focus-main");
  await page.getByRole("button", { name: "Grid" }).click();
  await expect.poll(() => gridOrder(page)).toEqual([a, b, c]);
  await expect(tile(page, c)).toHaveAttribute("data-chat", "hidden");
  await expect(tile(page, a)).toHaveAttribute("data-chat", "side");
  // The thumbnails keep the order of addition too.
  expect(
    await page
      .getByTestId("quick-switch")
      .getByRole("button")
      .evaluateAll((bs) => bs.map((x) => x.getAttribute("title"))),
  ).toEqual(channels.map((ch) => ch.display_name));

  // Another account gets a wall of its own; signing back in brings the first one back.
  await page.getByRole("button", { name: "Logout" }).click();
  await page.getByRole("button", { name: "Sign out" }).click();
  const second = await sim.issueTokens("secondary");
  await page.evaluate((tokens) => sessionStorage.setItem("__panelora_stub_tokens", JSON.stringify(tokens)), {
    twitch_access_token: second.access_token,
    twitch_refresh_token: second.refresh_token,
  });
  await page.reload();
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
  await expect(page.getByText("Add a channel")).toBeVisible();
  await expect(tiles(page)).toHaveCount(0);

  // A document this program cannot read starts an empty wall and is kept aside; one
  // a newer version wrote starts an empty wall too, but stays where it is, unwritten.
  const warnings: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "warning") warnings.push(message.text());
  });
  const storeWall = (text: string) =>
    page.evaluate(
      ([key, id, doc]) => {
        const walls = JSON.parse(sessionStorage.getItem(key) ?? "{}");
        walls[id] = doc;
        sessionStorage.setItem(key, JSON.stringify(walls));
      },
      [WALLS_KEY, primary, text] as const,
    );
  const signInAgain = async () => {
    const tokens = await sim.issueTokens("primary");
    await page.evaluate((t) => sessionStorage.setItem("__panelora_stub_tokens", JSON.stringify(t)), {
      twitch_access_token: tokens.access_token,
      twitch_refresh_token: tokens.refresh_token,
    });
    await page.reload();
    await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
    await expect(page.getByText("Add a channel")).toBeVisible();
  };
  const corrupt = '{"version": 1, "streams": ';
  await storeWall(corrupt);
  await signInAgain();
  await expect.poll(() => warnings.filter((w) => w.startsWith("Saved wall set aside"))).toHaveLength(1);
  const kept = await page.evaluate((k) => JSON.parse(sessionStorage.getItem(k) ?? "[]"), KEPT_WALLS_KEY);
  expect(kept).toEqual([corrupt]);
  expect((await savedWalls(page))[primary]).toBeUndefined();

  const newer = '{"version": 99, "streams": "from a newer program"}';
  await storeWall(newer);
  await signInAgain();
  await expect.poll(() => warnings.filter((w) => w.startsWith("Saved wall written by a newer version"))).toHaveLength(1);
  const after = await page.evaluate((k) => JSON.parse(sessionStorage.getItem(k) ?? "{}"), WALLS_KEY);
  expect(after[primary]).toBe(newer);
  expect(await page.evaluate((k) => JSON.parse(sessionStorage.getItem(k) ?? "[]"), KEPT_WALLS_KEY)).toEqual([corrupt]);
});

test("hidden chats keep receiving and show what came meanwhile", async ({ page, sim, signIn }) => {
  const [one, two] = await openWall(page, sim, signIn, 2);
  const hidden = tile(page, two.login);
  await expect(chatList(hidden)).toContainText("Waiting for messages...");
  await sim.clearLog();

  await hidden.getByRole("button", { name: "Hide chat" }).click();
  await expect(hidden).toHaveAttribute("data-chat", "hidden");
  await expect(chatList(hidden)).toBeHidden();
  // Video only: the player has the whole width of the tile.
  const tileBox = await boxOf(hidden);
  expect((await boxOf(hidden.getByTestId("player-box"))).width).toBeGreaterThan(tileBox.width - 4);

  for (const text of ["while hidden 1", "while hidden 2"]) {
    await sim.control("POST", "/control/chat/send", { login: two.login, text });
  }
  await sim.control("POST", "/control/chat/send", { login: one.login, text: "beside it" });
  await expect(chatList(tile(page, one.login))).toContainText("beside it");

  await hidden.getByRole("button", { name: "Show chat" }).click();
  await expect(chatList(hidden)).toBeVisible();
  await expect(chatList(hidden)).toContainText("while hidden 1");
  await expect(chatList(hidden)).toContainText("while hidden 2");
  // The list is at its end, and nothing was unsubscribed or subscribed again.
  expect(await chatList(hidden).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).toBeLessThan(50);
  expect((await sim.log("/helix/eventsub/subscriptions")).map((r) => r.method)).toEqual([]);

  // All at once, from the header; the label follows the state.
  await page.getByTitle("Hide all chats").click();
  await expect(tiles(page).and(page.locator('[data-chat="hidden"]'))).toHaveCount(2);
  await page.screenshot({ path: `${SHOTS}/grid-hidden-chats.png` });
  await page.getByTitle("Show all chats").click();
  await expect(tiles(page).and(page.locator('[data-chat="hidden"]'))).toHaveCount(0);
});

test("focus: the audible stream large, the others beside it, without reloading a player", async ({ page, sim, signIn }) => {
  // Nine animated players on a shared machine take a while to open.
  test.setTimeout(150_000);
  const channels = await openWall(page, sim, signIn, 9);
  const logins = channels.map((c) => c.login);
  await expect.poll(() => playerCounts(sim)).toEqual(Object.fromEntries(logins.map((l) => [l, 1])));

  await page.getByRole("button", { name: "Focus" }).click();
  await expect(grid(page)).toHaveAttribute("data-arrangement", "focus");
  await expect(tile(page, logins[0])).toHaveAttribute("data-role", "focus-main");
  const large = await boxOf(tile(page, logins[0]).getByTestId("player-box"));
  expect(large.width).toBeGreaterThanOrEqual(400);
  expect(large.height).toBeGreaterThanOrEqual(300);
  await expect(tile(page, logins[0]).getByTestId("small-player-hint")).toHaveCount(0);
  await expect(page.locator('[data-role="focus-side"]')).toHaveCount(8);
  // The small ones are video only and in grid order, two columns of four.
  await expect(page.locator('[data-role="focus-side"][data-chat="hidden"]')).toHaveCount(8);
  await page.screenshot({ path: `${SHOTS}/focus.png` });

  // Choosing another tile makes it the large one.
  await tile(page, logins[5]).getByTestId("tile-header").click();
  await expect(tile(page, logins[5])).toHaveAttribute("data-role", "focus-main");
  await expect(tile(page, logins[0])).toHaveAttribute("data-role", "focus-side");
  const moved = await boxOf(tile(page, logins[5]).getByTestId("player-box"));
  expect(moved.width).toBeGreaterThanOrEqual(400);
  expect(moved.height).toBeGreaterThanOrEqual(300);

  await page.getByRole("button", { name: "Grid" }).click();
  await expect.poll(() => gridOrder(page)).toEqual(logins);
  // In the 3x3 grid at 1400 x 900 every player is below Twitch's minimum: each says so.
  await expect(page.getByTestId("small-player-hint")).toHaveCount(9);
  expect(await playerCounts(sim)).toEqual(Object.fromEntries(logins.map((l) => [l, 1])));
});

test("a full tile: button, double-click on the player area, F and Escape", async ({ page, sim, signIn }) => {
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  const viewport = page.viewportSize()!;
  const fills = async (login: string) => {
    const box = await boxOf(tile(page, login));
    return box.x === 0 && box.y === 0 && box.width === viewport.width && box.height === viewport.height;
  };

  await tile(page, b).getByRole("button", { name: "Full tile" }).click();
  await expect(tile(page, b)).toHaveAttribute("data-role", "full");
  expect(await fills(b)).toBe(true);
  await page.screenshot({ path: `${SHOTS}/full-tile.png` });
  await tile(page, b).getByRole("button", { name: "Exit full tile" }).click();
  await expect(tile(page, b)).toHaveAttribute("data-role", "grid");

  // A double-click on the player area (outside the player's own frame) goes there and back.
  await tile(page, a).getByTestId("player-box").dispatchEvent("dblclick");
  await expect(tile(page, a)).toHaveAttribute("data-role", "full");
  await tile(page, a).getByTestId("player-box").dispatchEvent("dblclick");
  await expect(tile(page, a)).toHaveAttribute("data-role", "grid");

  // F takes the audible tile; Escape returns.
  await page.keyboard.press("f");
  await expect(tile(page, a)).toHaveAttribute("data-role", "full");
  expect(await fills(a)).toBe(true);
  // With a tile full, 2 shows tile 2 there, audible.
  await page.keyboard.press("2");
  await expect(tile(page, b)).toHaveAttribute("data-role", "full");
  expect(await activeLogin(page)).toBe(b);
  await page.keyboard.press("Escape");
  await expect(page.locator('[data-role="full"]')).toHaveCount(0);
  expect(await playerCounts(sim)).toEqual({ [a]: 1, [b]: 1 });
});

test("the volume slider sets the audible player's volume, kept per channel", async ({ page, sim, signIn }) => {
  const [a, b] = (await openWall(page, sim, signIn, 2)).map((c) => c.login);
  const world = await sim.world();
  const audio = (login: string) => tile(page, login).frameLocator("iframe").frameLocator("iframe").locator("#audio");
  // Only the audible tile has a slider.
  await expect(tile(page, b).getByRole("slider", { name: "Volume" })).toHaveCount(0);
  const slider = tile(page, a).getByRole("slider", { name: "Volume" });
  await expect(slider).toHaveValue("50");
  await slider.fill("30");
  await expect(audio(a)).toHaveAttribute("data-volume", "0.3");
  await expect(audio(b)).toHaveAttribute("data-volume", "0.5");

  const channelA = world.channels.find((c) => c.login === a)!;
  await expect.poll(async () => (await savedWalls(page))[world.users[0].id]?.volumes).toEqual({ [channelA.id]: 0.3 });
  await page.reload();
  await expect(tiles(page)).toHaveCount(2);
  await expect(tile(page, a).getByRole("slider", { name: "Volume" })).toHaveValue("30");
  await expect(audio(a)).toHaveAttribute("data-volume", "0.3");
});

test("keys act on the wall, and never while typing in a text field", async ({ page, sim, signIn }) => {
  const channels = await openWall(page, sim, signIn, 3);
  const [a, b, c] = channels.map((ch) => ch.login);
  await tile(page, a).getByTestId("tile-header").click();

  await page.keyboard.press("3");
  expect(await activeLogin(page)).toBe(c);
  await page.keyboard.press("9");
  expect(await activeLogin(page)).toBe(c);
  await page.keyboard.press("g");
  await expect(grid(page)).toHaveAttribute("data-arrangement", "focus");
  await page.keyboard.press("g");
  await expect(grid(page)).toHaveAttribute("data-arrangement", "grid");
  await page.keyboard.press("c");
  await expect(page.locator('[data-chat="hidden"]')).toHaveCount(3);
  await page.keyboard.press("c");
  await expect(page.locator('[data-chat="hidden"]')).toHaveCount(0);
  // With Ctrl the key is the browser's, not ours.
  await page.keyboard.press("Control+g");
  await expect(grid(page)).toHaveAttribute("data-arrangement", "grid");

  // "/" focuses the search without typing itself; in the field the keys are text.
  await page.keyboard.press("/");
  await expect(searchField(page)).toBeFocused();
  await page.keyboard.type("gcf1");
  await expect(searchField(page)).toHaveValue("gcf1");
  await searchField(page).fill("");
  const message = tile(page, b).getByPlaceholder("Message");
  await message.click();
  await page.keyboard.type("2fg/c");
  await page.keyboard.press("Escape");
  await expect(message).toHaveValue("2fg/c");
  // A click in a chat does not activate its tile, and the typed keys did nothing either.
  expect(await activeLogin(page)).toBe(c);
  await expect(grid(page)).toHaveAttribute("data-arrangement", "grid");
  await expect(page.locator('[data-role="full"], [data-chat="hidden"]')).toHaveCount(0);

  // The list of keys, from the header; Escape closes it without touching the wall.
  await page.getByRole("button", { name: "Keyboard shortcuts" }).click();
  const dialog = page.getByRole("dialog", { name: "Keyboard shortcuts" });
  await expect(dialog).toContainText("Hide or show all chats");
  await expect(dialog).toContainText("Close the audible tile");
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);

  // The sound's keys, from the page itself (nothing focused): the arrows move it along
  // the grid, M silences and gives back, + and − step the volume.
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const volumeOf = (login: string) => tile(page, login).getByTestId("volume-control").getByRole("button");
  await page.keyboard.press("ArrowRight");
  expect(await activeLogin(page)).toBe(a);
  await page.keyboard.press("ArrowLeft");
  expect(await activeLogin(page)).toBe(c);
  await page.keyboard.press("m");
  await expect(volumeOf(c)).toHaveAccessibleName("Volume 0%");
  await page.keyboard.press("m");
  await expect(volumeOf(c)).toHaveAccessibleName("Volume 50%");
  await page.keyboard.press("+");
  await page.keyboard.press("+");
  await page.keyboard.press("-");
  await expect(volumeOf(c)).toHaveAccessibleName("Volume 55%");
  // R remakes the audible tile's player alone; Delete closes the audible tile.
  const made = await sim.control<Record<string, number>>("GET", "/control/players");
  await page.keyboard.press("r");
  await expect.poll(() => sim.control<Record<string, number>>("GET", "/control/players")).toEqual({ ...made, [c]: made[c] + 1 });
  await page.keyboard.press("Delete");
  await expect(tile(page, c)).toHaveCount(0);
  await expect(page.getByTestId("stream-tile")).toHaveCount(2);
});

/**
 * What a person would call broken in the main screen: header items overlapping or
 * outside the header, text cut inside its own box, a chat input too narrow for its
 * placeholder, anything sticking out of the window.
 */
function layoutProblems(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const problems: string[] = [];
    const visible = (el: Element) => {
      const box = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      return box.width > 2 && box.height > 2 && style.visibility !== "hidden" && style.position !== "absolute";
    };
    const name = (el: Element) =>
      `${el.tagName.toLowerCase()}[${(el.getAttribute("title") ?? el.textContent ?? "").trim().slice(0, 24)}]`;
    const header = document.querySelector("header")!;
    const hb = header.getBoundingClientRect();
    const items = [...header.querySelectorAll("button, input, img, h1, [data-testid=network-indicator]")].filter(
      (el) => visible(el) && !el.closest('[role="menu"], [data-testid="search-dropdown"]'),
    );
    for (const el of items) {
      const box = el.getBoundingClientRect();
      if (box.left < hb.left - 0.5 || box.right > hb.right + 0.5) problems.push(`${name(el)} sticks out of the header`);
      if (el.scrollWidth > el.clientWidth + 1) problems.push(`${name(el)} is cut: ${el.scrollWidth} > ${el.clientWidth}`);
    }
    for (let i = 0; i < items.length; i++) {
      for (let j = i + 1; j < items.length; j++) {
        const [x, y] = [items[i], items[j]];
        if (x.contains(y) || y.contains(x)) continue;
        const p = x.getBoundingClientRect();
        const q = y.getBoundingClientRect();
        const overlap = Math.min(p.right, q.right) - Math.max(p.left, q.left);
        const overlapY = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
        if (overlap > 1 && overlapY > 1) problems.push(`${name(x)} overlaps ${name(y)}`);
      }
    }
    const logout = [...header.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Logout");
    if (!logout || !visible(logout)) problems.push("no visible Logout");

    for (const t of document.querySelectorAll('[data-testid="stream-tile"]')) {
      const tb = t.getBoundingClientRect();
      const label = (t as HTMLElement).dataset.channel;
      for (const el of t.querySelectorAll('[data-testid="tile-header"] button')) {
        if (!visible(el)) continue;
        const box = el.getBoundingClientRect();
        if (box.right > tb.right + 0.5 || box.left < tb.left - 0.5) problems.push(`${label}: ${name(el)} outside its tile`);
      }
      const input = t.querySelector('input[placeholder="Message"]') as HTMLInputElement | null;
      if (input && visible(input) && (t as HTMLElement).dataset.chat !== "hidden") {
        const style = getComputedStyle(input);
        const context = document.createElement("canvas").getContext("2d")!;
        context.font = `${style.fontSize} ${style.fontFamily}`;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (room < context.measureText("Message").width) problems.push(`${label}: the chat input cuts "Message"`);
      }
    }
    if (document.documentElement.scrollWidth > innerWidth + 1) problems.push("the page is wider than the window");
    return problems;
  });
}

test("the header and tiles at 800 x 600, 1400 x 900 and 2560 x 1440, with 1, 4 and 9 tiles", async ({ page, sim, signIn }) => {
  test.setTimeout(240_000);
  const channels = await liveChannels(sim, 9);
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  await signIn(page);
  let added = 0;
  for (const count of [1, 4, 9]) {
    for (; added < count; added++) await addChannel(page, channels[added]);
    for (const sidebar of [false, true]) {
      if (sidebar) await page.getByTitle("Live Followed Channels").click();
      for (const [width, height] of [
        [800, 600],
        [1400, 900],
        [2560, 1440],
      ]) {
        await page.setViewportSize({ width, height });
        const where = `${width}x${height}, ${count} tiles${sidebar ? ", sidebar open" : ""}`;
        await expect.poll(() => layoutProblems(page), { message: where }).toEqual([]);
        await expect(page.getByRole("button", { name: "Logout" }), where).toBeInViewport({ ratio: 1 });
        if (!sidebar || width === 800)
          await page.screenshot({ path: `${SHOTS}/${width}x${height}-${count}${sidebar ? "-sidebar" : ""}.png` });
      }
      if (sidebar) await page.getByTitle("Live Followed Channels").click();
    }
  }

  // The thumbnails that do not fit are one click away.
  await page.setViewportSize({ width: 800, height: 600 });
  const more = page.getByTestId("more-streams");
  await expect(more).toBeVisible();
  await more.click();
  const hiddenOnes = page.getByRole("menuitem");
  expect(await hiddenOnes.count()).toBeGreaterThan(0);
  await hiddenOnes.last().click();
  expect(await activeLogin(page)).toBe(channels[8].login);
  // The user's name gives way; the avatar stays.
  const user = (await sim.world()).users[0].display_name as string;
  await expect(page.locator("header").getByText(user, { exact: true })).toBeHidden();
  await expect(page.locator("header").getByAltText(user)).toBeVisible();
});

test("the emote picker opens over the wall at a usable size, inside the window", async ({ page, sim, signIn }) => {
  await openWall(page, sim, signIn, 4);
  await page.setViewportSize({ width: 1000, height: 700 });
  const t = tiles(page).nth(3);
  await t.getByRole("button", { name: "Emotes" }).click();
  const picker = page.getByRole("dialog", { name: "Emotes" });
  await expect(picker).toBeVisible();
  const box = await boxOf(picker);
  const bar = await boxOf(t.locator("form"));
  expect(box.width).toBeGreaterThanOrEqual(288);
  expect(box.x).toBeGreaterThanOrEqual(0);
  expect(box.x + box.width).toBeLessThanOrEqual(1000);
  expect(box.y).toBeGreaterThanOrEqual(0);
  expect(box.y + box.height).toBeLessThanOrEqual(bar.y);
  await page.screenshot({ path: `${SHOTS}/picker.png` });
  // Its search field has the keys; Escape closes it there.
  await expect(picker.getByRole("searchbox", { name: "Search emotes" })).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(picker).toBeHidden();
  // It goes with its chat when the chat is hidden.
  await t.getByRole("button", { name: "Emotes" }).click();
  await expect(picker).toBeVisible();
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press("c");
  await expect(picker).toBeHidden();
});
