// Opens a channel whose player is a set latency behind, turns the tile's chat in step,
// and records when a message sent through the simulator appears, by the page's clock
// (this machine's, as the simulator's is), for the test to hold against the latency.
// params: { sim: the simulator's URL, channel: { login, display_name }, latencySeconds }

// The test takes its pictures once the page's layout has settled.
reportLayout();
const sim = new SimControl(params.sim);
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
await sim.control("POST", `/control/players/${params.channel.login}`, { latency_seconds: params.latencySeconds });
const tile = await addChannel(params.channel);
const list = () => tile.querySelector("[data-testid=chat-list]");
await waitFor(() => list()?.textContent.includes("Waiting for messages..."), 60_000, "the chat to connect");
const header = await waitFor(() => tile.querySelector("[data-testid=tile-latency]")?.textContent, 30_000, "the tile's latency");

tile.querySelector('button[aria-label="Chat in step with the picture"]').click();
const strip = await waitFor(() => tile.querySelector("[data-testid=in-step]")?.textContent, 10_000, "the in-step strip");

const seen = {};
new MutationObserver(() => {
  const at = Date.now();
  for (const row of tile.querySelectorAll("[data-message-id]")) seen[row.dataset.messageId] ??= at;
}).observe(tile, { childList: true, subtree: true });

const before = Date.now();
const sent = await sim.control("POST", "/control/chat/send", { login: params.channel.login, text: "the boss goes down" });
const after = Date.now();
await waitFor(() => seen[sent.message_id], params.latencySeconds * 1000 + 10_000, "the held message");
// A line to leave in the pictures the test takes.
await sim.control("POST", "/control/chat/send", { login: params.channel.login, text: "held until the picture got here" });
return { header, strip, before, after, shown: seen[sent.message_id] };
