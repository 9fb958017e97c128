// Nine channels of the simulator's video players in a window large enough for every
// player to reach 400 x 300; each tile's Stats open. Waits until every player says
// which rendition it plays and shows frames, then samples each player's figures twice.
// params: { channels: [nine], minWidth, minHeight }
await waitFor(() => innerWidth >= params.minWidth && innerHeight >= params.minHeight, 60_000, "the larger window");
await signIn();
await openWall(params.channels);

for (const tile of tiles()) tile.querySelector('button[aria-label="Stats"]').click();

const sample = () =>
  tiles().map((tile) => ({
    login: tile.dataset.channel,
    quality: tile.dataset.quality,
    resolution: tileStat(tile, "Resolution"),
    fps: Number(tileStat(tile, "FPS")) || 0,
    dropped: Number(tileStat(tile, "Dropped frames")) || 0,
    player: playerSize(tile),
  }));

// Nine decoders starting on a shared machine take their time.
await until(() => sample().every((t) => t.quality && t.fps > 0), 150_000);
const first = sample();
// Frames advance on: every tile shows frames again in a later second. One second of
// a loaded machine may show none, so each tile gets a minute to show some.
await sleep(2000);
const later = new Map();
await until(() => {
  for (const t of sample()) if (t.fps > 0 && !later.has(t.login)) later.set(t.login, t);
  return later.size === first.length;
}, 60_000);
const second = sample().map((t) => later.get(t.login) ?? t);
return { first, second, audible: activeLogin() };
