// Signs in, adds one live channel, watches the network indicator while its player
// streams, removes the stream and watches the indicator fall. Every change of the
// indicator comes back with the time it was seen.
// params: { channel: { login, display_name }, streamMs }
await signIn();
console.log("traffic test: signed in");

const watch = watchIndicator();
const indicator = watch.element;

const tile = await addChannel(params.channel);
const added = Date.now();
console.log("traffic test: streaming");
await sleep(params.streamMs);

tile.querySelector('[title="Remove stream"]').click();
const removed = Date.now();
console.log("traffic test: removed the stream");
// Empty means two polls in a row without traffic; then one more to be sure it stays.
await until(() => tiles().length === 0 && indicator().textContent === "0 B/s");
await sleep(2500);
watch.stop();
return { added, removed, end: Date.now(), seen: watch.seen, rate: indicator().textContent, total: indicator().title };
