// The chat benchmark's side inside the real program's page. The test build runs
// this file once the page has loaded, as the body of an async function, and prints
// what it returns as one "PANELORA-EVAL <json>" line; bench/lib/program.ts puts the
// settings (`params`) and the page helpers (tests/harness/page.js) in front of it.
// params: { sim, rates, seconds, drainMs, settleMs, panels, inStep }
//
// It signs in through the login button (the simulator approves the code), adds the
// channels through the header search box, then for each rate: sets the simulator's
// chat generator, records animation-frame intervals and the rows that enter the page,
// stops the generator, waits for stragglers, and asks the simulator how many
// notifications it sent. Frame and row counts come from here; CPU is read by the
// runner from /proc, so every window carries its wall-clock start and end.

const sim = new SimControl(params.sim);
// The simulator's counts over every channel: messages that reached the page, and
// notifications (more than the messages when the page held more than one session).
const byChannel = () => sim.control("GET", "/control/chat/delivered");
const totals = (perChannel) => {
  const counts = Object.values(perChannel);
  return {
    messages: counts.reduce((total, c) => total + c.messages, 0),
    notifications: counts.reduce((total, c) => total + c.notifications, 0),
  };
};

// Rows that enter the document, by message id; only ids never seen before count for
// a window, so a row drawn again (scrolled back into view) is not counted twice.
// Counted by channel too, so a window with rows missing can say whose list fell behind.
const seen = new Set();
let drawnInWindow = 0;
let drawnByChannel = new Map();
let counting = false;
const channelOf = (row) => row.closest("[data-testid=stream-tile]")?.getAttribute("data-channel") ?? "?";
const note = (row) => {
  const id = row.getAttribute("data-message-id");
  if (seen.has(id)) return;
  seen.add(id);
  if (!counting) return;
  drawnInWindow++;
  const channel = channelOf(row);
  drawnByChannel.set(channel, (drawnByChannel.get(channel) ?? 0) + 1);
};
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (!(node instanceof Element)) continue;
      if (node.hasAttribute("data-message-id")) note(node);
      for (const row of node.querySelectorAll("[data-message-id]")) note(row);
    }
  }
}).observe(document.body, { childList: true, subtree: true });

// Each list that drew fewer rows than its channel sent, as it stands after the drain:
// how far its end is below what it shows, and what the panel says about it.
const behind = (before, after) =>
  Object.entries(after)
    .map(([channel, counts]) => ({
      channel,
      received: counts.messages - (before[channel]?.messages ?? 0),
      drawn: drawnByChannel.get(channel) ?? 0,
    }))
    .filter((c) => c.drawn < c.received)
    .map((c) => {
      const tile = document.querySelector(`[data-testid=stream-tile][data-channel="${CSS.escape(c.channel)}"]`);
      const list = tile?.querySelector("[data-testid=chat-list]");
      const panel = list?.parentElement;
      const buttons = [...(panel?.querySelectorAll("button") ?? [])].map((b) => b.textContent.trim());
      return {
        ...c,
        pxBelow: list ? Math.round(list.scrollHeight - list.scrollTop - list.clientHeight) : null,
        rowsShown: list ? list.querySelectorAll("[data-message-id]").length : null,
        scrollToBottom: buttons.includes("Scroll to bottom"),
        paused: panel?.querySelector("[data-testid=chat-paused]") != null,
      };
    });

// What else changes while no chat arrives (a window at rate 0), to trace frames the
// chat does not explain: changes to the page outside the chat lists, by the nearest
// element a test or a reader can name, and the animations running at the window's
// end. Observed only then: an observer of attributes and text is handed a record
// for every change the chat makes, which the floor page would not pay for.
const nameOf = (node) => {
  const element = node instanceof Element ? node : node.parentElement;
  const named = element?.closest("[data-testid],[aria-label],[role],[title]");
  if (!named) return element ? element.tagName.toLowerCase() : "?";
  for (const attribute of ["data-testid", "aria-label", "role", "title"]) {
    const value = named.getAttribute(attribute);
    if (value) return `${named.tagName.toLowerCase()}[${attribute}=${value}]`;
  }
  return named.tagName.toLowerCase();
};
let changes = new Map();
const restObserver = new MutationObserver((records) => {
  for (const record of records) {
    const target = record.target instanceof Element ? record.target : record.target.parentElement;
    if (target?.closest("[data-testid=chat-list]")) continue;
    const key = `${record.type} ${nameOf(record.target)}`;
    changes.set(key, (changes.get(key) ?? 0) + 1);
  }
});
const runningAnimations = () =>
  document
    .getAnimations()
    .filter((a) => a.playState === "running")
    .map((a) => nameOf(a.effect?.target ?? document.body));

let frames = null;
let last = 0;
const tick = (now) => {
  if (frames && last > 0) frames.push(Math.round((now - last) * 100) / 100);
  last = now;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);

// Sign in as a user does: the button, then the code the simulator approves by itself.
await signIn();

// Nine live channels through the search box: type the login, press its result row.
const channels = liveChannels(await sim.world(), params.panels);
await openWall(channels);
// Every panel connected and subscribed: each shows the waiting text.
await waitFor(
  () =>
    document.querySelectorAll("[data-testid=stream-tile]").length === params.panels &&
    [...document.querySelectorAll("[data-testid=chat-list]")].filter((l) => l.textContent.includes("Waiting for messages..."))
      .length === params.panels,
  60_000,
  "every chat panel to wait for messages",
);
// Chat in step for every tile, as a person turns it on: the switch in the chat
// settings; measured only once every panel holds for its player's latency.
if (params.inStep) {
  document.querySelector('button[aria-label="Chat settings"]').click();
  const box = await waitFor(
    () =>
      [...document.querySelectorAll("label")]
        .find((l) => l.textContent.includes("Chat in step with the picture"))
        ?.querySelector("input"),
    10_000,
    "the in-step switch",
  );
  if (!box.checked) box.click();
  document.querySelector('button[aria-label="Chat settings"]').click();
  await waitFor(
    () => document.querySelectorAll('[data-testid=in-step][data-state="in-step"]').length === params.panels,
    60_000,
    "every chat panel to be in step with its player",
  );
}
await sleep(params.settleMs);

const windows = [];
for (const rate of params.rates) {
  const beforeByChannel = await byChannel();
  const before = totals(beforeByChannel);
  drawnInWindow = 0;
  drawnByChannel = new Map();
  changes = new Map();
  if (rate === 0) restObserver.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  counting = true;
  frames = [];
  last = 0;
  const startedAt = Date.now();
  await sim.control("POST", "/control/chat/rate", { perSecond: rate });
  await sleep(params.seconds * 1000);
  await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
  const endedAt = Date.now();
  restObserver.disconnect();
  const atRest =
    rate === 0
      ? { changes: Object.fromEntries([...changes].sort((a, b) => b[1] - a[1]).slice(0, 12)), animations: runningAnimations() }
      : undefined;
  const windowFrames = frames;
  frames = null;
  // Messages still in flight get a moment to be drawn; frames are not counted then.
  await sleep(params.drainMs);
  counting = false;
  const afterByChannel = await byChannel();
  const after = totals(afterByChannel);
  const behindLists = after.messages - before.messages > drawnInWindow ? behind(beforeByChannel, afterByChannel) : [];
  windows.push({
    rate,
    startedAt,
    endedAt,
    frames: windowFrames,
    received: after.messages - before.messages,
    duplicates: after.notifications - after.messages - (before.notifications - before.messages),
    drawn: drawnInWindow,
    atRest,
    behind: behindLists,
  });
  await sleep(params.settleMs);
}

return { windows, players: document.querySelectorAll("[data-testid=stream-tile] iframe").length };
