// The floor of the chat benchmark: the least page that does the chat's job, run in
// the bare window (bench/startup/bare_window.c) through its --test-eval, as the body
// of an async function whose result it prints as one "BENCH-EVAL <json>" line, with
// the same settings (`params`) and page helpers in front of it as webkitPage.js.
// params: { sim, rates, seconds, drainMs, settleMs, panels }
//
// Nine panels in a 3 × 3 grid, 40 rows each; a row is a bold name, some words and two
// 16 px inline boxes (where the program has badges and emotes). Every 100 ms each
// panel gets the rows due by then at its rate at the bottom and loses as many of its
// oldest, as the least chat page would draw a busy chat: rows appended every 100 ms.
// No framework, no virtual list, no scrolling: whatever the program does beyond this
// is its own cost.
// Frames are counted exactly as in webkitPage.js (animation-frame intervals while
// the rows arrive); "received" is the rows made, "drawn" those that entered the page.

const ROWS = 40;
const APPEND_EVERY_MS = 100;
const NAMES = ["pixelfox", "marrow_k", "tidewatcher", "quillon", "bramble7", "nightjar", "copperlane", "sable_e"];
const WORDS = "that play was clean honestly best run this week lets go no way chat is moving fast again".split(" ");
const COLOURS = ["#ff7f50", "#1e90ff", "#9acd32", "#daa520", "#ff69b4", "#00ced1", "#b22222", "#8a2be2"];

document.head.insertAdjacentHTML(
  "beforeend",
  `<style>
    html, body { margin: 0; height: 100%; background: #0e0e10; color: #efeff1; font: 13px/20px sans-serif; }
    body { display: grid; grid-template: repeat(3, minmax(0, 1fr)) / repeat(3, minmax(0, 1fr)); gap: 4px; }
    .panel { overflow: hidden; display: flex; flex-direction: column; justify-content: flex-end; background: #18181b; padding: 0 6px; }
    .row { overflow-wrap: anywhere; }
    .box { display: inline-block; width: 16px; height: 16px; vertical-align: middle; margin: 0 2px; border-radius: 3px; }
  </style>`,
);
document.body.replaceChildren();

let made = 0;
let drawn = 0;
// A row made up from the lists above.
const makeRow = () => {
  const n = made++;
  const row = document.createElement("div");
  row.className = "row";
  const name = document.createElement("b");
  name.style.color = COLOURS[n % COLOURS.length];
  name.textContent = NAMES[n % NAMES.length];
  const box = (colour) => {
    const span = document.createElement("span");
    span.className = "box";
    span.style.background = colour;
    return span;
  };
  const words = (count) => {
    const out = [];
    for (let i = 0; i < count; i++) out.push(WORDS[(n * 7 + i * 3) % WORDS.length]);
    return ` ${out.join(" ")} `;
  };
  row.append(name, ":", words(3 + (n % 5)), box(COLOURS[(n + 3) % 8]), words(2 + (n % 4)), box(COLOURS[(n + 5) % 8]));
  return row;
};

const panels = [];
for (let p = 0; p < params.panels; p++) {
  const panel = document.createElement("div");
  panel.className = "panel";
  for (let i = 0; i < ROWS; i++) panel.append(makeRow());
  document.body.append(panel);
  panels.push(panel);
}
made = 0;

// Rows counted as drawn when they enter the document, as the program's rows are.
let counting = false;
new MutationObserver((records) => {
  if (!counting) return;
  for (const record of records) drawn += record.addedNodes.length;
}).observe(document.body, { childList: true, subtree: true });

let frames = null;
let last = 0;
const tick = (now) => {
  if (frames && last > 0) frames.push(Math.round((now - last) * 100) / 100);
  last = now;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);

// The first paint of 360 rows takes seconds on a busy machine, and goes on in pieces
// after the first frame; the program has long finished its own by the time it has
// signed in and opened nine chats.
await sleep(params.settleMs * 4);

/**
 * Starts a window's drawing: one timer per panel, as each channel's messages arrive on
 * their own, every 100 ms (appending a row the moment it is due would be a page that
 * no chat client is: at 100 rows a second it repaints a hundred times a second).
 * Returns how to stop the rows coming, and then the drawing.
 */
const startDrawing = (rate, startedAt) => {
  // A timer that fires late (a long frame) catches up with every row due by then, as
  // the program receives what the simulator sent during a long frame.
  const timers = (rate > 0 ? panels : []).map((panel) => {
    let added = 0;
    return setInterval(() => {
      const due = Math.floor(((Date.now() - startedAt) * rate) / 1000);
      for (; added < due; added++) {
        panel.firstElementChild.remove();
        panel.append(makeRow());
      }
    }, APPEND_EVERY_MS);
  });
  return { stopRows: () => timers.forEach(clearInterval), stopDrawing: () => {} };
};

const windows = [];
for (const rate of params.rates) {
  made = 0;
  drawn = 0;
  counting = true;
  frames = [];
  last = 0;
  const startedAt = Date.now();
  const drawing = startDrawing(rate, startedAt);
  await sleep(params.seconds * 1000);
  drawing.stopRows();
  const endedAt = Date.now();
  const windowFrames = frames;
  frames = null;
  await sleep(params.drainMs);
  drawing.stopDrawing();
  counting = false;
  windows.push({ rate, startedAt, endedAt, frames: windowFrames, received: made, duplicates: 0, drawn });
  await sleep(params.settleMs);
}

return { windows, players: 0 };
