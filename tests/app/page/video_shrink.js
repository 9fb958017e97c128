// Four channels of the simulator's video players, started at a size where each may
// autoplay; then the window is made small (by the test, after the line below) and
// each player is watched for a while at that size. Twitch documents the minimum size
// as what playback needs to begin, not to go on.
// params: { channels: [four], minWidth, minHeight, smallWidth, watchMs }
await waitFor(() => innerWidth >= params.minWidth && innerHeight >= params.minHeight, 60_000, "the larger window");
await signIn();
await openWall(params.channels);

for (const tile of tiles()) tile.querySelector('button[aria-label="Stats"]').click();
const sample = () =>
  tiles().map((tile) => ({
    login: tile.dataset.channel,
    fps: Number(tileStat(tile, "FPS")) || 0,
    player: playerSize(tile),
    text: tile.textContent,
  }));

await waitFor(() => sample().every((t) => t.fps > 0), 150_000, "every player showing frames");
const big = sample().map(({ login, player }) => ({ login, player }));
console.log("PANELORA-VIDEO-SHRINK playing");
await waitFor(() => innerWidth <= params.smallWidth, 60_000, "the smaller window");

// Each player must show frames again and again while small: a tile counts every
// second in which its Stats said frames were shown.
const shown = new Map(big.map((t) => [t.login, 0]));
let small = [];
const end = Date.now() + params.watchMs;
while (Date.now() < end) {
  await sleep(1000);
  small = sample();
  for (const t of small) if (t.fps > 0) shown.set(t.login, shown.get(t.login) + 1);
}
return {
  big,
  small: small.map(({ login, player, text }) => ({
    login,
    player,
    seconds: shown.get(login),
    reloaded: text.includes("the player was reloaded"),
    stopped: text.includes("stalled") || text.includes("Click to play"),
  })),
};
