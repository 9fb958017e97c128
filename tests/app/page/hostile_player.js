// A wall of two players whose embed script attacks the page it runs in (the
// simulator's hostilePlayer), then the wall's own controls: the audible tile, the
// blocked-unmute overlay, the volume, a download the app's own document starts, and
// a real click on the player's mail link and a real drag that swaps the tiles (the
// test makes both with the pointer, at the places this script reports).
// params: { channels: [a, b], userId, sim }
await signIn();
await openWall(params.channels);
const [, b] = params.channels;
const frames = () => params.channels.map((c) => tileOf(c.login)?.querySelector("iframe"));
const before = frames();

// The audible tile moves to the second, then its overlay gives sound when clicked.
tileOf(b.login).querySelector('[title="Click to activate (enable audio)"]').click();
await waitFor(() => activeLogin() === b.login, 10_000, "the second tile to become audible");
const overlayText = () => [...tileOf(b.login).querySelectorAll("span")].find((s) => s.textContent === "Click to unmute");
const overlay = await until(overlayText, 10_000);
overlay?.click();

// The volume, through its slider as a user moves it.
tileOf(b.login).querySelector('[data-testid="volume-control"] button')?.click();
const slider = await waitFor(() => tileOf(b.login).querySelector('input[aria-label="Volume"]'), 10_000, "the volume slider");
setValue(slider, "30");
const volume = await waitFor(
  () => tileOf(b.login).querySelector('[data-testid="volume-control"] button')?.title,
  10_000,
  "the volume button",
);

// Even the app's own document cannot save a file: the shell cancels every download.
const download = document.createElement("a");
download.href = "/";
download.setAttribute("download", "panelora-page.html");
document.body.appendChild(download);
download.click();
download.remove();

// Where the test clicks and drags: reported through the simulator's log, since the
// test cannot read the page meanwhile. The mail link is the player's top-left 40 px.
const report = (attempt, result) => fetch(`${params.sim}/hostile/report?attempt=${attempt}&result=${encodeURIComponent(result)}`);
const centre = (el) => {
  const r = el.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
};
// The audible tile's player first: a click into a muted tile's player takes the sound.
const mailPoint = () =>
  [...frames()]
    .reverse()
    .map((f) => [f, f.getBoundingClientRect()])
    .map(([f, r]) => [f, Math.round(r.left + 10), Math.round(r.top + 10)])
    .find(([f, x, y]) => document.elementFromPoint(x, y) === f);
const mail = await waitFor(mailPoint, 10_000, "an uncovered top-left corner of a player");
await report("mailto-at", `${mail[1]},${mail[2]}`);
const handles = params.channels.map((c) => tileOf(c.login).querySelector('[title="Drag to swap position"]'));
await report("drag-at", [...centre(handles[0]), ...centre(handles[1])].join(","));
const swapped = [b.login, params.channels[0].login];
await waitFor(() => gridOrder().join() === swapped.join(), 60_000, "the tiles to swap");

const saved = await savedWall(
  params.userId,
  (w) => w.streams.find((s) => s.channel.broadcaster_login === b.login)?.position === 0,
);
const bridge = await call("plugin:wall-store|load", { user_id: params.userId });
return {
  href: location.href,
  order: gridOrder(),
  active: activeLogin(),
  overlaySeen: !!overlay,
  overlayGone: !overlayText(),
  volume,
  playersKept: frames().every((f, i) => f && f === before[i] && f.isConnected),
  saved: !!saved,
  bridgeOk: bridge.ok === true,
};
