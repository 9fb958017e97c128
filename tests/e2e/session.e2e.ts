// Signing in, restoring, refreshing and logging out, in Chromium against the
// simulator, with the shell replaced by the bridge stub.
import type { Page } from "@playwright/test";
import { CHANNEL_EVENT_TYPES } from "../../ui/chat/connection/eventSubFrames";
import { expect, pickFromSearch, test, type SimControl } from "./fixtures";

const loginButton = (page: Page) => page.getByRole("button", { name: "Login with Twitch" });
const logoutButton = (page: Page) => page.getByRole("button", { name: "Logout" });

/** The computed colour a palette value resolves to in this browser. */
function resolved(page: Page, value: string): Promise<string> {
  return page.evaluate((v) => {
    const probe = document.createElement("div");
    probe.style.color = v;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, value);
}

test("signs in through the device code", async ({ page, sim, bridge }) => {
  // A short interval keeps the test quick; the timing rules are unit-tested.
  await sim.control("POST", "/control/settings", { deviceCodeInterval: 1 });
  const primary = (await sim.world()).users[0];
  await page.goto("/");
  await loginButton(page).click();

  const codeView = page.getByTestId("device-code-view");
  await expect(codeView.getByText("Enter this code on Twitch:")).toBeVisible();
  const userCode = (await codeView.locator(".font-mono").textContent())!.trim();
  expect(userCode).not.toBe("");
  const address = (await codeView.locator("p span.text-light-purple").textContent())!.trim();
  expect(address).toContain(sim.url);
  await expect.poll(() => bridge.openedUrls(page)).toEqual([address]);

  await sim.control("POST", "/control/device/approve", { user_code: userCode });

  await expect(logoutButton(page)).toBeVisible();
  await expect(page.getByText(primary.display_name, { exact: true }).first()).toBeVisible();
  const tokens = await bridge.tokens(page);
  expect(Object.keys(tokens).sort()).toEqual(["twitch_access_token", "twitch_refresh_token"]);
});

test("a reload signs in again from the stored token alone", async ({ page, sim, signIn }) => {
  await signIn(page);
  await sim.clearLog();

  await page.reload();
  await expect(logoutButton(page)).toBeVisible();
  await page.waitForLoadState("networkidle");

  const log = await sim.log();
  const users = log.filter((r) => r.method === "GET" && r.path === "/helix/users" && Object.keys(r.query).length === 0);
  expect(users).toHaveLength(1);
  // Validated once at the OAuth host, as Twitch asks at start; nothing refreshed.
  const oauth = log.filter((r) => r.path.startsWith("/oauth2/"));
  expect(oauth.map((r) => [r.method, r.path, r.headers.authorization])).toEqual([["GET", "/oauth2/validate", "OAuth ***"]]);
});

/** Adds a live channel through the header's search and waits for its chat to connect. */
async function addChannel(page: Page, channel: { login: string; display_name: string }) {
  await pickFromSearch(page, channel);
  await expect(page.getByRole("textbox", { name: "Search channels" })).toHaveValue("");
  await expect(page.getByTestId("chat-list").first()).toContainText("Waiting for messages...");
}

/**
 * Waits until a channel's chat has made all its subscriptions (its message and its
 * companions) and no more follow. They go out after its list shows; one still in
 * flight when a token is revoked would renew it before the request under test does.
 */
async function subscriptionsSettled(sim: SimControl) {
  let last = -1;
  await expect
    .poll(
      async () => {
        const made = (await sim.log("/helix/eventsub/subscriptions")).length;
        const settled = made >= 1 + CHANNEL_EVENT_TYPES.length && made === last;
        last = made;
        return settled;
      },
      { intervals: [500] },
    )
    .toBe(true);
}

test("a token revoked while the wall plays is renewed once; chat keeps its socket and subscription", async ({
  page,
  sim,
  bridge,
  signIn,
}) => {
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const [channel, other] = (await sim.world()).channels.filter((c) => c.is_live) as Array<{
    login: string;
    display_name: string;
  }>;
  await signIn(page);
  await addChannel(page, channel);
  await subscriptionsSettled(sim);
  const before = await bridge.tokens(page);
  await sim.clearLog();

  await sim.control("POST", "/control/tokens/revoke", { access_token: before.twitch_access_token });
  // Search, then a chat message: the first meets the 401 and renews, the second uses the new token.
  await page.getByRole("textbox", { name: "Search channels" }).fill(other.login);
  await expect(page.getByTestId("search-dropdown").getByText(other.display_name, { exact: true })).toBeVisible();
  const field = page.getByPlaceholder("Message");
  await field.fill("still signed in");
  await field.press("Enter");
  await expect(page.getByTestId("chat-list").first()).toContainText("still signed in");

  const log = await sim.log();
  expect(log.filter((r) => r.method === "POST" && r.path === "/oauth2/token")).toHaveLength(1);
  expect(log.filter((r) => r.path === "/helix/eventsub/subscriptions")).toEqual([]);
  const after = await bridge.tokens(page);
  expect(after.twitch_access_token).not.toBe(before.twitch_access_token);
  expect(after.twitch_refresh_token).not.toBe(before.twitch_refresh_token);
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
});

test("a sign-in that Twitch will not renew ends on the login screen with one notice", async ({ page, sim, bridge, signIn }) => {
  await signIn(page);
  // The wall's first loads (followed channels, go-live) are done first: one of them
  // would otherwise meet the revocation before the search does.
  await page.waitForLoadState("networkidle");
  // As when the user disconnects the program in Twitch's settings.
  await sim.control("POST", "/control/tokens/revoke", { refresh_tokens: true });
  await page.getByRole("textbox", { name: "Search channels" }).fill("anything");

  await expect(loginButton(page)).toBeVisible();
  await expect(page.getByRole("alert")).toHaveText("Your Twitch sign-in has expired. Please log in again.");
  await expect(page.getByRole("alert")).toHaveCount(1);
  expect(await bridge.tokens(page)).toEqual({});
  await page.screenshot({ path: "/tmp/panelora-sign-in-expired.png" });
});

test("an expired access token is refreshed at start", async ({ page, sim, bridge, signIn }) => {
  await signIn(page);
  const before = await bridge.tokens(page);
  // The program is closed before its token expires: a page still loading would meet the
  // expiry itself and spend the one-use refresh token before the start under test.
  await page.goto("about:blank");
  await sim.control("POST", "/control/tokens/expire", { access_token: before.twitch_access_token });
  await sim.clearLog();

  await page.goto("/");
  await expect(logoutButton(page)).toBeVisible();

  const after = await bridge.tokens(page);
  expect(after.twitch_access_token).toBeTruthy();
  expect(after.twitch_access_token).not.toBe(before.twitch_access_token);
  const log = await sim.log();
  expect(log.filter((r) => r.method === "POST" && r.path === "/oauth2/token")).toHaveLength(1);
});

test("logout clears both keys, shows the login screen and revokes the token at Twitch", async ({ page, sim, bridge, signIn }) => {
  await signIn(page);
  const { twitch_access_token: token } = await bridge.tokens(page);
  await sim.clearLog();

  await logoutButton(page).click();
  // Logout asks first.
  await page.getByRole("button", { name: "Sign out" }).click();

  await expect(loginButton(page)).toBeVisible();
  // The two removals go to the store one after the other (tokenWrites.ts), so the
  // login screen can show before the second has landed.
  await expect.poll(() => bridge.tokens(page)).toEqual({});
  await expect
    .poll(async () => (await sim.log()).filter((r) => r.path.startsWith("/oauth2/")).map((r) => [r.method, r.path]))
    .toEqual([["POST", "/oauth2/revoke"]]);
  const validation = await fetch(`${sim.url}/oauth2/validate`, { headers: { Authorization: `OAuth ${token}` } });
  expect(validation.status).toBe(401);
  // Still signed out after a reload: nothing is left to restore.
  await page.reload();
  await expect(loginButton(page)).toBeVisible();
});

test("the login screen uses the theme and centres its column", async ({ page, bridge }) => {
  // The login screen as a build with a client ID of its own shows it: without the
  // card that asks for the user's own.
  await bridge.presetClientId(page, { environment: "pnlr0demo0client0id00000000000" });
  await page.goto("/");
  await expect(loginButton(page)).toBeVisible();
  await page.screenshot({ path: "/tmp/panelora-login.png" });

  const screenBox = page.locator("div.min-h-screen").first();
  const colours = {
    screen: await screenBox.evaluate((e) => getComputedStyle(e).backgroundColor),
    button: await loginButton(page).evaluate((e) => getComputedStyle(e).backgroundColor),
    tagline: await page.getByText(/^Watch multiple/).evaluate((e) => getComputedStyle(e).color),
    hint: await page.getByText(/^Login to access/).evaluate((e) => getComputedStyle(e).color),
  };
  expect(colours).toEqual({
    screen: await resolved(page, "oklch(21% .006 285.885)"),
    button: await resolved(page, "oklch(55.8% .288 302.321)"),
    tagline: await resolved(page, "oklch(70.5% .015 286.067)"),
    hint: await resolved(page, "oklch(55.2% .016 285.938)"),
  });

  const viewport = page.viewportSize()!;
  const heading = (await page.getByRole("heading", { name: "Panelora" }).boundingBox())!;
  const button = (await loginButton(page).boundingBox())!;
  for (const box of [heading, button]) {
    expect(Math.abs(box.x + box.width / 2 - viewport.width / 2)).toBeLessThan(2);
  }
  expect(heading.y).toBeGreaterThan(viewport.height / 4);
  expect(button.y + button.height).toBeLessThan((viewport.height * 3) / 4);

  // The code view, with its own colours.
  await loginButton(page).click();
  const card = page.getByTestId("device-code-view");
  await expect(card).toBeVisible();
  expect(await card.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(await resolved(page, "oklch(27.4% .006 286.033)"));
  expect(await card.locator(".font-mono").evaluate((e) => getComputedStyle(e).color)).toBe(
    await resolved(page, "oklch(71.4% .203 305.504)"),
  );
  await page.screenshot({ path: "/tmp/panelora-login-code.png" });
  await page.getByRole("button", { name: "Cancel" }).click();
  await expect(loginButton(page)).toBeVisible();
});
