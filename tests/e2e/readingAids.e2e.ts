// Reading a busy chat, in Chromium against the simulator: the list pausing under the
// pointer, Tab completion in the input, a sender's card with its two actions, and the
// timestamps and highlight words of the chat settings kept across a reload.
import type { Locator, Page } from "@playwright/test";
import { expect, pickFromSearch, test, type SimControl, type WorldChannel } from "./fixtures";

const SHOTS = "build/reading-e2e";
/** A channel with emotes on each community service (7TV's "emberVibe" among them). */
const CHANNEL = "emberfalls";

const tiles = (page: Page) => page.getByTestId("stream-tile");
const chatList = (tile: Locator) => tile.getByTestId("chat-list");
const messageField = (tile: Locator) => tile.getByPlaceholder("Message");

async function open(page: Page, sim: SimControl, signIn: (page: Page) => Promise<void>): Promise<WorldChannel> {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const channel = (await sim.world()).channels.find((c) => c.login === CHANNEL) as WorldChannel;
  await signIn(page);
  await pickFromSearch(page, channel);
  await expect(chatList(tiles(page).first())).toContainText("Waiting for messages...");
  return channel;
}

/**
 * One message to the channel's chat, sent again until it reached a subscriber: the
 * panel says "Waiting for messages..." once its socket is open, which can be before
 * the channel's subscription is.
 */
async function say(sim: SimControl, login: string, text: string, chatter?: string): Promise<string> {
  const end = Date.now() + 15_000;
  for (;;) {
    const sent = await sim.control<{ message_id: string; delivered: number }>("POST", "/control/chat/send", {
      login,
      text,
      ...(chatter ? { chatter } : {}),
    });
    if (sent.delivered > 0 || Date.now() > end) return sent.message_id;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

const row = (page: Page, id: string) => page.locator(`[data-message-id="${id}"]`);

/** Pixels left below the visible part of a chat list. */
const below = (list: Locator) => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);

test("the list stops under the pointer, counts what arrives, and catches up when the pointer leaves", async ({
  page,
  sim,
  signIn,
}) => {
  const channel = await open(page, sim, signIn);
  const tile = tiles(page).first();
  const list = chatList(tile);
  for (let i = 1; i <= 40; i++) await say(sim, channel.login, `line ${i}`);
  await expect(list).toContainText("line 40");
  await expect.poll(() => below(list)).toBeLessThan(1);

  const box = (await list.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const paused = tile.getByTestId("chat-paused");
  await expect(paused).toHaveText("Paused");
  // The newest line stays readable: the mark is not over it.
  const newest = (await list.getByText("line 40", { exact: true }).boundingBox())!;
  const mark = (await paused.boundingBox())!;
  expect(mark.y + mark.height <= newest.y || mark.y >= newest.y + newest.height).toBe(true);
  const top = await list.evaluate((el) => el.scrollTop);
  for (let i = 41; i <= 43; i++) await say(sim, channel.login, `line ${i}`);
  await expect(paused).toHaveText("Paused · 3 new");
  // Nothing under the pointer moved, and the new rows are not in view.
  expect(await list.evaluate((el) => el.scrollTop)).toBe(top);
  expect(await below(list)).toBeGreaterThan(10);
  await expect(tile.getByRole("button", { name: "Scroll to bottom" })).toBeHidden();
  for (const [width, height] of [
    [800, 600],
    [1400, 900],
  ]) {
    await page.setViewportSize({ width, height });
    const now = (await list.boundingBox())!;
    await page.mouse.move(now.x + now.width / 2, now.y + now.height / 2);
    await expect(paused).toBeVisible();
    await page.screenshot({ path: `${SHOTS}/paused-${width}x${height}.png` });
  }

  await page.mouse.move(5, 5);
  await expect(paused).toBeHidden();
  await expect(row(page, await say(sim, channel.login, "line 44"))).toBeVisible();
  await expect.poll(() => below(list)).toBeLessThan(1);

  // Typing in another field with the pointer resting on the list: it keeps moving.
  await page.getByRole("textbox", { name: "Search channels" }).click();
  const now = (await list.boundingBox())!;
  await page.mouse.move(now.x + now.width / 2, now.y + now.height / 2);
  await page.keyboard.type("ember");
  await say(sim, channel.login, "line 45");
  await expect(list).toContainText("line 45");
  await expect(paused).toBeHidden();
  await expect.poll(() => below(list)).toBeLessThan(1);
});

test("Tab completes the user's Twitch emotes, the channel's community emotes and recent chatters", async ({
  page,
  sim,
  signIn,
}) => {
  const channel = await open(page, sim, signIn);
  const world = await sim.world();
  const [ann] = world.chatters;
  const tile = tiles(page).first();
  await expect(
    row(page, await say(sim, channel.login, "emberVibe hello", ann.login)).getByRole("img", { name: "emberVibe" }),
  ).toBeVisible();

  const field = messageField(tile);
  await field.click();
  await field.pressSequentially("emberV");
  await field.press("Tab");
  await expect(field).toHaveValue("emberVibe ");
  await expect(field).toBeFocused();

  // Twitch's own emotes arrive with the catalogue, which the field asked for on focus.
  await field.pressSequentially("GlowU");
  await expect
    .poll(async () => {
      await field.press("Tab");
      return field.inputValue();
    })
    .toBe("emberVibe GlowUp ");

  await field.pressSequentially(`@${ann.login.slice(0, 2)}`);
  await field.press("Tab");
  await expect(field).toHaveValue(`emberVibe GlowUp @${ann.display_name} `);
  // With nothing to complete, Tab moves on as it always does.
  await field.fill("zzzz");
  await field.press("Tab");
  await expect(field).not.toBeFocused();
});

test("a sender's name opens their card: recent messages here, mention, and their channel on the wall", async ({
  page,
  sim,
  signIn,
}) => {
  const channel = await open(page, sim, signIn);
  const world = await sim.world();
  // Another live channel's broadcaster chats here.
  const guest = world.channels.find((c) => c.is_live && c.login !== channel.login)!;
  await say(sim, channel.login, "first from the guest", guest.login);
  await say(sim, channel.login, "someone else", world.chatters[0].login);
  const last = await say(sim, channel.login, "second from the guest", guest.login);
  const tile = tiles(page).first();

  await row(page, last).getByRole("button", { name: guest.display_name }).click();
  const card = page.getByRole("dialog", { name: `${guest.display_name}'s card` });
  await expect(card.getByRole("listitem")).toHaveText([/\d\d:\d\d\s*first from the guest/, /\d\d:\d\d\s*second from the guest/]);
  await expect(tile.getByTestId("chat-paused")).toBeVisible();
  for (const [width, height] of [
    [800, 600],
    [1400, 900],
  ]) {
    await page.setViewportSize({ width, height });
    await expect(card).toBeInViewport();
    await page.screenshot({ path: `${SHOTS}/card-${width}x${height}.png` });
  }

  await card.getByRole("button", { name: "Mention" }).click();
  await expect(card).toBeHidden();
  await expect(messageField(tile)).toHaveValue(`@${guest.display_name} `);
  await expect(messageField(tile)).toBeFocused();

  await row(page, last).getByRole("button", { name: guest.display_name }).click();
  await card.getByRole("button", { name: "Open channel" }).click();
  await expect(card).toBeHidden();
  await expect(tiles(page)).toHaveCount(2);
  await expect(page.locator(`[data-testid="stream-tile"][data-channel="${guest.login}"]`)).toBeVisible();

  await row(page, last).getByRole("button", { name: guest.display_name }).click();
  await expect(card.getByRole("button", { name: "On the wall" })).toBeDisabled();
  await page.keyboard.press("Escape");
  await expect(card).toBeHidden();
});

test("timestamps and highlight words are chat settings, kept after a reload", async ({ page, sim, signIn }) => {
  const channel = await open(page, sim, signIn);
  await page.getByRole("button", { name: "Chat settings" }).click();
  await page.getByRole("checkbox", { name: "Show timestamps" }).check();
  const words = page.getByRole("textbox", { name: "Highlight words" });
  await words.fill("giveaway, good game");
  await words.press("Enter");
  await page.keyboard.press("Escape");

  const plain = await say(sim, channel.login, "nothing special");
  const marked = await say(sim, channel.login, "GIVEAWAY at nine");
  const phrase = await say(sim, channel.login, "that was a good game");
  const inside = await say(sim, channel.login, "giveaways are over");
  await expect(row(page, plain)).toHaveText(/^\d\d:\d\d/);
  for (const id of [marked, phrase]) await expect(row(page, id)).toHaveAttribute("data-highlight", "");
  for (const id of [plain, inside]) await expect(row(page, id)).not.toHaveAttribute("data-highlight");
  await page.screenshot({ path: `${SHOTS}/timestamps-highlights.png` });

  await page.reload();
  // The chat opens again with what was said before it, as history, highlighted as before.
  const list = chatList(tiles(page).first());
  await expect(list).toContainText("Earlier messages, from");
  await expect(row(page, marked)).toHaveAttribute("data-history", "");
  await expect(row(page, marked)).toHaveAttribute("data-highlight", "");
  const again = await say(sim, channel.login, "good game everyone");
  await expect(row(page, again)).toHaveAttribute("data-highlight", "");
  await expect(row(page, again)).toHaveText(/^\d\d:\d\d/);
  await page.getByRole("button", { name: "Chat settings" }).click();
  await expect(page.getByRole("checkbox", { name: "Show timestamps" })).toBeChecked();
  await expect(page.getByRole("textbox", { name: "Highlight words" })).toHaveValue("giveaway, good game");
});
