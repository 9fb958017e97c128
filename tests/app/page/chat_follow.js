// Busy chats on a wall that the test changes with real input (clicks, keys, window
// sizes). The script only watches: every 250 ms it logs a line
// "PANELORA-FOLLOW state {json}" with each chat list's distance from its end, its
// newest row, whether "Scroll to bottom" or "Paused" showed since the line before,
// and where the controls the test presses are. It ends once a chat shows the line
// "follow done", which the test sends when it has finished.
// params: { sim, channels: [{ login, display_name }], open: tiles to open, size: [w, h], perSecond }
const sim = new SimControl(params.sim);
const [width, height] = params.size;
console.log(`PANELORA-SIZE ${width}x${height}`);
await waitFor(() => innerWidth === width && innerHeight === height, 60_000, `the window at ${width} x ${height}`);
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
await openWall(params.channels.slice(0, params.open));
setValue(searchField(), "");
document.activeElement?.blur();
await sim.control("POST", "/control/chat/rate", { perSecond: params.perSecond });

const lists = () => [...document.querySelectorAll('[data-testid="chat-list"]')];
const shownButtons = () => [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === "Scroll to bottom");
const pausedLabels = () => [...document.querySelectorAll('[data-testid="chat-paused"]')];
// Each list far longer than it is tall, so a list left behind is far behind.
await waitFor(
  () => lists().length > 0 && lists().every((l) => l.clientHeight === 0 || l.scrollHeight > 3 * l.clientHeight),
  120_000,
  "every chat filled",
);

const place = (element) => {
  const box = element?.getBoundingClientRect();
  if (!box || box.width === 0 || box.height === 0) return null;
  return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
};
// A point of the header bar that nothing takes a click on: a click there leaves the
// search field without pressing anything.
const blankSpot = () => {
  const bar = searchField()?.closest("header") ?? document.querySelector("header");
  const box = bar?.getBoundingClientRect();
  if (!box) return null;
  const y = Math.round(box.top + box.height / 2);
  for (let x = Math.round(box.left) + 8; x < box.right; x += 8) {
    const hit = document.elementFromPoint(x, y);
    if (hit && !hit.closest("button, input, select, a, [tabindex], [role=button]")) return [x, y];
  }
  return null;
};
const perTile = (selector) =>
  Object.fromEntries(tiles().map((tile) => [tile.dataset.channel, place(tile.querySelector(selector))]));
const targets = () => ({
  remove: perTile('[title="Remove stream"]'),
  drag: perTile('[title="Drag to swap position"]'),
  full: perTile('[aria-label="Full tile"], [aria-label="Exit full tile"]'),
  chat: perTile('[aria-label="Hide chat"], [aria-label="Show chat"]'),
  focus: place(document.querySelector('[role="group"][aria-label="Arrangement"] [title="Focus"]')),
  grid: place(document.querySelector('[role="group"][aria-label="Arrangement"] [title="Grid"]')),
  search: place(searchField()),
  blank: blankSpot(),
  results: Object.fromEntries(
    [...document.querySelectorAll('[data-testid="search-dropdown"] button')].map((b) => [
      b.querySelector("img")?.alt ?? "",
      place(b),
    ]),
  ),
});
const describe = (list) => {
  const box = list.getBoundingClientRect();
  const rows = list.querySelectorAll("[data-message-id]");
  return {
    channel: list.closest('[data-testid="stream-tile"]')?.dataset.channel ?? "shared",
    below: Math.round(list.scrollHeight - list.scrollTop - list.clientHeight),
    height: list.clientHeight,
    // A hidden chat stays laid out, out of sight.
    hidden: list.closest('[aria-hidden="true"]') !== null,
    newest: rows.length > 0 ? rows[rows.length - 1].dataset.messageId : null,
    // A point of the list that no row puts a control on: its left edge at mid-height,
    // inside every row's padding. Rows move on several times a second, so what lies
    // under the centre when the test clicks is anyone's guess, and a click on a
    // sender's name opens their card, which holds the list paused by design.
    bare: box.height > 0 ? [Math.round(box.left + 2), Math.round(box.top + box.height / 2)] : null,
    // The list's scroll bar: its right edge, near the foot where a following list's thumb is.
    bar: [Math.round(box.right - 3), Math.round(box.bottom - 12)],
  };
};

// Seen on any frame since the last line: a button or a label that came and went
// between two lines still counts.
let buttonSeen = 0;
let pausedSeen = 0;
let watching = true;
const everyFrame = () => {
  buttonSeen = Math.max(buttonSeen, shownButtons().length);
  pausedSeen = Math.max(pausedSeen, pausedLabels().length);
  if (watching) requestAnimationFrame(everyFrame);
};
requestAnimationFrame(everyFrame);
// Where the test's last press landed, for its messages.
let pressed = null;
document.addEventListener(
  "pointerdown",
  (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const named = target?.closest("[title], [aria-label], [data-testid]");
    const name = named?.getAttribute("title") ?? named?.getAttribute("aria-label") ?? named?.dataset.testid;
    pressed = { at: [event.clientX, event.clientY], on: name ?? target?.tagName ?? null };
  },
  { capture: true },
);
// The last pointer events the page saw, for the test's messages.
const pointer = [];
for (const type of ["pointermove", "pointerover", "pointerout"]) {
  document.addEventListener(
    type,
    (event) => {
      pointer.push([type, event.clientX, event.clientY, event.movementX, event.movementY]);
      if (pointer.length > 6) pointer.shift();
    },
    { capture: true, passive: true },
  );
}
let seq = 0;
const report = setInterval(() => {
  const state = {
    seq: ++seq,
    page: [innerWidth, innerHeight],
    tiles: tiles().map((t) => t.dataset.channel),
    order: gridOrder(),
    arrangement: document.querySelector('[data-testid="stream-grid"]')?.dataset.arrangement ?? null,
    chat: document.querySelector('[data-testid="stream-grid"]')?.dataset.chat ?? null,
    full: !!document.querySelector('[data-role="full"]'),
    buttons: Math.max(buttonSeen, shownButtons().length),
    paused: Math.max(pausedSeen, pausedLabels().length),
    cards: document.querySelectorAll('[data-testid="user-card"]').length,
    lists: lists().map(describe),
    pressed,
    pointer,
    targets: targets(),
  };
  buttonSeen = 0;
  pausedSeen = 0;
  console.log(`PANELORA-FOLLOW state ${JSON.stringify(state)}`);
}, 250);

const saw = (text) => lists().some((l) => l.textContent.includes(text));
await waitFor(() => saw("follow done"), 900_000, "the test's last step");
clearInterval(report);
watching = false;
return { lines: seq };
