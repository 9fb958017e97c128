// The chat benchmark's side inside the real program's page. The test build runs
// this file once the page has loaded, as the body of an async function, and prints
// what it returns as one "PANELORA-EVAL <json>" line. The runner puts the settings
// in place of the null below.
//
// It signs in through the login button (the simulator approves the code), adds the
// channels through the header search box, then for each rate: sets the simulator's
// chat generator, records animation-frame intervals and the rows that enter the page,
// stops the generator, waits for stragglers, and asks the simulator how many
// notifications it sent. Frame and row counts come from here; CPU is read by the
// runner from /proc, so every window carries its wall-clock start and end.

const CONFIG = /* settings */ null;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(find, ms, what) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = find();
    if (found) return found;
    await sleep(50);
  }
  throw new Error(`timed out after ${ms} ms waiting for ${what}`);
}

async function control(method, path, body) {
  const response = await fetch(CONFIG.sim + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
  return text ? JSON.parse(text) : null;
}

const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
// The simulator's counts over every channel: messages that reached the page, and
// notifications (more than the messages when the page held more than one session).
const delivered = async () => {
  const counts = Object.values(await control("GET", "/control/chat/delivered"));
  return {
    messages: counts.reduce((total, c) => total + c.messages, 0),
    notifications: counts.reduce((total, c) => total + c.notifications, 0),
  };
};

// Rows that enter the document, by message id; only ids never seen before count for
// a window, so a row drawn again (scrolled back into view) is not counted twice.
const seen = new Set();
let drawnInWindow = 0;
let counting = false;
const note = (id) => {
  if (seen.has(id)) return;
  seen.add(id);
  if (counting) drawnInWindow++;
};
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (!(node instanceof Element)) continue;
      const own = node.getAttribute("data-message-id");
      if (own) note(own);
      for (const row of node.querySelectorAll("[data-message-id]")) note(row.getAttribute("data-message-id"));
    }
  }
}).observe(document.body, { childList: true, subtree: true });

let frames = null;
let last = 0;
const tick = (now) => {
  if (frames && last > 0) frames.push(Math.round((now - last) * 100) / 100);
  last = now;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);

// Sign in as a user does: the button, then the code the simulator approves by itself.
const first = await until(() => button("Logout") || button("Login with Twitch"), 60_000, "the login button");
if (first.textContent.trim() === "Login with Twitch") {
  first.click();
  await until(() => button("Logout"), 120_000, "the sign-in to complete");
}

// Nine live channels through the search box: type the login, press its result row.
const world = await control("GET", "/control/world");
const channels = world.channels.filter((c) => c.is_live).slice(0, CONFIG.panels);
if (channels.length < CONFIG.panels) throw new Error(`the simulator has only ${channels.length} live channels`);
const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
for (const channel of channels) {
  const field = await until(() => document.querySelector("input[aria-label='Search channels']"), 10_000, "the search box");
  field.focus();
  setValue.call(field, channel.login);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  const row = await until(
    () =>
      [...document.querySelectorAll("[data-testid=search-dropdown] button")].find((b) =>
        [...b.querySelectorAll("img")].some((img) => img.alt === channel.display_name),
      ),
    60_000,
    `the search result for ${channel.login}`,
  );
  row.click();
  await until(() => field.value === "", 30_000, `${channel.login} to be added`);
}
// Every panel connected and subscribed: each shows the waiting text.
await until(
  () =>
    document.querySelectorAll("[data-testid=stream-tile]").length === CONFIG.panels &&
    [...document.querySelectorAll("[data-testid=chat-list]")].filter((l) => l.textContent.includes("Waiting for messages...")).length ===
      CONFIG.panels,
  60_000,
  "every chat panel to wait for messages",
);
await sleep(CONFIG.settleMs);

const windows = [];
for (const rate of CONFIG.rates) {
  const before = await delivered();
  drawnInWindow = 0;
  counting = true;
  frames = [];
  last = 0;
  const startedAt = Date.now();
  await control("POST", "/control/chat/rate", { perSecond: rate });
  await sleep(CONFIG.seconds * 1000);
  await control("POST", "/control/chat/rate", { perSecond: 0 });
  const endedAt = Date.now();
  const windowFrames = frames;
  frames = null;
  // Messages still in flight get a moment to be drawn; frames are not counted then.
  await sleep(CONFIG.drainMs);
  counting = false;
  const after = await delivered();
  windows.push({
    rate,
    startedAt,
    endedAt,
    frames: windowFrames,
    received: after.messages - before.messages,
    duplicates: after.notifications - after.messages - (before.notifications - before.messages),
    drawn: drawnInWindow,
  });
  await sleep(CONFIG.settleMs);
}

return { windows, players: document.querySelectorAll("[data-testid=stream-tile] iframe").length };
