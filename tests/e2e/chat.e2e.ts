// Chat in the tiles, in Chromium against the simulator: messages per tile, the
// bottom rule, sending (and Twitch refusing), the emote picker and hostile text.
import type { Locator, Page } from "@playwright/test";
import { expect, pickFromSearch, test, type SimControl, type WorldChannel } from "./fixtures";

const SHOTS = "build/chat-e2e";

const tiles = (page: Page) => page.getByTestId("stream-tile");
const chatList = (tile: Locator) => tile.getByTestId("chat-list");
const messageField = (tile: Locator) => tile.getByPlaceholder("Message");

async function addBySearch(page: Page, channel: WorldChannel): Promise<void> {
  await pickFromSearch(page, channel);
  await expect(page.getByRole("textbox", { name: "Search channels" })).toHaveValue("");
}

/** Signs in, stops the chat generator and opens `count` live channels; answers them in tile order. */
async function openChannels(page: Page, sim: SimControl, signIn: (page: Page) => Promise<void>, count: number) {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const world = await sim.world();
  const live = world.channels.filter((c) => c.is_live).slice(0, count);
  await signIn(page);
  for (const channel of live) await addBySearch(page, channel);
  await expect(tiles(page)).toHaveCount(count);
  for (let i = 0; i < count; i++) {
    await expect(chatList(tiles(page).nth(i))).toContainText("Waiting for messages...");
  }
  return live;
}

function say(sim: SimControl, login: string, text: string) {
  return sim.control("POST", "/control/chat/send", { login, text });
}

/**
 * Scrolls a chat list as a user would, to leave `below` px under the visible part: the
 * wheel event marks the scroll as the user's (the panel ignores its own following
 * scrolls), then the offset is set exactly.
 */
function userScrollTo(list: Locator, below: number): Promise<void> {
  return list.evaluate((el, px) => {
    el.dispatchEvent(new WheelEvent("wheel", { deltaY: -1, bubbles: true }));
    el.scrollTop = el.scrollHeight - el.clientHeight - px;
  }, below);
}

/** Pixels left below the visible part of a chat list. */
function below(list: Locator): Promise<number> {
  return list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
}

test("each tile shows its own channel's chat once connected", async ({ page, sim, signIn }) => {
  const [a, b] = await openChannels(page, sim, signIn, 2);
  await say(sim, a.login, "hello channel a");
  await say(sim, b.login, "hello channel b");

  const [first, second] = [tiles(page).nth(0), tiles(page).nth(1)];
  await expect(chatList(first)).toContainText("hello channel a");
  await expect(chatList(second)).toContainText("hello channel b");
  await expect(chatList(first)).not.toContainText("hello channel b");
  await expect(chatList(first)).not.toContainText("Waiting for messages...");
  await page.screenshot({ path: `${SHOTS}/two-tiles.png` });
});

test("scrolled up 50 px the list stays and offers 'Scroll to bottom'; at 49 px it follows", async ({ page, sim, signIn }) => {
  const [a] = await openChannels(page, sim, signIn, 1);
  const tile = tiles(page).first();
  const list = chatList(tile);
  for (let i = 1; i <= 60; i++) await say(sim, a.login, `line ${i}`);
  await expect(list).toContainText("line 60");
  await expect.poll(() => below(list)).toBeLessThan(1);

  await userScrollTo(list, 50);
  const jump = tile.getByRole("button", { name: "Scroll to bottom" });
  await expect(jump).toBeVisible();
  const kept = await list.evaluate((el) => el.scrollTop);
  await say(sim, a.login, "line 61");
  await expect(list).toContainText("line 61");
  await page.waitForTimeout(500);
  expect(await list.evaluate((el) => el.scrollTop)).toBe(kept);
  await page.screenshot({ path: `${SHOTS}/scrolled-up.png` });

  await userScrollTo(list, 49);
  await expect(jump).toBeHidden();
  await say(sim, a.login, "line 62");
  await expect(list).toContainText("line 62");
  await expect.poll(() => below(list)).toBeLessThan(1);

  // The button brings a list that was left back to the end, and it follows again.
  await userScrollTo(list, 100_000);
  await jump.click();
  await expect.poll(() => below(list)).toBeLessThan(1);
  await say(sim, a.login, "line 63");
  await expect(list).toContainText("line 63");
  await expect.poll(() => below(list)).toBeLessThan(1);
});

/**
 * A click into a chat list away from the senders' names (a name opens its sender's
 * card) and from the scroll bar: near the right edge of a row's text.
 */
async function clickIntoList(list: Locator): Promise<void> {
  const box = (await list.boundingBox())!;
  await list.click({ position: { x: box.width - 40, y: 30 } });
}

/** The message row at the top edge of a chat list's visible part, and where it sits. */
function topRow(list: Locator): Promise<{ id: string | null; top: number }> {
  return list.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + 20, box.top + 2);
    const row = hit?.closest<HTMLElement>("[data-message-id]") ?? null;
    return { id: row?.dataset.messageId ?? null, top: row ? row.getBoundingClientRect().top : Number.NaN };
  });
}

test("on a busy channel, keys pressed after a click into the chat scroll it up and it stays there", async ({
  page,
  sim,
  signIn,
}) => {
  const [a] = await openChannels(page, sim, signIn, 1);
  const tile = tiles(page).first();
  const list = chatList(tile);
  await sim.control("POST", "/control/chat/rate", { login: a.login, perSecond: 60 });
  await expect.poll(() => list.evaluate((el) => el.scrollHeight > 3 * el.clientHeight)).toBe(true);

  // The panel follows on every frame here, so keys pressed a moment after the click
  // always come right after one of its own scrolls.
  // The key goes to the page, not the list, as in engines whose scrolling boxes take
  // no focus from a click; the browser still scrolls the list that was clicked.
  await clickIntoList(list);
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.waitForTimeout(800);
  await page.keyboard.press("PageUp");
  await page.keyboard.press("PageUp");
  await expect(tile.getByRole("button", { name: "Scroll to bottom" })).toBeVisible();
  await page.waitForTimeout(500); // the keys' smooth scrolling comes to rest
  const first = await topRow(list);
  expect(first.id).not.toBeNull();
  // Messages keep coming; the reader's rows stay exactly where they are.
  await page.waitForTimeout(1500);
  expect(await below(list)).toBeGreaterThanOrEqual(50);
  expect(await topRow(list)).toEqual(first);
  await sim.control("POST", "/control/chat/rate", { login: a.login, perSecond: 0 });
});

test("a reader scrolled up on a busy channel keeps their rows, and finds no blank space above the oldest", async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(120_000);
  const [a] = await openChannels(page, sim, signIn, 1);
  const tile = tiles(page).first();
  const list = chatList(tile);
  const rate = (perSecond: number) => sim.control("POST", "/control/chat/rate", { login: a.login, perSecond });
  // More than the 500 messages a feed holds.
  await rate(300);
  await page.waitForTimeout(2500);
  await rate(0);
  await page.waitForTimeout(1000);

  await clickIntoList(list);
  for (let i = 0; i < 3; i++) await page.keyboard.press("PageUp");
  await expect(tile.getByRole("button", { name: "Scroll to bottom" })).toBeVisible();
  await page.waitForTimeout(500); // the keys' smooth scrolling comes to rest
  const seen = await topRow(list);
  expect(seen.id).not.toBeNull();

  // A hundred more push as many of the oldest off the feed; the reader's rows, a few
  // screens from the end, are still held and must not move.
  for (let i = 1; i <= 100; i++) await say(sim, a.login, `more ${i}`);
  await page.waitForTimeout(1000);
  expect(await topRow(list)).toEqual(seen);

  // Enough to push everything the reader saw off the feed.
  await rate(300);
  await page.waitForTimeout(3000);
  await rate(0);
  await page.waitForTimeout(1000);
  await page.keyboard.press("Home");
  await expect.poll(() => list.evaluate((el) => el.scrollTop)).toBe(0);
  await page.waitForTimeout(300);
  const oldest = await topRow(list);
  expect(oldest.id).not.toBeNull();
  expect(oldest.id).not.toBe(seen.id);
  // 500 held rows of at most a few lines each; no padding of rows long gone.
  expect(await list.evaluate((el) => el.scrollHeight)).toBeLessThan(500 * 80);
  await page.screenshot({ path: `${SHOTS}/oldest-held.png` });
});

test("a sent message comes back through EventSub; a slow-mode drop shows its reason", async ({ page, sim, signIn }) => {
  const [a] = await openChannels(page, sim, signIn, 1);
  const tile = tiles(page).first();
  const send = tile.getByRole("button", { name: "Send" });
  await expect(send).toBeDisabled();

  await messageField(tile).fill("  hello from the wall  ");
  await messageField(tile).press("Enter");
  await expect(messageField(tile)).toHaveValue("");
  await expect(chatList(tile)).toContainText("hello from the wall");

  await sim.control("POST", `/control/channels/${a.login}`, { slow_mode: true });
  await messageField(tile).fill("too quick");
  await send.click();
  await expect(tile.getByRole("alert")).toContainText("slow mode");
  await expect(messageField(tile)).toHaveValue("");
  await expect(chatList(tile)).not.toContainText("too quick");
  await page.screenshot({ path: `${SHOTS}/slow-mode.png` });
});

test("the emote picker inserts names with blanks between them and the message is sent", async ({ page, sim, signIn }) => {
  await openChannels(page, sim, signIn, 1);
  const tile = tiles(page).first();
  await tile.getByRole("button", { name: "Emotes" }).click();
  const picker = tile.getByRole("dialog", { name: "Emotes" });
  // The community sections can show before the Twitch ones have loaded and moved them down.
  await expect(picker.getByRole("status", { name: "Loading emotes" })).toHaveCount(0);
  const emotes = picker.locator("section").first().getByRole("button");
  await expect(emotes.first()).toBeVisible();
  await page.screenshot({ path: `${SHOTS}/picker.png` });
  const firstName = (await emotes.nth(0).getAttribute("title"))!;
  const secondName = (await emotes.nth(1).getAttribute("title"))!;

  await emotes.nth(0).click();
  await expect(messageField(tile)).toHaveValue(`${firstName} `);
  await expect(messageField(tile)).toBeFocused();
  await messageField(tile).pressSequentially("nice");
  await emotes.nth(1).click();
  await expect(messageField(tile)).toHaveValue(`${firstName} nice ${secondName} `);
  await expect(picker).toBeVisible();

  await tile.getByRole("button", { name: "Send" }).click();
  await expect(picker).toBeHidden();
  await expect(chatList(tile).getByRole("img", { name: secondName })).toBeVisible();
  await expect(chatList(tile)).toContainText("nice");
});

test("markup in a message is shown as text", async ({ page, sim, signIn }) => {
  const dialogs: string[] = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  const [a] = await openChannels(page, sim, signIn, 1);
  const hostile = "<img src=x onerror=alert(1)>";
  await say(sim, a.login, hostile);
  const list = chatList(tiles(page).first());
  await expect(list).toContainText(hostile);
  await expect(list.locator('img[src="x"]')).toHaveCount(0);
  expect(dialogs).toEqual([]);
});

test("moderation: a deleted message loses its words, a timeout hides the user's rows, a clearing leaves one line", async ({
  page,
  sim,
  signIn,
}) => {
  const [a] = await openChannels(page, sim, signIn, 1);
  const world = await sim.world();
  const [bob, ann] = world.chatters;
  const tile = tiles(page).first();
  const list = chatList(tile);
  const from = (chatter: { login: string }, text: string) =>
    sim.control("POST", "/control/chat/send", { login: a.login, text, chatter: chatter.login });

  const doomed = await from(bob, "a line a moderator will delete");
  await from(ann, "ann stays");
  await from(bob, "bob talks on");
  await expect(list).toContainText("bob talks on");

  await sim.control("POST", "/control/chat/delete", { login: a.login, message_id: doomed.message_id });
  const deleted = list.locator(`[data-message-id="${doomed.message_id}"]`);
  await expect(deleted).toContainText("message deleted");
  await expect(deleted).toContainText(bob.display_name);
  await expect(list).not.toContainText("a line a moderator will delete");
  await page.screenshot({ path: `${SHOTS}/deleted.png` });

  await sim.control("POST", "/control/chat/clear-user", { login: a.login, chatter: bob.login });
  await expect(list).toContainText(`${bob.display_name}'s messages were removed by a moderator`);
  await expect(list).not.toContainText("bob talks on");
  await expect(list.locator("[data-deleted]")).toHaveCount(0);
  await expect(list).toContainText("ann stays");

  await sim.control("POST", "/control/chat/clear", { login: a.login });
  await expect(list).toContainText("Chat was cleared by a moderator");
  await expect(list).not.toContainText("ann stays");
  await expect(list.locator("[data-message-id]")).toHaveCount(1);

  // Chat goes on after a clearing.
  await from(ann, "back again");
  await expect(list).toContainText("back again");
});

test("notices: subs, gifts, raids and announcements draw as rows of their own, each with its text", async ({
  page,
  sim,
  signIn,
}) => {
  const [a] = await openChannels(page, sim, signIn, 1);
  const world = await sim.world();
  const [ann, bob] = world.chatters;
  const list = chatList(tiles(page).first());
  const cases: Array<[string, Record<string, unknown>, string[]]> = [
    ["sub", {}, [`${ann.display_name} subscribed at Tier 1.`]],
    ["resub", { count: 7, text: "seven months already" }, ["They've subscribed for 7 months!", "seven months already"]],
    ["sub_gift", { recipient: bob.login }, [`gifted a Tier 1 sub to ${bob.display_name}!`]],
    ["community_sub_gift", { count: 5 }, ["is gifting 5 Tier 1 Subs"]],
    ["raid", { count: 250 }, [`250 raiders from ${ann.display_name} have joined!`]],
    ["announcement", { text: "giveaway at nine", color: "GREEN" }, ["Announcement", "giveaway at nine"]],
  ];
  for (const [noticeType, extra, texts] of cases) {
    // The notices' subscription is made just after the messages' ("Waiting for
    // messages..."): a notice sent before it reaches no one, so it is sent until one does.
    const body = { login: a.login, notice_type: noticeType, chatter: ann.login, ...extra };
    await expect
      .poll(async () => (await sim.control<{ delivered: number }>("POST", "/control/chat/notify", body)).delivered)
      .toBeGreaterThan(0);
    const row = list.locator(`[data-notice="${noticeType}"]`);
    await expect(row).toHaveCount(1);
    for (const text of texts) await expect(row).toContainText(text);
  }
  await page.screenshot({ path: `${SHOTS}/notices.png` });
});

test("modes: the input bar names the chat's modes, as set before opening and as they change, and slow mode holds the next send", async ({
  page,
  sim,
  signIn,
}) => {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const world = await sim.world();
  const [a] = world.channels.filter((c) => c.is_live);
  // Set before the tile opens: the panel learns it from Helix's chat settings.
  await sim.control("POST", "/control/chat/modes", { login: a!.login, subscriber_mode: true });
  await signIn(page);
  await addBySearch(page, a!);
  const tile = tiles(page).first();
  await expect(chatList(tile)).toContainText("Waiting for messages...");
  const modes = tile.getByTestId("chat-modes");
  await expect(modes).toHaveText("Subscribers-only chat");

  // The modes' subscription is made just after the messages': the change is sent
  // until it reaches one (sending the same change again changes nothing).
  const change = { login: a!.login, subscriber_mode: false, emote_mode: true, follower_mode_duration: 10 };
  await expect
    .poll(async () => (await sim.control<{ delivered: number }>("POST", "/control/chat/modes", change)).delivered)
    .toBeGreaterThan(0);
  await expect(modes).toHaveText("Followers-only chat (followed 10 min) · Emote-only chat");

  await sim.control("POST", "/control/chat/modes", {
    login: a!.login,
    emote_mode: false,
    follower_mode_duration: null,
    slow_mode: 30,
  });
  await expect(modes).toHaveText("Slow mode (30s)");
  await messageField(tile).fill("first");
  await messageField(tile).press("Enter");
  await expect(chatList(tile)).toContainText("first");
  await expect(modes).toContainText(/wait \d+s/);
  await messageField(tile).fill("second");
  await expect(tile.getByRole("button", { name: "Send" })).toBeDisabled();
  await page.screenshot({ path: `${SHOTS}/modes.png` });

  // Slow mode lifted: the wait goes with it.
  await sim.control("POST", "/control/chat/modes", { login: a!.login, slow_mode: 0 });
  await expect(modes).toHaveCount(0);
  await expect(tile.getByRole("button", { name: "Send" })).toBeEnabled();
});

test("nine tiles at 1920 x 1080 share one chat column: every channel's lines marked, a send to the chosen channel, nothing lost on the way back", async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(120_000);
  const live = await openChannels(page, sim, signIn, 9);
  await page.setViewportSize({ width: 1920, height: 1080 });
  const column = page.getByTestId("shared-chat");
  await expect(page.getByTestId("stream-grid")).toHaveAttribute("data-chat", "shared");
  await expect(tiles(page).getByTestId("chat-list")).toHaveCount(0);
  const list = column.getByTestId("chat-list");

  // Three channels speak in turn; the column lists them in that order, each under its channel's mark.
  const [first, , , , fifth, , , , ninth] = live;
  for (const [channel, text] of [
    [ninth, "ninth speaks"],
    [first, "first speaks"],
    [fifth, "fifth speaks"],
  ] as const) {
    await say(sim, channel.login, text);
    await expect(list).toContainText(text);
  }
  const rows = list.locator("[data-message-id]");
  await expect(rows.locator("[data-channel-mark]")).toHaveText([ninth, first, fifth].map((c) => `In ${c.display_name},`));
  await expect(rows).toHaveText([/ninth speaks/, /first speaks/, /fifth speaks/]);

  // The input sends to the heard tile's channel until another is chosen beside it.
  const chooser = column.getByRole("combobox", { name: "Send to channel" });
  const heard = await page.locator('[data-testid="stream-tile"][data-active="true"]').getAttribute("data-channel");
  await expect(chooser).toHaveValue(live.find((c) => c.login === heard)!.id);
  await chooser.selectOption(fifth.id);
  await column.getByPlaceholder("Message").fill("hello fifth");
  await column.getByPlaceholder("Message").press("Enter");
  const sent = rows.filter({ hasText: "hello fifth" });
  await expect(sent.locator("[data-channel-mark]")).toHaveText(`In ${fifth.display_name},`);
  await page.screenshot({ path: `${SHOTS}/shared-column.png` });

  // Back in a window where the column brings no player to the minimum, each tile has its own chat again, all of it.
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect(column).toHaveCount(0);
  const fifthTile = page.locator(`[data-testid="stream-tile"][data-channel="${fifth.login}"]`);
  await expect(chatList(fifthTile)).toContainText("fifth speaks");
  await expect(chatList(fifthTile)).toContainText("hello fifth");
  await expect(chatList(fifthTile)).not.toContainText("first speaks");
});
