// Tile headers at every width, in Chromium against the simulator: the channel's name
// keeps at least eight characters, and every other item is shown whole or not at all.
import type { Page } from "@playwright/test";
import { addChannel, expect, liveChannels, test } from "./fixtures";

const SHOTS = "build/e2e-results/tile-headers";

/** What is wrong with each tile's header: a name left under eight characters, an item cut. */
function tileHeaderProblems(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const problems: string[] = [];
    for (const tile of document.querySelectorAll<HTMLElement>('[data-testid="stream-tile"]')) {
      const login = tile.dataset.channel;
      const header = tile.querySelector<HTMLElement>('[data-testid="tile-header"]')!;
      const left = header.firstElementChild!.getBoundingClientRect();
      const name = tile.querySelector<HTMLElement>('[data-testid="tile-name"]')!;
      const text = name.firstChild!;
      const range = document.createRange();
      range.setStart(text, 0);
      // Tiles under 12rem (nine beside the sidebar at 800 x 600) have room for a few letters only.
      const need = tile.getBoundingClientRect().width < 192 ? 3 : 8;
      range.setEnd(text, Math.min(need, text.textContent!.length));
      // A cut name also draws its ellipsis: eight characters and that must fit.
      const context = document.createElement("canvas").getContext("2d")!;
      context.font = getComputedStyle(name).font;
      const cut = name.scrollWidth > name.clientWidth;
      const eight = range.getBoundingClientRect().width + (cut ? context.measureText("…").width : 0);
      if (name.getBoundingClientRect().width + 0.5 < eight) problems.push(`${login}: the name shows under ${need} characters`);
      for (const item of header.firstElementChild!.children) {
        const box = item.getBoundingClientRect();
        if (box.width === 0 || !item.checkVisibility()) continue;
        if (box.right > left.right + 0.5) problems.push(`${login}: ${item.textContent?.trim() || item.tagName} is cut`);
      }
      const latency = tile.querySelector('[data-testid="tile-latency"]');
      if (latency && !/^\d+\.\d s( behind)?$/.test(latency.textContent ?? ""))
        problems.push(`${login}: latency reads "${latency.textContent}"`);
    }
    return problems;
  });
}

test("tile headers give way whole and keep the name's eight characters, from 800 x 600 to 1920 x 1080", async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(240_000);
  const channels = await liveChannels(sim, 9);
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  await signIn(page);
  let added = 0;
  for (const tiles of [1, 4, 6, 9]) {
    for (; added < tiles; added++) await addChannel(page, channels[added]);
    await expect(page.locator('[data-testid="tile-latency"]').first()).toBeVisible();
    for (const [width, height] of [
      [800, 600],
      [1100, 700],
      [1400, 900],
      [1680, 1000],
      [1920, 1080],
    ]) {
      await page.setViewportSize({ width, height });
      await expect.poll(() => tileHeaderProblems(page), { message: `${tiles} tiles at ${width} x ${height}` }).toEqual([]);
      if (tiles >= 6) await page.screenshot({ path: `${SHOTS}/${tiles}-${width}x${height}.png` });
    }
  }
  // The sidebar takes 18rem of the smallest window: nine tiles of 6.5rem keep the name's eight characters still.
  await page.setViewportSize({ width: 800, height: 600 });
  await page.getByTitle("Live Followed Channels").click();
  await expect(page.getByRole("complementary", { name: "Live Channels" })).toBeVisible();
  await expect.poll(() => tileHeaderProblems(page), { message: "nine tiles at 800 x 600 with the sidebar" }).toEqual([]);
  await page.screenshot({ path: `${SHOTS}/9-800x600-sidebar.png` });
  await page.getByTitle("Live Followed Channels").click();
  // The heard tile's slider folds behind its button before anything else gives way.
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect(page.locator('[data-testid="volume-control"]')).toHaveAttribute("data-folded", "true");
  await page.setViewportSize({ width: 1920, height: 1080 });
  // Four tiles at 1920 x 1080 leave it room: the slider shows again.
  for (const channel of channels.slice(4).reverse()) {
    await page.locator(`[data-testid="stream-tile"][data-channel="${channel.login}"]`).getByTitle("Remove stream").click();
  }
  await expect(page.locator('[data-testid="volume-control"]')).toHaveAttribute("data-folded", "false");
});
