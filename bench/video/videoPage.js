// The video benchmark's side inside the real program's page, run by the test build
// through --test-eval with the page helpers of tests/harness/page.js in front of it.
// params: { sim, panels, modeLabel, chatRate, seconds, settleMs }
//
// It signs in, adds the channels through the search box, picks the wall's video mode
// in the header's menu, opens every tile's "Stats" overlay (the players' own figures,
// as the embed API reports them) and, once every player shows video, records
// animation frames and each tile's figures for the window while the chats run at
// their rate. CPU and memory are read by the runner from /proc.

const sim = new SimControl(params.sim);

await signIn();
const world = await sim.world();
const channels = world.channels.filter((c) => c.is_live).slice(0, params.panels);
if (channels.length < params.panels) throw new Error(`the simulator has only ${channels.length} live channels`);
await openWall(channels);

// The wall's mode, as a user picks it.
(await waitFor(() => document.querySelector('button[aria-label="Menu"]'), 10_000, "the header's menu")).click();
const item = await waitFor(
  () => [...document.querySelectorAll('[role="menuitemradio"]')].find((i) => i.textContent.includes(params.modeLabel)),
  10_000,
  `the menu item "${params.modeLabel}"`,
);
item.click();

const stat = (tile, name) => tile.querySelector(`[data-testid="stats-overlay"] [data-stat="${name}"]`)?.textContent ?? "";
const number = (text) => {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : null;
};
for (const tile of tiles()) tile.querySelector('button[aria-label="Stats"]')?.click();
// A machine that cannot decode them all never gets there: the window is measured
// anyway, and the tiles without video count as such.
const allPlaying = await until(
  () => tiles().length === params.panels && tiles().every((t) => (number(stat(t, "FPS")) ?? 0) > 0),
  120_000,
);
// Qualities settle: the tiles' sizes, then the renditions asked for, then segments of them.
await sleep(params.settleMs);
await sim.control("POST", "/control/chat/rate", { perSecond: params.chatRate });
await sleep(2_000);

const read = () =>
  tiles().map((t) => ({
    login: t.dataset.channel,
    quality: t.getAttribute("data-quality") || null,
    resolution: stat(t, "Resolution"),
    fps: number(stat(t, "FPS")),
    dropped: number(stat(t, "Dropped frames")),
    audible: t.dataset.active === "true",
  }));
const first = read();
const fps = first.map(() => []);
const sampler = setInterval(() => read().forEach((t, i) => t.fps !== null && fps[i]?.push(t.fps)), 1_000);
// The page's own frames over the window.
let frames = [];
let last = 0;
const tick = (now) => {
  if (frames && last > 0) frames.push(Math.round((now - last) * 100) / 100);
  last = now;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
const paintedBefore = await sim.control("GET", "/control/players/painted");
const startedAt = Date.now();
await sleep(params.seconds * 1000);
const endedAt = Date.now();
const windowFrames = frames;
frames = null;
clearInterval(sampler);
const end = read();
const paintedAfter = await sim.control("GET", "/control/players/painted");
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
// Where each tile's player and chat list are, for the floor page to draw the same.
const rect = (element) => {
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
};

return {
  allPlaying: allPlaying !== null,
  startedAt,
  endedAt,
  frames: windowFrames,
  tiles: end.map((t, i) => ({
    login: t.login,
    audible: t.audible,
    quality: t.quality,
    resolution: t.resolution,
    fps: fps[i].length > 0 ? fps[i].reduce((a, b) => a + b, 0) / fps[i].length : 0,
    painted: ((paintedAfter[t.login] ?? 0) - (paintedBefore[t.login] ?? 0)) / ((endedAt - startedAt) / 1000),
    player: rect(tiles()[i]?.querySelector("iframe")),
    chat: rect(tiles()[i]?.querySelector('[data-testid="chat-list"]')),
    // A player remade in the window (the stall watch reloads one that shows nothing)
    // counts from zero again: its drops in the window are unknown.
    dropped:
      t.dropped !== null && first[i]?.dropped != null && t.dropped >= first[i].dropped ? t.dropped - first[i].dropped : null,
  })),
};
