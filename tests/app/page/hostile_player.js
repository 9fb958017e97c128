// A wall of two players whose embed script attacks the page it runs in (the
// simulator's hostilePlayer), then the wall's own controls: the audible tile, the
// blocked-unmute overlay, the volume, and a swap by keyboard.
// params: { channels: [a, b], userId }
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
tileOf(b.login).querySelector('button[aria-label="Show volume"]')?.click();
const slider = await waitFor(() => tileOf(b.login).querySelector('input[aria-label="Volume"]'), 10_000, "the volume slider");
setValue(slider, "30");
const volume = await waitFor(
  () => tileOf(b.login).querySelector('button[aria-label="Show volume"]')?.title,
  10_000,
  "the volume button",
);

const saved = await savedWall(params.userId, (w) => w.streams.length === 2);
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
