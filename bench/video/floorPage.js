// The floor of the video benchmark: the least page that does the wall's job, run in the
// bare window (bench/startup/bare_window.c) through its --test-eval, as the body of an
// async function whose result it prints as one "BENCH-EVAL <json>" line, with the page
// helpers of tests/harness/page.js in front of it.
// params: { sim, tiles: [{ login, quality, player: {x, y, width, height}, chat: {…} | null }],
//           chatRate, seconds, settleMs }
//
// Each of the program's tiles, at the place and size the program gave its player and
// its chat list: the simulator's own player through its embed script (the same MSE
// player, asked for the same rendition, muted), and a chat panel of 40 rows (a bold
// name, words, two 16 px inline boxes) that gets the rows due at the chat's rate every
// 100 ms, as the chat benchmark's floor page does. No framework, no tile headers, no
// virtual list: whatever the program costs beyond this is its own.

const sim = new SimControl(params.sim);
const ROWS = 40;
const APPEND_EVERY_MS = 100;
const NAMES = ["pixelfox", "marrow_k", "tidewatcher", "quillon", "bramble7", "nightjar", "copperlane", "sable_e"];
const WORDS = "that play was clean honestly best run this week lets go no way chat is moving fast again".split(" ");
const COLOURS = ["#ff7f50", "#1e90ff", "#9acd32", "#daa520", "#ff69b4", "#00ced1", "#b22222", "#8a2be2"];

document.head.insertAdjacentHTML(
  "beforeend",
  `<style>
    html, body { margin: 0; height: 100%; overflow: hidden; background: #0e0e10; color: #efeff1; font: 13px/20px sans-serif; }
    .box { position: absolute; overflow: hidden; }
    .panel { display: flex; flex-direction: column; justify-content: flex-end; background: #18181b; padding: 0 6px; box-sizing: border-box; }
    .row { overflow-wrap: anywhere; }
    .chip { display: inline-block; width: 16px; height: 16px; vertical-align: middle; margin: 0 2px; border-radius: 3px; }
  </style>`,
);
document.body.replaceChildren();

let made = 0;
const makeRow = () => {
  const n = made++;
  const row = document.createElement("div");
  row.className = "row";
  const name = document.createElement("b");
  name.style.color = COLOURS[n % COLOURS.length];
  name.textContent = NAMES[n % NAMES.length];
  const chip = (colour) => {
    const span = document.createElement("span");
    span.className = "chip";
    span.style.background = colour;
    return span;
  };
  const words = (count) => {
    const out = [];
    for (let i = 0; i < count; i++) out.push(WORDS[(n * 7 + i * 3) % WORDS.length]);
    return ` ${out.join(" ")} `;
  };
  row.append(name, ":", words(3 + (n % 5)), chip(COLOURS[(n + 3) % 8]), words(2 + (n % 4)), chip(COLOURS[(n + 5) % 8]));
  return row;
};

const place = (element, rect) => {
  element.style.left = `${rect.x}px`;
  element.style.top = `${rect.y}px`;
  element.style.width = `${rect.width}px`;
  element.style.height = `${rect.height}px`;
};

await new Promise((resolve, reject) => {
  const script = document.createElement("script");
  script.src = `${params.sim}/js/embed/v1.js`;
  script.onload = resolve;
  script.onerror = () => reject(new Error("the embed script did not load"));
  document.head.append(script);
});

const players = [];
const panels = [];
params.tiles.forEach((tile, i) => {
  const box = document.createElement("div");
  box.className = "box";
  box.id = `player-${i}`;
  place(box, tile.player);
  document.body.append(box);
  const player = new globalThis.Twitch.Player(box.id, {
    channel: tile.login,
    parent: ["localhost"],
    muted: true,
    width: "100%",
    height: "100%",
  });
  // The rendition the program's tile played, once the player can take it.
  player.addEventListener(globalThis.Twitch.Player.READY, () => {
    if (tile.quality) player.setQuality(tile.quality);
  });
  players.push(player);
  if (tile.chat) {
    const panel = document.createElement("div");
    panel.className = "box panel";
    place(panel, tile.chat);
    for (let r = 0; r < ROWS; r++) panel.append(makeRow());
    document.body.append(panel);
    panels.push(panel);
  }
});

const shownFps = () => players.map((p) => p.getPlaybackStats?.()?.fps ?? 0);
const allPlaying = await until(() => shownFps().every((fps) => fps > 0), 120_000);
await sleep(params.settleMs);

let frames = null;
let last = 0;
const tick = (now) => {
  if (frames && last > 0) frames.push(Math.round((now - last) * 100) / 100);
  last = now;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);

const fps = players.map(() => []);
const sampler = setInterval(() => shownFps().forEach((f, i) => fps[i].push(f)), 1_000);
const paintedBefore = await sim.control("GET", "/control/players/painted");
frames = [];
const startedAt = Date.now();
let added = 0;
const chat = setInterval(() => {
  const due = Math.floor(((Date.now() - startedAt) * params.chatRate) / 1000);
  for (; added < due; added++) {
    for (const panel of panels) {
      panel.firstElementChild.remove();
      panel.append(makeRow());
    }
  }
}, APPEND_EVERY_MS);
await sleep(params.seconds * 1000);
const endedAt = Date.now();
clearInterval(chat);
clearInterval(sampler);
const paintedAfter = await sim.control("GET", "/control/players/painted");
const windowFrames = frames;
frames = null;

return {
  allPlaying: allPlaying !== null,
  startedAt,
  endedAt,
  frames: windowFrames,
  tiles: params.tiles.map((tile, i) => ({
    login: tile.login,
    audible: false,
    quality: players[i].getQuality?.() ?? tile.quality,
    resolution: "",
    fps: fps[i].length > 0 ? fps[i].reduce((a, b) => a + b, 0) / fps[i].length : 0,
    painted: ((paintedAfter[tile.login] ?? 0) - (paintedBefore[tile.login] ?? 0)) / ((endedAt - startedAt) / 1000),
    dropped: null,
  })),
};
