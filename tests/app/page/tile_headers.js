// Walls of four and nine channels at the sizes the test sets the window to. For each
// step the script asks for its window size with a "PANELORA-STEP <i> <w>x<h>"
// console line (the test resizes the window on it), waits until the page has that
// size, records which statistics every tile shows whole and which header controls
// leave the window or cover each other, then says "PANELORA-SHOT <i>" and holds
// still for the test's screenshot.
// params: { channels: [nine], steps: [{ tiles, size: [w, h], sidebar }] }

// The test takes its pictures once the page's layout has settled.
reportLayout();
await signIn();
const sidebarToggle = () => document.querySelector('button[title="Live Followed Channels"]');

const shownStats = () =>
  tiles().map((tile) => {
    const left = tile.querySelector('[data-testid="tile-header"]').firstElementChild.getBoundingClientRect();
    return [...tile.querySelectorAll("[data-stat]")]
      .filter((el) => {
        const box = el.getBoundingClientRect();
        return el.checkVisibility() && box.width > 0 && box.left >= left.left - 0.5 && box.right <= left.right + 0.5;
      })
      .map((el) => el.dataset.stat);
  });

const headerProblems = () => {
  const header = document.querySelector("header");
  const name = (el) => `${el.tagName.toLowerCase()}[${(el.getAttribute("title") ?? el.textContent ?? "").trim().slice(0, 24)}]`;
  const controls = [...header.querySelectorAll("button, input, img, h1, [data-testid=network-indicator]")].filter(
    (el) => el.checkVisibility() && el.getBoundingClientRect().width > 2 && !el.closest('[role="menu"]'),
  );
  const problems = [];
  for (const el of controls) {
    const box = el.getBoundingClientRect();
    if (box.left < -0.5 || box.right > innerWidth + 0.5) problems.push(`${name(el)} leaves the window`);
  }
  for (const [i, x] of controls.entries())
    for (const y of controls.slice(i + 1)) {
      if (x.contains(y) || y.contains(x)) continue;
      const p = x.getBoundingClientRect();
      const q = y.getBoundingClientRect();
      const across = Math.min(p.right, q.right) - Math.max(p.left, q.left);
      const down = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
      if (across > 1 && down > 1) problems.push(`${name(x)} covers ${name(y)}`);
    }
  return problems;
};

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const steps = [];
for (const [index, step] of params.steps.entries()) {
  for (const channel of params.channels.slice(tiles().length, step.tiles)) await addChannel(channel);
  document.activeElement?.blur();
  if ((sidebarToggle().getAttribute("aria-pressed") === "true") !== step.sidebar) sidebarToggle().click();
  const [width, height] = step.size;
  console.log(`PANELORA-STEP ${index} ${width}x${height}`);
  await waitFor(() => innerWidth === width && innerHeight === height, 30_000, `the window at ${width} x ${height}`);
  // Every tile's statistics have come (a live channel has all three), and the layout
  // has settled: two looks a second apart agree.
  // (known, whether the header shows them or has given them up for the name's room)
  await waitFor(() => tiles().every((t) => t.dataset.stats === "known"), 60_000, "the statistics");
  let shown = shownStats();
  await until(async () => {
    await sleep(1000);
    const again = shownStats();
    const settled = same(again, shown);
    shown = again;
    return settled;
  }, 15_000);
  steps.push({ ...step, page: [innerWidth, innerHeight], shown, header: headerProblems() });
  console.log(`PANELORA-SHOT ${index}`);
  await sleep(2500);
}
return { steps };
