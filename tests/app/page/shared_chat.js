// Nine tiles in a window where the wall moves every chat into one column beside the
// grid: the players' sizes, the column's rows marked with their channels, and a send
// from the column to a channel chosen beside its input, back through EventSub.
// params: { sim, channels: [nine], size: [width, height], speakers: [logins], target: login }

// The test takes its pictures once the page's layout has settled.
reportLayout();
const sim = new SimControl(params.sim);
const [width, height] = params.size;
console.log(`PANELORA-SIZE ${width}x${height}`);
await waitFor(() => innerWidth === width && innerHeight === height, 60_000, `the window at ${width} x ${height}`);
await signIn();
await openWall(params.channels);

const grid = () => document.querySelector('[data-testid="stream-grid"]');
const column = () => document.querySelector('[data-testid="shared-chat"]');
await waitFor(() => grid()?.dataset.chat === "shared" && column(), 30_000, "the shared chat column");
const players = tiles().map(playerSize);
const rows = () =>
  [...column().querySelectorAll("[data-message-id]")].map((row) => ({
    mark: row.querySelector("[data-channel-mark]")?.dataset.channelMark ?? null,
    text: row.textContent,
  }));

const nameOf = (login) => params.channels.find((c) => c.login === login).display_name;
for (const login of params.speakers) {
  const text = `said in ${login}`;
  await sim.control("POST", "/control/chat/send", { login, text });
  await waitFor(() => rows().some((row) => row.text.includes(text)), 30_000, `"${text}" in the column`);
}

const chooser = column().querySelector('select[aria-label="Send to channel"]');
const chosenAtFirst = chooser.value;
const target = params.channels.find((c) => c.login === params.target);
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(chooser, target.id);
chooser.dispatchEvent(new Event("change", { bubbles: true }));
await waitFor(() => chooser.value === target.id, 5_000, "the chosen channel");
const field = column().querySelector('input[placeholder="Message"]');
await waitFor(() => !field.disabled, 30_000, "the column's input");
setValue(field, "hello from the column");
field.form.requestSubmit();
await waitFor(() => rows().some((row) => row.text.includes("hello from the column")), 30_000, "the sent message back");

return {
  players,
  chosenAtFirst,
  audible: params.channels.find((c) => c.login === activeLogin())?.id ?? null,
  rows: rows(),
  names: Object.fromEntries(params.channels.map((c) => [c.login, nameOf(c.login)])),
};
