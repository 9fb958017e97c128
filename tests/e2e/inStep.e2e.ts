// Chat in step with the tile's picture, in Chromium against the simulator, whose
// players report a latency the test sets: a message held for that latency and shown
// when the picture reaches it, a moderator's deletion reaching a held message, and the
// user's own words shown at once.
import type { Locator, Page } from "@playwright/test";
import { expect, pickFromSearch, test, tileOf, type SimControl } from "./fixtures";

const SHOTS = "build/in-step-e2e";
const LATENCY_S = 3;
/** How far from the picture's moment a held message may show. */
const TOLERANCE_MS = 250;

const chatList = (tile: Locator) => tile.getByTestId("chat-list");

/** Opens one live channel whose player is `LATENCY_S` behind; answers its login and tile. */
async function openChannel(page: Page, sim: SimControl, signIn: (page: Page) => Promise<void>) {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const channel = (await sim.world()).channels.find((c) => c.is_live)!;
  await sim.control("POST", `/control/players/${channel.login}`, { latency_seconds: LATENCY_S });
  await signIn(page);
  await pickFromSearch(page, channel);
  const tile = tileOf(page, channel.login);
  await expect(chatList(tile)).toContainText("Waiting for messages...");
  // The header says how far behind the picture is once the player has told it.
  await expect(tile.getByTestId("tile-latency")).toHaveText("3.0 s behind");
  return { login: channel.login, tile };
}

/**
 * Records, in the page, the moment each message row first appears (by the page's
 * clock, which is this machine's, as the simulator's and the test's are).
 */
async function watchRows(page: Page): Promise<void> {
  await page.evaluate(() => {
    const seen: Record<string, number> = {};
    (window as unknown as { rowsSeen: Record<string, number> }).rowsSeen = seen;
    new MutationObserver(() => {
      const at = Date.now();
      for (const row of document.querySelectorAll<HTMLElement>("[data-message-id]")) {
        const id = row.dataset.messageId!;
        seen[id] ??= at;
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

const seenAt = (page: Page, id: string) =>
  page.evaluate((key) => (window as unknown as { rowsSeen: Record<string, number> }).rowsSeen[key] ?? null, id);

async function say(sim: SimControl, login: string, text: string): Promise<{ id: string; before: number; after: number }> {
  const before = Date.now();
  const answer = (await sim.control("POST", "/control/chat/send", { login, text })) as { message_id: string };
  return { id: answer.message_id, before, after: Date.now() };
}

test("a message waits for the picture and shows within 250 ms of its moment; a deletion reaches it while it waits", async ({
  page,
  sim,
  signIn,
}) => {
  const { login, tile } = await openChannel(page, sim, signIn);
  // The switch in the chat settings puts every tile in step.
  await page.getByRole("button", { name: "Chat settings" }).click();
  await page.getByRole("checkbox", { name: "Chat in step with the picture" }).check();
  await page.keyboard.press("Escape");
  await expect(tile.getByTestId("in-step")).toContainText("In step · 3.0 s behind");
  await expect(tile.getByRole("button", { name: "Chat in step with the picture" })).toHaveAttribute("aria-pressed", "true");
  await watchRows(page);

  const held = await say(sim, login, "the goal goes in");
  const doomed = await say(sim, login, "spoiler a moderator removes");
  await sim.control("POST", "/control/chat/delete", { login, message_id: doomed.id });
  const after = await say(sim, login, "a line after the deleted one");

  await page.waitForTimeout(LATENCY_S * 1000 - 500);
  await expect(chatList(tile)).not.toContainText("the goal goes in");
  await page.screenshot({ path: `${SHOTS}/holding.png` });

  await expect(chatList(tile)).toContainText("the goal goes in");
  await expect(chatList(tile)).toContainText("a line after the deleted one");
  // The picture reaches the message LATENCY_S after it was sent, which was between
  // the moments the test asked for it and got the answer.
  const shown = (await seenAt(page, held.id))!;
  expect(shown).toBeGreaterThanOrEqual(held.before + LATENCY_S * 1000 - TOLERANCE_MS);
  expect(shown).toBeLessThanOrEqual(held.after + LATENCY_S * 1000 + TOLERANCE_MS);
  expect((await seenAt(page, after.id))! - after.after).toBeLessThanOrEqual(LATENCY_S * 1000 + TOLERANCE_MS);
  // The deleted line was never on the page, not even as a deleted row.
  expect(await seenAt(page, doomed.id)).toBeNull();
  await expect(chatList(tile)).not.toContainText("spoiler a moderator removes");
  await page.screenshot({ path: `${SHOTS}/released.png` });
});

test("the user's own message shows at once, and the tile's own toggle turns its chat live again", async ({
  page,
  sim,
  signIn,
}) => {
  const { login, tile } = await openChannel(page, sim, signIn);
  const toggle = tile.getByRole("button", { name: "Chat in step with the picture" });
  await toggle.click();
  await expect(toggle).toHaveAttribute("aria-pressed", "true");
  await expect(tile.getByTestId("in-step")).toContainText("3.0 s behind");
  await watchRows(page);

  const other = await say(sim, login, "someone else's line");
  const field = tile.getByPlaceholder("Message");
  await field.fill("my own words");
  const sent = Date.now();
  await field.press("Enter");
  await expect(chatList(tile)).toContainText("my own words", { timeout: 1500 });
  expect(Date.now() - sent).toBeLessThan(1500);
  await expect(chatList(tile)).not.toContainText("someone else's line");
  await page.screenshot({ path: `${SHOTS}/own-message.png` });

  // "Live" shows what was held at once and leaves the tile out of step.
  await tile.getByTestId("in-step").getByRole("button", { name: "Live" }).click();
  await expect(chatList(tile)).toContainText("someone else's line", { timeout: 500 });
  expect((await seenAt(page, other.id))! - other.after).toBeLessThan(LATENCY_S * 1000);
  await expect(toggle).toHaveAttribute("aria-pressed", "false");
  await expect(tile.getByTestId("in-step")).toHaveCount(0);
  const live = await say(sim, login, "live again");
  await expect(chatList(tile)).toContainText("live again", { timeout: 1500 });
  expect((await seenAt(page, live.id))! - live.after).toBeLessThan(1500);
});
