// Nine busy chats while the window is minimised, then back. The test minimises and
// restores the window with real X requests; this side opens the wall, starts the
// chat, says where it is on console lines ("PANELORA-HIDDEN <step>"), and once the page
// is shown again times how long until every chat shows its newest line: the marker
// the test sent to each channel while the window was away.
// params: { sim, channels: [{ login, display_name }], perSecond, marker }
const sim = new SimControl(params.sim);
const step = (name) => console.log(`PANELORA-HIDDEN ${name}`);

let hiddenAt = null;
let hiddenMs = 0;
let shownAt = null;
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden") {
    hiddenAt = performance.now();
    step("hidden");
  } else if (hiddenAt !== null) {
    shownAt = performance.now();
    hiddenMs += shownAt - hiddenAt;
    hiddenAt = null;
    step("shown");
  }
});

// When players said they had stopped, against the time away: a hidden page asks its
// players nothing, so the time away is never taken for a stall.
const stallNotes = [];
const phaseNow = () => (hiddenAt !== null ? "hidden" : shownAt !== null ? "shown" : "before");
const lookForStalls = setInterval(() => {
  for (const tile of tiles()) {
    const text = tile.textContent;
    for (const note of ["The video had stopped", "The video keeps stopping"])
      if (text.includes(note) && !stallNotes.some((n) => n.login === tile.dataset.channel && n.note === note))
        stallNotes.push({ login: tile.dataset.channel, note, phase: phaseNow() });
  }
}, 1000);

await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
await openWall(params.channels);
const listOf = (login) => tileOf(login)?.querySelector('[data-testid="chat-list"]');
await waitFor(
  () => params.channels.every((c) => listOf(c.login)?.textContent.includes("Waiting for messages...")),
  120_000,
  "every chat to connect",
);
await sim.control("POST", "/control/chat/rate", { perSecond: params.perSecond });
// Full feeds before the window goes: what a hidden page then adds is growth, not filling.
const full = 2 * 500;
await waitFor(
  async () => {
    const delivered = await sim.control("GET", "/control/chat/delivered");
    return params.channels.every((c) => (delivered[c.login]?.messages ?? 0) >= full);
  },
  240_000,
  `${full} messages in every chat`,
);
step("flowing");

await waitFor(() => shownAt !== null, 600_000, "the window to be minimised and shown again");
// The newest line of a chat is on screen: in the list's visible box, at its foot.
const onScreen = (login) => {
  const list = listOf(login);
  if (!list) return false;
  const rows = [...list.querySelectorAll("[data-message-id]")];
  const last = rows.at(-1);
  if (!last || !last.textContent.includes(params.marker)) return false;
  const box = list.getBoundingClientRect();
  const at = last.getBoundingClientRect();
  return at.height > 0 && at.top >= box.top - 1 && at.bottom <= box.bottom + 1;
};
const shownIn = {};
await until(() => {
  for (const c of params.channels) if (!(c.login in shownIn) && onScreen(c.login)) shownIn[c.login] = performance.now() - shownAt;
  return Object.keys(shownIn).length === params.channels.length;
}, 30_000);
const scrolledAway = params.channels.filter((c) => tileOf(c.login)?.textContent.includes("Scroll to bottom")).length;
clearInterval(lookForStalls);
return { hiddenMs: Math.round(hiddenMs), shownIn, scrolledAway, stallNotes };
