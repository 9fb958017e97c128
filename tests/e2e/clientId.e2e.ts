// A build without a client ID of its own: the user enters theirs on the login
// screen, signs in with it, and changing it later from the header menu signs out.
// The simulator, like Twitch, accepts tokens only with the client ID they were
// issued to. The About dialog hangs off the same menu.
import { expect, test } from "./fixtures";

const OWN = "usersown0client0id000000000000";
const NEWER = "another0client0id0000000000000";

test("the user's own client ID is used for the sign-in and every request after it", async ({ page, sim }) => {
  await sim.control("POST", "/control/settings", { deviceCodeInterval: 1 });
  await page.goto("/");
  const card = page.getByTestId("client-id-card");
  await expect(card.getByRole("heading", { name: "This build has no Twitch client ID of its own" })).toBeVisible();
  const field = page.getByLabel("Your Twitch client ID");
  await field.pressSequentially("usersown0client");
  await expect(card.getByText("15 of 30 characters")).toBeVisible();
  await expect(card.getByRole("button", { name: "Save" })).toBeDisabled();
  await field.fill(OWN);
  await card.getByRole("button", { name: "Save" }).click();
  await expect(card).toContainText(`Your client ID: ${OWN}`);

  await page.getByRole("button", { name: "Login with Twitch" }).click();
  const code = (await page.getByTestId("device-code-view").locator(".font-mono").textContent())!.trim();
  await sim.control("POST", "/control/device/approve", { user_code: code });
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();

  // The simulator issued the tokens to the client that asked for the code, and
  // answers Helix only with that client's ID beside them.
  const helix = await sim.log("/helix/");
  expect(helix.length).toBeGreaterThan(0);
  expect(new Set(helix.map((r) => r.headers["client-id"]))).toEqual(new Set([OWN]));

  // Still there after a restart of the page.
  await page.reload();
  await expect(page.getByRole("button", { name: "Logout" })).toBeVisible();
});

test("changing the client ID from the header menu signs out, and About tells the version", async ({ page, signIn, bridge }) => {
  await signIn(page);
  await page.getByRole("button", { name: "Menu", exact: true }).click();
  await page.getByRole("menuitem", { name: "About Panelora" }).click();
  const about = page.getByRole("dialog", { name: "About Panelora" });
  await expect(about.getByTestId("about-version")).toHaveText(/^Version \d+\.\d+\.\d+$/);
  await expect(about).toContainText("MIT License");
  await about.getByRole("button", { name: "ambertide.com/panelora" }).click();
  await expect.poll(() => bridge.openedUrls(page)).toEqual(["https://ambertide.com/panelora"]);
  await page.keyboard.press("Escape");
  await expect(about).toBeHidden();

  await page.getByRole("button", { name: "Menu", exact: true }).click();
  await page.getByRole("menuitem", { name: "Twitch client ID…" }).click();
  const dialog = page.getByRole("dialog", { name: "Twitch client ID" });
  await dialog.getByLabel("Your Twitch client ID").fill(NEWER);
  await dialog.getByRole("button", { name: "Save" }).click();

  await expect(page.getByRole("button", { name: "Login with Twitch" })).toBeVisible();
  await expect(page.getByTestId("client-id-card")).toContainText(NEWER);
  expect(await bridge.tokens(page)).toEqual({});
});
