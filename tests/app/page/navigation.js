// Ways out of the app's page: the opener command, a link to a new window, a player's
// frame whose script clicks, opens and navigates on its own, navigations of the page's
// own script, and links that the test clicks for real (a user's gesture).
// params: { foreign: another server's origin, sim: the simulator's origin, channel }
const opened = await call("plugin:opener|open_url", { url: "https://example.com/opened" });
const file = await call("plugin:opener|open_url", { url: "file:///etc/passwd" });
const link = document.createElement("a");
link.href = "https://example.com/clicked";
link.target = "_blank";
link.textContent = "out";
document.body.appendChild(link);
link.click();

// A player on the wall: its host frame is of another origin, and the simulator's
// hostile embed script lays a link to a new window over the whole of it.
await signIn();
await openWall([params.channel]);
const frame = await waitFor(() => tileOf(params.channel.login)?.querySelector("iframe"), 30_000, "the player's frame");

// The player's script reports its attempts through frame loads a few seconds after it
// runs; a refused navigation of the top frame stops every load in flight, theirs too,
// so the page's own attempts wait until the player has reported.
const reported = async () => {
  const entries = await (await fetch(`${params.sim}/control/log?path=/hostile/report`)).json();
  return entries.some((entry) => entry.query?.attempt === "top-location");
};
if (!(await until(reported, 90_000))) throw new Error("the player's script never reported its attempts");

// The page's own script leaves the app without a user's click: refused, and nothing
// goes to the system browser either.
location.href = `${params.foreign}/scripted`;
await sleep(1500);
location.href = "http://scripted-host.invalid/";
await sleep(1500);

// Links in the top document that the test clicks for real, on the right of the window.
const topLink = (href, top) => {
  const a = document.createElement("a");
  a.href = href;
  a.textContent = href;
  a.style.cssText = `position:fixed;right:0;top:${top}px;width:300px;height:140px;display:block;z-index:99999;background:#fff`;
  document.body.appendChild(a);
  return a;
};
topLink(`${params.foreign}/top-level`, 20);
const unknown = topLink("http://unknown-host.invalid/", 200);
const lastClick = new Promise((resolve) => unknown.addEventListener("click", resolve));

// Where the test clicks into the player: a point of the frame that nothing of the app
// covers, told through the simulator's log (the test cannot read the page meanwhile).
// The blocked-unmute overlay lies over the player until it is clicked, as a user does.
const box = frame.getBoundingClientRect();
const uncovered = () => {
  [...tileOf(params.channel.login).querySelectorAll("span")].find((s) => s.textContent === "Click to unmute")?.click();
  return [
    [0.5, 0.5],
    [0.25, 0.25],
    [0.75, 0.75],
    [0.25, 0.75],
  ]
    .map(([fx, fy]) => [Math.round(box.left + box.width * fx), Math.round(box.top + box.height * fy)])
    .find(([x, y]) => document.elementFromPoint(x, y) === frame);
};
const point = await until(uncovered, 10_000);
if (!point) {
  const cover = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  throw new Error(`the player's frame is covered by ${cover?.outerHTML.slice(0, 300)}`);
}
await fetch(`${params.sim}/hostile/report?attempt=click-at&result=${point[0]},${point[1]},${innerWidth}`);
// The test clicks the frame's link and the two top links meanwhile.
await lastClick;
await sleep(3000);
return { opened, file, href: location.href };
