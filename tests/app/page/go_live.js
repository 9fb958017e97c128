// A followed channel goes live while the program runs (the test switches it on in the
// simulator after the page's first look): the desktop is asked to notify, its "Add to
// wall" button puts the channel on the wall, and the sidebar lists it as went live.
// params: { channel: login of the channel that goes live, sim: the simulator's origin }
await signIn();
const toggle = await waitFor(
  () => document.querySelector('button[title="Live Followed Channels"]'),
  30_000,
  "the sidebar's button",
);
// Each opening of the sidebar is a look at who is live, so the test need not wait for the minute's poll.
const opened = () => toggle.getAttribute("aria-pressed") === "true";
// The first look, made here so the test knows when it is done: the sidebar's list is
// drawn after the look is counted. Then the test switches the channel on.
toggle.click();
await waitFor(
  () => /channels? live/.test(document.querySelector('aside[aria-label="Live Channels"]')?.textContent ?? ""),
  60_000,
  "the first look",
);
await fetch(`${params.sim}/test/looked`);
const deadline = Date.now() + 150_000;
while (!tileOf(params.channel) && Date.now() < deadline) {
  if (opened()) toggle.click();
  await sleep(300);
  toggle.click();
  await sleep(4000);
}
if (!tileOf(params.channel)) throw new Error("the channel that went live never reached the wall");
if (!opened()) toggle.click();
const recent = await waitFor(() => document.querySelector('[aria-label="Went live recently"]'), 30_000, "the recent go-lives");
return { wall: gridOrder(), recent: recent.textContent };
