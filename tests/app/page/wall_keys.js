// Builds a wall of three channels, then watches while the test presses the wall's
// keys, and reports what it saw once the search field holds the text the test types.
// params: { userId, channels, typed }

// The test takes its pictures once the page's layout has settled.
reportLayout();
await signIn();
await openWall(params.channels);
document.activeElement?.blur();
await savedWall(params.userId, (w) => w.streams.length === 3);
const seen = { full: null, focusPlayer: null };
const watch = setInterval(() => {
  const full = document.querySelector('[data-role="full"]');
  if (full) seen.full = { login: full.dataset.channel, width: full.offsetWidth, height: full.offsetHeight };
  const main = document.querySelector('[data-role="focus-main"] [data-testid="player-box"]');
  if (main) seen.focusPlayer = { width: main.offsetWidth, height: main.offsetHeight };
}, 100);
await until(() => searchField().value === params.typed, 120_000);
await sleep(1500);
clearInterval(watch);
return {
  ...seen,
  typed: searchField().value,
  focused: document.activeElement === searchField(),
  active: activeLogin(),
  fullNow: !!document.querySelector('[data-role="full"]'),
  page: [innerWidth, innerHeight],
};
