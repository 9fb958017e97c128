// Chat as its regulars read it, in Chromium against the simulator: badges, the
// three community emote services (with their collisions and zero-width emotes),
// mentions, replies, the picker's sections, a failing service and the switches.
import type { Locator, Page } from "@playwright/test";
import { expect, pickFromSearch, test, type SimControl, type WorldChannel } from "./fixtures";

const SHOTS = "build/chat-e2e";

const tiles = (page: Page) => page.getByTestId("stream-tile");
const chatList = (tile: Locator) => tile.getByTestId("chat-list");

async function open(page: Page, sim: SimControl, signIn: (page: Page) => Promise<void>, login: string): Promise<WorldChannel> {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const world = await sim.world();
  const channel = world.channels.find((c) => c.login === login) as WorldChannel;
  await signIn(page);
  await pickFromSearch(page, channel);
  await expect(chatList(tiles(page).first())).toContainText("Waiting for messages...");
  return channel;
}

/**
 * Sends one message to the channel's chat. The panel says "Waiting for messages..."
 * once its socket is open, which can be before the channel's subscription is; a
 * message sent then reaches nobody, so it is sent again until one has been delivered.
 */
async function say(sim: SimControl, login: string, text: string, extra: Record<string, unknown> = {}) {
  const end = Date.now() + 15_000;
  for (;;) {
    const sent = await sim.control<{ message_id: string; delivered: number }>("POST", "/control/chat/send", {
      login,
      text,
      ...extra,
    });
    if (sent.delivered > 0 || Date.now() > end) return sent;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

/** The row of the message with this id. */
const row = (page: Page, id: string) => page.locator(`[data-message-id="${id}"]`);

/** Every image in the locator has loaded and has a size. */
async function expectLoaded(images: Locator): Promise<void> {
  await expect
    .poll(() =>
      images.evaluateAll((all) =>
        all.every((img) => (img as HTMLImageElement).complete && (img as HTMLImageElement).naturalWidth > 0),
      ),
    )
    .toBe(true);
}

test("badges, each service's emotes with collisions resolved, a zero-width emote, a mention and a reply", async ({
  page,
  sim,
  signIn,
}) => {
  const channel = await open(page, sim, signIn, "emberfalls");
  const world = await sim.world();
  const chatter = (world as { chatters?: Array<{ login: string; display_name: string }> }).chatters![1]!;

  const first = await say(
    sim,
    channel.login,
    "emberVibe ChillFrog SnowFall SpinCat LurkBear SharedName DuoName GlowUp emberPat emberCozy",
    {
      chatter: chatter.login,
      badges: [
        { set_id: "moderator", id: "1" },
        { set_id: "subscriber", id: "12" },
        { set_id: "no-such-badge", id: "1" },
      ],
    },
  );
  const line = row(page, first.message_id);
  const image = (name: string) => line.getByRole("img", { name, exact: true });

  // The services load alongside the chat; the row is drawn again once they have.
  for (const name of [
    "emberVibe",
    "ChillFrog",
    "SnowFall",
    "SpinCat",
    "LurkBear",
    "SharedName",
    "DuoName",
    "GlowUp",
    "emberPat",
    "emberCozy",
  ]) {
    await expect(image(name)).toBeVisible();
  }
  // Rows give their images a srcset alone: the address shown is the one the engine chose.
  const shown = (name: string) => image(name).evaluate((img) => (img as HTMLImageElement).currentSrc);
  await expect.poll(() => shown("emberVibe")).toMatch(/\/7tv\/emote\/.+\/1x\.webp$/);
  await expect.poll(() => shown("SpinCat")).toMatch(/\/emote\/[0-9a-f]+\/1x$/);
  await expect.poll(() => shown("LurkBear")).toMatch(/\/ffz\/emote\/\d+\/1$/);
  // All three have a "SharedName": 7TV wins; BetterTTV wins "DuoName" over FrankerFaceZ;
  // Twitch's own "GlowUp" wins over BetterTTV's.
  await expect.poll(() => shown("SharedName")).toMatch(/\/7tv\//);
  await expect.poll(() => shown("DuoName")).toMatch(/\/emote\/[0-9a-f]+\/1x$/);
  await expect.poll(() => shown("GlowUp")).toMatch(/\/emoticons\/v2\//);
  // The channel's own "ChillFrog" over the 7TV global one of that name.
  const globalSet = await (await fetch(`${sim.url}/v3/emote-sets/global`)).json();
  const globalFrog = globalSet.emotes.find((e: { name: string }) => e.name === "ChillFrog").id;
  await expect.poll(() => shown("ChillFrog")).not.toBe("");
  expect(await shown("ChillFrog")).not.toMatch(new RegExp(globalFrog));
  // SnowFall is zero-width: it shares ChillFrog's box and sits over it.
  const frogBox = await image("ChillFrog").boundingBox();
  const snowBox = await image("SnowFall").boundingBox();
  expect(Math.abs(frogBox!.x + frogBox!.width / 2 - (snowBox!.x + snowBox!.width / 2))).toBeLessThan(1);

  await expect(line.getByRole("img", { name: "Moderator" })).toHaveAttribute("title", "Moderator");
  await expect(line.getByRole("img", { name: "1-Year Subscriber" })).toBeVisible();
  await expect(line.locator("img")).toHaveCount(12);
  await expectLoaded(line.locator("img"));

  const mention = await say(sim, channel.login, "@quietlantern look at this");
  await expect(row(page, mention.message_id)).toHaveAttribute("data-mention", "");
  await expect(line).not.toHaveAttribute("data-mention");

  const answer = await say(sim, channel.login, "agreed", { reply_to: first.message_id });
  const reply = row(page, answer.message_id);
  await expect(reply).toContainText(`Replying to @${chatter.display_name}: emberVibe ChillFrog SnowFall`);
  const replyLine = reply.locator("div").first();
  expect(await replyLine.evaluate((el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).whiteSpace === "nowrap")).toBe(
    true,
  );

  await page.screenshot({ path: `${SHOTS}/decorations.png` });
  await tiles(page)
    .first()
    .screenshot({ path: `${SHOTS}/decorations-tile.png` });

  // The picker has a section per service, and inserts names like the Twitch sections.
  // It draws only the rows near view: each emote is found through its search.
  const tile = tiles(page).first();
  await tile.getByRole("button", { name: "Emotes" }).click();
  const picker = tile.getByRole("dialog", { name: "Emotes" });
  const search = picker.getByRole("searchbox", { name: "Search emotes" });
  for (const [name, emote] of [
    ["FrankerFaceZ", "LurkBear"],
    ["BetterTTV", "SpinCat"],
    ["7TV", "emberVibe"],
  ]) {
    await search.fill(emote);
    const button = picker.getByRole("region", { name }).getByRole("button", { name: emote, exact: true });
    if (name === "FrankerFaceZ") await expect(button).toBeVisible();
    else await button.click();
  }
  await expect(tile.getByPlaceholder("Message")).toHaveValue("SpinCat emberVibe ");
  await page.screenshot({ path: `${SHOTS}/decorations-picker.png` });
});

test("a failing service leaves the others drawn; a service switched off stays off after a reload", async ({
  page,
  sim,
  signIn,
}) => {
  await sim.control("POST", "/control/fail", { method: "GET", path: "/3/cached/*", status: 503, count: 20 });
  const channel = await open(page, sim, signIn, "emberfalls");
  const sent = await say(sim, channel.login, "SpinCat emberPat ChillFrog LurkBear");
  const line = row(page, sent.message_id);
  await expect(line.getByRole("img", { name: "ChillFrog" })).toBeVisible();
  await expect(line.getByRole("img", { name: "LurkBear" })).toBeVisible();
  await expect(line).toContainText("SpinCat emberPat");
  await expect(line.locator("img")).toHaveCount(2);

  await page.getByRole("button", { name: "Chat settings" }).click();
  await page.getByRole("checkbox", { name: "7TV emotes", exact: true }).uncheck();
  // Held messages are drawn again without it.
  await expect(line.getByRole("img", { name: "ChillFrog" })).toHaveCount(0);
  await expect(line.getByRole("img", { name: "LurkBear" })).toBeVisible();

  await page.reload();
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
  await page.getByRole("button", { name: "Chat settings" }).click();
  await expect(page.getByRole("checkbox", { name: "7TV emotes", exact: true })).not.toBeChecked();
  await expect(page.getByRole("checkbox", { name: "FrankerFaceZ emotes" })).toBeChecked();
});

test("7TV's unlisted emotes on request, its disallowed ones never; overlays of each service over the emote before them", async ({
  page,
  sim,
  signIn,
}) => {
  const channel = await open(page, sim, signIn, "emberfalls");
  const sent = await say(
    sim,
    channel.login,
    "emberSecret QuietGem NotForTwitch SpinCat SoSnowy LurkBear ffzCap ShrugBro ffzFlip emberVibe PartyHat",
  );
  const line = row(page, sent.message_id);
  const image = (name: string) => line.getByRole("img", { name, exact: true });
  // The channel's set comes from its own request: the user answer only names it.
  await expect(image("emberVibe")).toBeVisible();
  expect((await sim.log("/v3/emote-sets/")).map((r) => r.path)).toEqual(
    expect.arrayContaining([expect.stringMatching(/^\/v3\/emote-sets\/01[0-9A-Z]{24}$/)]),
  );
  await expect(line).toContainText("emberSecret QuietGem NotForTwitch");
  // Each overlay shares the box of the emote before it; the hidden modifier is not drawn.
  for (const [under, over] of [
    ["SpinCat", "SoSnowy"],
    ["LurkBear", "ffzCap"],
    ["emberVibe", "PartyHat"],
  ]) {
    await expect(image(over)).toBeVisible();
    expect(await image(over).evaluate((el) => el.parentElement!.querySelector("img")!.alt)).toBe(under);
  }
  await expect(image("ShrugBro")).toBeVisible();
  await expect(image("ffzFlip")).toHaveCount(0);
  await expect(line).not.toContainText("ffzFlip");

  await page.getByRole("button", { name: "Chat settings" }).click();
  await page.getByRole("checkbox", { name: "Show unlisted 7TV emotes" }).check();
  await expect(image("emberSecret")).toBeVisible();
  await expect(image("QuietGem")).toBeVisible();
  await expect(line).toContainText("NotForTwitch");
  await expect(image("NotForTwitch")).toHaveCount(0);
});

test("a channel no service knows shows the global emotes", async ({ page, sim, signIn }) => {
  const channel = await open(page, sim, signIn, "tidecaller");
  const sent = await say(sim, channel.login, "ChillFrog SpinCat LurkBear tideVibe");
  const line = row(page, sent.message_id);
  for (const name of ["ChillFrog", "SpinCat", "LurkBear"]) await expect(line.getByRole("img", { name })).toBeVisible();
  await expect(line).toContainText("tideVibe");
  const asked = (await sim.log()).filter(
    (r) => r.path.endsWith(`/twitch/${channel.id}`) || r.path.endsWith(`/room/id/${channel.id}`),
  );
  expect(asked).toHaveLength(3);
});
