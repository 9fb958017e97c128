// Nine channels of the simulator's video players in a window large enough for every
// player to reach 400 x 300; each tile's Stats open. Waits until every player says
// which rendition it plays and shows frames, then samples each player's figures twice.
// params: { channels: [nine], minWidth, minHeight }
await waitFor(() => innerWidth >= params.minWidth && innerHeight >= params.minHeight, 60_000, "the larger window");
await signIn();
await openWall(params.channels);

const stat = (tile, name) => tile.querySelector(`[data-stat="${name}"]`)?.textContent ?? "";
for (const tile of tiles()) tile.querySelector('button[aria-label="Stats"]').click();

const sample = () =>
  tiles().map((tile) => {
    const box = tile.querySelector('[data-testid="player-box"]').getBoundingClientRect();
    return {
      login: tile.dataset.channel,
      quality: tile.querySelector('[data-testid="quality-button"]').dataset.current,
      resolution: stat(tile, "Resolution"),
      fps: Number(stat(tile, "FPS")) || 0,
      dropped: Number(stat(tile, "Dropped frames")) || 0,
      player: [Math.round(box.width), Math.round(box.height)],
    };
  });

// Nine decoders starting on a shared machine take their time.
await until(() => sample().every((t) => t.quality && t.fps > 0), 150_000);
const first = sample();
await sleep(3000);
return { first, second: sample(), audible: activeLogin() };
