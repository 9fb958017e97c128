// Two tiles of one Shared Chat session (a third channel of the session is not on the
// wall): the user picks "Show the shared chat here" in A's tile menu. A's chat then
// holds every message of the session once, each marked with the channel it was sent
// in, B's own-channel-only messages included; B's tile shows video only. "Separate"
// gives B its chat back. A notice of the session shows there once too. The test resizes the window between the steps, each
// announced by a "PANELORA-READY" line.
// params: { sim, channels: [a, b, c], sizes: [[w, h], ...] }
const sim = new SimControl(params.sim);
const [a, b, c] = params.channels;
const sizeIs = ([width, height]) => innerWidth === width && innerHeight === height;
const ready = async (index) => {
  console.log(`PANELORA-READY ${params.sizes[index].join("x")}`);
  if (index + 1 < params.sizes.length) await waitFor(() => sizeIs(params.sizes[index + 1]), 60_000, "the next window size");
};
console.log(`PANELORA-SIZE ${params.sizes[0].join("x")}`);
await waitFor(() => sizeIs(params.sizes[0]), 60_000, "the first window size");
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
await openWall([a, b]);
await sim.control("POST", "/control/chat/shared", { logins: [a.login, b.login, c.login] });
const marked = () => tiles().filter((tile) => tile.querySelector('[data-testid="tile-shared-chat"]'));
await waitFor(() => marked().length === 2, 90_000, "the Shared Chat marks on both tiles");

const rowsOf = (login) => [...(tileOf(login)?.querySelectorAll("[data-message-id]") ?? [])];
// Both feeds subscribed: a message kept to each channel comes back in its tile.
for (const channel of [a, b]) {
  const probe = `listening in ${channel.login}`;
  await until(async () => {
    await sim.control("POST", "/control/chat/send", { login: channel.login, text: probe, source_only: true });
    return until(() => rowsOf(channel.login).some((row) => row.textContent.includes(probe)), 5_000);
  }, 60_000);
}

const menuItem = (login, name) => {
  tileOf(login).querySelector('button[aria-label="Tile menu"]').click();
  return waitFor(
    () => [...tileOf(login).querySelectorAll('[role="menuitem"]')].find((item) => item.textContent.trim() === name),
    10_000,
    `the menu item "${name}"`,
  );
};
(await menuItem(a.login, "Show the shared chat here")).click();
await waitFor(
  () => tileOf(a.login).dataset.sessionChat === "host" && tileOf(b.login).dataset.sessionChat === "guest",
  10_000,
  "A's tile to show the session's chat",
);

const said = [
  { login: a.login, text: "first said in A" },
  { login: b.login, text: "then said in B" },
  { login: c.login, text: "said in C, off the wall" },
  { login: b.login, text: "kept to B", source_only: true },
];
for (const message of said) await sim.control("POST", "/control/chat/send", message);
const rowsSaying = (text) => rowsOf(a.login).filter((row) => row.textContent.includes(text));
// The last one is B's only: with it in A's tile, every earlier message and copy is too.
await waitFor(() => rowsSaying("kept to B").length > 0, 30_000, "B's own message in A's tile");
const once = said.map(({ text }) => {
  const rows = rowsSaying(text);
  const row = rows[0];
  return {
    text,
    rows: rows.length,
    mark: row?.querySelector("[data-channel-mark]")?.dataset.channelMark ?? null,
    source: row?.querySelector("[data-shared-source]")?.dataset.sharedSource ?? null,
  };
});
// The copy from C names it with its picture too, once Helix has told it.
const sourcePicture = () => rowsSaying("said in C")[0]?.querySelector("img[data-source-picture]");
const pictured = !!(await until(() => sourcePicture()?.complete && sourcePicture().naturalWidth > 0, 30_000));
const order = rowsOf(a.login)
  .map((row) => said.findIndex(({ text }) => row.textContent.includes(text)))
  .filter((index) => index >= 0);
// Notices: a raid in A (its copies reach B and C) and a sub in C (copies in A and B). B's
// next message comes after both copies on the one socket, so once it shows they are in.
const raid = await sim.control("POST", "/control/chat/notify", { login: a.login, notice_type: "raid", count: 7 });
const sub = await sim.control("POST", "/control/chat/notify", { login: c.login, notice_type: "sub" });
await sim.control("POST", "/control/chat/send", { login: b.login, text: "after the notices", source_only: true });
await waitFor(() => rowsSaying("after the notices").length > 0, 30_000, "B's message after the notices");
const notices = {
  copied: [raid.copies.map((copy) => copy.login), sub.copies.map((copy) => copy.login)],
  raid: rowsSaying("raiders from").length,
  sub: rowsSaying("subscribed at Tier 1").length,
  subMark: rowsSaying("subscribed at Tier 1")[0]?.querySelector("[data-channel-mark]")?.dataset.channelMark ?? null,
};
const guest = { chat: tileOf(b.login).dataset.chat, rows: rowsOf(b.login).length };
const strip = tileOf(a.login).querySelector('[data-testid="session-chat-strip"]')?.textContent ?? null;
await ready(0);
await ready(1);

[...tileOf(a.login).querySelectorAll('[data-testid="session-chat-strip"] button')]
  .find((button) => button.textContent.trim() === "Separate")
  .click();
await waitFor(() => tileOf(b.login).dataset.sessionChat === "own" && rowsOf(b.login).length > 0, 10_000, "B's chat back");
const separated = {
  aHasB: rowsOf(a.login).some((row) => row.textContent.includes("kept to B")),
  bHasOwn: rowsOf(b.login).some((row) => row.textContent.includes("kept to B")),
};
await ready(2);

return {
  once,
  pictured,
  order,
  notices,
  guest,
  strip,
  separated,
  names: { a: a.display_name, b: b.display_name, c: c.display_name },
};
