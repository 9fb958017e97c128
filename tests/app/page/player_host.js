// Signs in and opens a tile once the test says the port is as it wants it (a report
// "foreign-ready" in the simulator's log, when `waitForForeign`), then waits for the
// tile to say `expected` and tells what the tile and the page show.
// params: { channel, sim, waitForForeign, expected }
await signIn();
if (params.waitForForeign) {
  const sim = new SimControl(params.sim);
  await waitFor(
    async () =>
      (await sim.control("GET", "/control/log?path=%2Fhostile%2Freport")).some((e) => e.query?.attempt === "foreign-ready"),
    60_000,
    "the test's other program on the player host's port",
  );
}
const tile = await addChannel(params.channel);
await waitFor(() => tile.textContent.includes(params.expected), 30_000, `the tile to say "${params.expected}"`);
// The page keeps asking its players about video; give it a few of those rounds.
await sleep(3000);
return {
  tileText: tile.querySelector('[data-testid="player-refused"]')?.textContent ?? null,
  frames: document.querySelectorAll("iframe").length,
  pageText: document.body.innerText,
};
