// Shared set-up for the end-to-end tests: a reset simulator before every test, the
// bridge stub in every page, helpers to sign in and to read what the stub saw, and
// the wall's own: channels picked from the search, the order and the audible tile.
import { test as base, expect, type Page } from "@playwright/test";
import { CALLS_KEY, CLIENT_ID_KEY, NOTIFIED_KEY, OPENED_KEY, TOKENS_KEY, TRAFFIC_KEY, bridgeStubScript } from "./bridgeStub";
import { SimControl, type WorldChannel } from "../../sim/src/controlClient";
import { SIM_URL } from "./env";

export type { SimControl };
export type { WorldChannel } from "../../sim/src/controlClient";

export interface BridgeHelpers {
  /** URLs the page asked the shell to open. */
  openedUrls(page: Page): Promise<string[]>;
  /** Rows that get_all_network_stats answers from now on, or an error text. */
  setTrafficRows(page: Page, rows: Array<{ bytes_in: number; bytes_out: number; process_name: string }> | string): Promise<void>;
  /** The token store's content as the shell would keep it. */
  tokens(page: Page): Promise<Record<string, string>>;
  /** Puts tokens into the store before the page reads it (call before page.goto). */
  presetTokens(page: Page, tokens: Record<string, string>): Promise<void>;
  /** Commands the page invoked so far, in order. */
  calls(page: Page): Promise<string[]>;
  /** The arguments of each desktop notification the page asked for. */
  notified(page: Page): Promise<Record<string, unknown>[]>;
  /**
   * The shell's client-ID settings before the page reads them (call before
   * page.goto): the PANELORA_TWITCH_CLIENT_ID environment variable and the user's
   * own. The page the tests serve carries the placeholder client ID.
   */
  presetClientId(page: Page, settings: { environment?: string; stored?: string }): Promise<void>;
}

async function readSession<T>(page: Page, key: string, fallback: T): Promise<T> {
  const text = await page.evaluate((k) => sessionStorage.getItem(k), key);
  return text === null ? fallback : (JSON.parse(text) as T);
}

async function presetSession(page: Page, key: string, value: unknown): Promise<void> {
  // sessionStorage belongs to an origin, so it can only be written once the page's
  // origin is open; an init script that runs before the page's own does that.
  await page.addInitScript(
    ([k, v]) => {
      if (location.origin === "http://localhost:1420" && sessionStorage.getItem(k) === null) sessionStorage.setItem(k, v);
    },
    [key, JSON.stringify(value)] as const,
  );
}

const bridgeHelpers: BridgeHelpers = {
  openedUrls: (page) => readSession(page, OPENED_KEY, [] as string[]),
  calls: (page) => readSession(page, CALLS_KEY, [] as string[]),
  notified: (page) => readSession(page, NOTIFIED_KEY, [] as Record<string, unknown>[]),
  tokens: (page) => readSession(page, TOKENS_KEY, {} as Record<string, string>),
  async setTrafficRows(page, rows) {
    await page.evaluate(([k, v]) => sessionStorage.setItem(k, v), [TRAFFIC_KEY, JSON.stringify(rows)] as const);
  },
  presetTokens: (page, tokens) => presetSession(page, TOKENS_KEY, tokens),
  presetClientId: (page, settings) => presetSession(page, CLIENT_ID_KEY, settings),
};

export const test = base.extend<{
  sim: SimControl;
  bridge: BridgeHelpers;
  signIn: (page: Page, user?: "primary" | "secondary") => Promise<void>;
}>({
  sim: async ({}, use) => {
    const sim = new SimControl(SIM_URL);
    await sim.reset();
    // Nine decoding players starve a two-core machine; only the video journeys ask for them.
    await sim.control("POST", "/control/settings", { canvasPlayers: true });
    await use(sim);
  },
  bridge: async ({}, use) => {
    await use(bridgeHelpers);
  },
  page: async ({ page }, use) => {
    await page.addInitScript(bridgeStubScript);
    page.on("pageerror", (error) => console.log(`[page error] ${error.message}`));
    // The page and the player host log what their content policy refused; every journey
    // runs under the policies the program sends, so any such line is a fault.
    const refused: string[] = [];
    page.on("console", (message) => {
      if (message.text().includes("content policy refused")) refused.push(message.text());
    });
    await use(page);
    expect(refused, "loads the content policy refused").toEqual([]);
  },
  signIn: async ({ sim }, use) => {
    await use(async (page, user = "primary") => {
      const tokens = await sim.issueTokens(user);
      await bridgeHelpers.presetTokens(page, {
        twitch_access_token: tokens.access_token,
        twitch_refresh_token: tokens.refresh_token,
      });
      await page.goto("/");
      await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
    });
  },
});

export { expect };

/** Types the channel's login into the header's search and picks its row from the results. */
export async function pickFromSearch(page: Page, channel: { login: string; display_name: string }): Promise<void> {
  await page.getByRole("textbox", { name: "Search channels" }).fill(channel.login);
  await page
    .getByTestId("search-dropdown")
    .getByRole("button")
    .filter({ has: page.getByAltText(channel.display_name, { exact: true }) })
    .click();
}

/** A channel's tile on the wall. */
export const tileOf = (page: Page, login: string) => page.locator(`[data-testid="stream-tile"][data-channel="${login}"]`);

/** The first `count` live channels of the simulator's world. */
export async function liveChannels(sim: SimControl, count: number): Promise<WorldChannel[]> {
  const live = (await sim.world()).channels.filter((c) => c.is_live).slice(0, count);
  expect(live).toHaveLength(count);
  return live;
}

/** Adds a channel through the header's search and waits for its tile. */
export async function addChannel(page: Page, channel: { login: string; display_name: string }): Promise<void> {
  await pickFromSearch(page, channel);
  await expect(tileOf(page, channel.login)).toBeVisible();
}

/**
 * Signs in and adds the first `count` live channels one after another; returns them in
 * that order. The chat generator is switched off first: the chats stay quiet unless a
 * test sends something.
 */
export async function openWall(
  page: Page,
  sim: SimControl,
  signIn: (page: Page) => Promise<void>,
  count: number,
): Promise<WorldChannel[]> {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const channels = await liveChannels(sim, count);
  await signIn(page);
  for (const channel of channels) await addChannel(page, channel);
  return channels;
}

/** Logins in the order the wall shows them: row by row, left to right. */
export function gridOrder(page: Page): Promise<string[]> {
  return page.locator('[data-testid="stream-tile"]').evaluateAll((tiles) =>
    tiles
      .map((t) => ({ login: (t as HTMLElement).dataset.channel ?? "", box: t.getBoundingClientRect() }))
      .sort((a, b) => Math.round((a.box.top - b.box.top) / 20) || a.box.left - b.box.left)
      .map((t) => t.login),
  );
}

/** The login of the audible tile. */
export function activeLogin(page: Page): Promise<string | null> {
  return page.locator('[data-testid="stream-tile"][data-active="true"]').getAttribute("data-channel");
}
