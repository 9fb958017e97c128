// A tile plays from our player host. Then, told through the simulator's log, the test
// puts another program on the port's other address ("v6-taken"), and the page opens a
// second tile; then the test takes the port from our server ("port-stolen"), and the
// first tile's frame loads again, as any later navigation of it would. Tells what
// each tile and the page show.
// params: { channels: [a, b], sim, refused, portTaken }
const [a, b] = params.channels;
const sim = new SimControl(params.sim);
const mark = (attempt) => fetch(`${params.sim}/hostile/report?attempt=${attempt}&result=1`);
const marked = async (attempt) =>
  (await sim.control("GET", "/control/log?path=%2Fhostile%2Freport")).some((e) => e.query?.attempt === attempt);
const refusal = (tile) => tile.querySelector('[data-testid="player-refused"]')?.textContent ?? null;

await signIn();
const first = await addChannel(a);
const frame = await waitFor(
  () => [...first.querySelectorAll("iframe")].find((f) => f.style.visibility !== "hidden"),
  30_000,
  "the first tile's player to be shown",
);
await mark("framed");

await waitFor(() => marked("v6-taken"), 60_000, "the test's other program on [::1]");
const second = await addChannel(b);
await waitFor(() => refusal(second) === params.portTaken, 30_000, `the second tile to say "${params.portTaken}"`);
await mark("second-refused");

await waitFor(() => marked("port-stolen"), 60_000, "the test to take the port from our server");
frame.src = frame.src; // eslint-disable-line no-self-assign -- loads the frame's address again
await waitFor(() => refusal(first) === params.refused, 30_000, `the first tile to say "${params.refused}"`);
// The page keeps asking its players about video; give it a few of those rounds.
await sleep(3000);
return {
  firstText: refusal(first),
  secondText: refusal(second),
  frames: document.querySelectorAll("iframe").length,
  pageText: document.body.innerText,
};
