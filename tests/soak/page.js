// The soak's side in the page: sign in, open nine channels through the search box,
// then report which chat rows are on screen once a second to the runner, until it
// says the run is over. Only the rows drawn now and in the last report are kept, so
// the observer's own memory does not grow with the run. Reports and the run's phase
// pass through the simulator's mailboxes: the page's content policy lets it reach the
// services and nothing else.
// params: { channels: [{ login, display_name }], sim: the simulator's URL }
const sim = new SimControl(params.sim);
const post = (box, value) => sim.control("POST", `/control/mailbox/${box}`, { value }).catch(() => {});
const phase = async () => {
  try {
    const { notes } = await sim.control("GET", "/control/mailbox/phase");
    return notes.at(-1) ?? "setup";
  } catch {
    return "unknown";
  }
};

// Every chat notification that reaches a live socket handler, before the app sees it:
// the app creates its EventSub socket only once the first chat subscribes, below.
let received = [];
const onmessage = Object.getOwnPropertyDescriptor(WebSocket.prototype, "onmessage");
Object.defineProperty(WebSocket.prototype, "onmessage", {
  configurable: true,
  get() {
    return onmessage.get.call(this);
  },
  set(handler) {
    onmessage.set.call(
      this,
      typeof handler !== "function"
        ? handler
        : function (event) {
            try {
              const frame = JSON.parse(event.data);
              if (frame?.metadata?.message_type === "notification") {
                received.push([frame.payload.event.broadcaster_user_login, frame.payload.event.message_id]);
              }
            } catch {
              // Not JSON: not a notification either; the app's handler sees it as it is.
            }
            return handler.call(this, event);
          },
    );
  },
});
// Every chat row the moment it enters a list, however soon it leaves again.
let inserted = [];
const watched = new WeakSet();
const rowObserver = new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (!(node instanceof HTMLElement)) continue;
      const rows = node.matches("[data-message-id]") ? [node] : [...node.querySelectorAll("[data-message-id]")];
      const login = node.closest('[data-testid="stream-tile"]')?.dataset.channel;
      for (const row of rows) inserted.push([login, row.dataset.messageId]);
    }
  }
});
let frames = 0;
const countFrames = () => {
  frames += 1;
  requestAnimationFrame(countFrames);
};
requestAnimationFrame(countFrames);

await signIn();
await openWall(params.channels);

const visibleText = (selector) =>
  [...document.querySelectorAll(selector)].filter((e) => e.getClientRects().length > 0).map((e) => e.textContent.trim());
const screenState = () => ({
  signedIn: !!button("Logout"),
  tiles: tiles().length,
  alerts: visibleText('[role="alert"]'),
  // A chat that is not connected disables its message field (the tiles draw no chat header).
  connecting: document.querySelectorAll('[data-testid="stream-tile"] input[placeholder="Message"]:disabled').length,
  unavailable: visibleText('[data-testid="stream-tile"]').filter((t) => t.includes("Player unavailable")).length,
  // A chat that stopped following its end offers this button and draws no new rows.
  scrolledAway: visibleText('[data-testid="stream-tile"] button').filter((t) => t === "Scroll to bottom").length,
  nodes: document.getElementsByTagName("*").length,
  rows: document.querySelectorAll("[data-message-id]").length,
});

let previous = new Map();
let lastReport = performance.now();
for (;;) {
  for (const list of document.querySelectorAll('[data-testid="stream-tile"] [data-testid="chat-list"]')) {
    if (!watched.has(list)) {
      watched.add(list);
      rowObserver.observe(list, { childList: true, subtree: true });
    }
  }
  const now = new Map();
  const fresh = [];
  const doubled = [];
  for (const channel of params.channels) {
    const list = tileOf(channel.login)?.querySelector('[data-testid="chat-list"]');
    const ids = list ? [...list.querySelectorAll("[data-message-id]")].map((r) => r.dataset.messageId) : [];
    const counts = new Map();
    for (const id of ids) counts.set(id, (counts.get(id) ?? 0) + 1);
    for (const [id, n] of counts) {
      const key = channel.login + " " + id;
      now.set(key, true);
      if (!previous.has(key)) fresh.push([channel.login, id]);
      if (n > 1) doubled.push([channel.login, id, n]);
    }
  }
  previous = now;
  const elapsed = performance.now() - lastReport;
  lastReport = performance.now();
  // Taken before the report goes out: messages keep arriving while it is sent.
  const report = {
    fresh,
    doubled,
    received,
    inserted,
    state: { ...screenState(), fps: frames / (elapsed / 1000), gapMs: elapsed },
  };
  received = [];
  inserted = [];
  frames = 0;
  await post("seen", report);
  if ((await phase()) === "finished") break;
  await sleep(1000);
}
return { final: screenState() };
