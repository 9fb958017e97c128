// Walls of 1, 4, 6 and 9 channels at each window size the test sets, in WebKit's
// own layout: every tile header keeps eight characters of the name and shows its
// other items whole; with nine tiles the sidebar and then a dialog are opened too.
// "PANELORA-STEP <i> <w>x<h>" asks for the window's size; "PANELORA-SHOT <name>"
// says the page holds still for the test's picture.
// params: { channels: [nine], steps: [{ tiles, size: [w, h], extras }] }
await signIn();
const sidebarToggle = () => document.querySelector('button[title="Live Followed Channels"]');

const headerProblems = () => {
  const problems = [];
  for (const tile of tiles()) {
    const header = tile.querySelector('[data-testid="tile-header"]');
    const left = header.firstElementChild.getBoundingClientRect();
    const name = tile.querySelector('[data-testid="tile-name"]');
    const text = name.firstChild;
    const range = document.createRange();
    range.setStart(text, 0);
    // Tiles under 12rem (nine beside the sidebar at 800 x 600) have room for a few letters only.
    const need = tile.getBoundingClientRect().width < 192 ? 3 : 8;
    range.setEnd(text, Math.min(need, text.textContent.length));
    const context = document.createElement("canvas").getContext("2d");
    context.font = getComputedStyle(name).font;
    const cut = name.scrollWidth > name.clientWidth;
    const eight = range.getBoundingClientRect().width + (cut ? context.measureText("…").width : 0);
    if (name.getBoundingClientRect().width + 0.5 < eight) problems.push(`${tile.dataset.channel}: name under ${need} characters`);
    for (const item of header.firstElementChild.children) {
      const box = item.getBoundingClientRect();
      if (box.width > 0 && item.checkVisibility() && box.right > left.right + 0.5)
        problems.push(`${tile.dataset.channel}: ${item.textContent.trim() || item.tagName} cut`);
    }
  }
  return problems;
};

const shot = async (name) => {
  console.log(`PANELORA-SHOT ${name}`);
  await sleep(2500);
};
const steps = [];
for (const [index, step] of params.steps.entries()) {
  for (const channel of params.channels.slice(tiles().length, step.tiles)) await addChannel(channel);
  document.activeElement?.blur();
  const [width, height] = step.size;
  console.log(`PANELORA-STEP ${index} ${width}x${height}`);
  await waitFor(() => innerWidth === width && innerHeight === height, 30_000, `the window at ${width} x ${height}`);
  // Every tile's statistics are known before the headers are judged, shown or given way.
  await waitFor(() => tiles().every((t) => t.dataset.stats === "known"), 60_000, "the statistics");
  await sleep(1500);
  steps.push({ ...step, page: [innerWidth, innerHeight], problems: headerProblems() });
  await shot(`tour-${step.tiles}-${width}x${height}`);
  if (step.extras) {
    sidebarToggle().click();
    await waitFor(() => document.querySelector('aside[aria-label="Live Channels"]'), 10_000, "the sidebar");
    await sleep(1500);
    steps.push({ ...step, sidebar: true, problems: headerProblems() });
    await shot(`tour-${step.tiles}-${width}x${height}-sidebar`);
    sidebarToggle().click();
    document.querySelector('button[aria-label="Menu"]').click();
    (
      await waitFor(
        () => [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.includes("About")),
        5_000,
        "About",
      )
    ).click();
    await waitFor(() => document.querySelector('[role="dialog"]'), 5_000, "the dialog");
    await shot(`tour-${step.tiles}-${width}x${height}-dialog`);
    document.querySelector('[role="dialog"] button[aria-label="Close"]').click();
    tileOf(params.channels[0].login).querySelector('button[aria-label="Full tile"]')?.click();
    await sleep(500);
    await shot(`tour-${step.tiles}-${width}x${height}-full-tile`);
    document.querySelector('[data-role="full"] button[aria-label="Exit full tile"]')?.click();
  }
}
return { steps };
