// Signs in, opens a tile and waits for it to say `expected`; tells what the tile and
// the page show.
// params: { channel, expected }
await signIn();
const tile = await addChannel(params.channel);
await waitFor(() => tile.textContent.includes(params.expected), 30_000, `the tile to say "${params.expected}"`);
// The page keeps asking its players about video; give it a few of those rounds.
await sleep(3000);
return {
  tileText: tile.querySelector('[data-testid="player-refused"]')?.textContent ?? null,
  frames: document.querySelectorAll("iframe").length,
  pageText: document.body.innerText,
};
