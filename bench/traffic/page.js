// The traffic benchmark's side in the page. It tells the benchmark where it is by
// fetching /mark from the benchmark's server; the answer comes once the benchmark has
// taken its reading (and, for "hover", its screenshots), so both sides stay in step.
// params: { channels: [{ login, display_name }], marks: the server's URL, idleMs, batch }
const mark = (name, extra = {}) => fetch(`${params.marks}/mark?` + new URLSearchParams({ name, ...extra }), { mode: "no-cors" });
const watch = watchIndicator();
const indicator = watch.element;

await signIn();
await mark("signed-in");
await openWall(params.channels);
await mark("nine-streams");
await sleep(params.idleMs);
await mark("idle-end");

// The same events the page's own bridge sends, back to back.
await mark("batch-start");
const trips = [];
for (let i = 0; i < params.batch; i++) {
  const start = performance.now();
  const reply = await call("get_all_network_stats");
  trips.push(performance.now() - start);
  if (!reply.ok) throw new Error(`get_all_network_stats: ${reply.error ?? JSON.stringify(reply)}`);
}
await mark("batch-end");
const rows = (await call("get_all_network_stats")).value;

await sleep(4500);
const box = indicator().getBoundingClientRect();
const centre = { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
await mark("hover", centre);
const streaming = { rate: indicator().textContent, total: indicator().title };

for (const remove of [...document.querySelectorAll('[title="Remove stream"]')]) remove.click();
const removed = Date.now();
await until(() => tiles().length === 0 && indicator().textContent === "0 B/s", 60_000);
await sleep(2500);
await mark("hover-empty", centre);
watch.stop();
return { trips, rows, streaming, removed, seen: watch.seen, empty: { rate: indicator().textContent, total: indicator().title } };
