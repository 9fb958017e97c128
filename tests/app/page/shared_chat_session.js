// Two channels of nine in one Shared Chat session. With the chats in one column a
// message sent in one shows once (its mention highlighted once) and both tiles wear
// the session's mark; with the chats back in the tiles the copy in the other tile
// names its source and wears the source channel's badge and 7TV emote; a deletion in
// the source takes the words from both. The test resizes the window between the
// steps, each announced by a "PANELORA-READY" line.
// params: { sim, channels: [nine, with ids], sizes: [[w, h], ...] }
const sim = new SimControl(params.sim);
const [a, b] = params.channels;
const sizeIs = ([width, height]) => innerWidth === width && innerHeight === height;
const ready = async (index) => {
  console.log(`PANELORA-READY ${params.sizes[index].join("x")}`);
  if (index + 1 < params.sizes.length) await waitFor(() => sizeIs(params.sizes[index + 1]), 60_000, "the next window size");
};
console.log(`PANELORA-SIZE ${params.sizes[0].join("x")}`);
await waitFor(() => sizeIs(params.sizes[0]), 60_000, "the first window size");
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
const world = await sim.world();
// Said in a third channel before anyone opened it: its chat opens with them, as history.
const c = params.channels[2];
const earlier = [];
for (const text of ["earlier one", "earlier two", "earlier three"])
  earlier.push((await sim.control("POST", "/control/chat/send", { login: c.login, text })).message_id);
await openWall(params.channels);

const column = () => document.querySelector('[data-testid="shared-chat"]');
await waitFor(() => column(), 60_000, "the shared chat column");
await sim.control("POST", "/control/chat/shared", { logins: [a.login, b.login] });
const marked = () => tiles().filter((tile) => tile.querySelector('[data-testid="tile-shared-chat"]'));
await waitFor(() => marked().length === 2, 90_000, "the Shared Chat marks on two tiles");
const markedLogins = marked().map((tile) => tile.dataset.channel);
const markTitle = tileOf(a.login).querySelector('[data-testid="tile-shared-chat"]').title;

// Wait until both feeds are subscribed: a message in each comes back in the column.
const columnRows = () => [...column().querySelectorAll("[data-message-id]")];
for (const channel of [a, b]) {
  const probe = `listening in ${channel.login}`;
  await until(async () => {
    await sim.control("POST", "/control/chat/send", { login: channel.login, text: probe, source_only: true });
    return until(() => columnRows().some((row) => row.textContent.includes(probe)), 5_000);
  }, 60_000);
}

const text = `co-stream hello emberVibe @${world.users[0].login}`;
const sent = await sim.control("POST", "/control/chat/send", {
  login: a.login,
  text,
  chatter: world.chatters[1].login,
  badges: [{ set_id: "subscriber", id: "12" }],
});
// The copy travels right behind the original; a later message of B's shows it has arrived.
await waitFor(() => columnRows().some((row) => row.textContent.includes("co-stream hello")), 30_000, "the message in the column");
await sim.control("POST", "/control/chat/send", { login: b.login, text: "after the copy", source_only: true });
await waitFor(() => columnRows().some((row) => row.textContent.includes("after the copy")), 30_000, "B's next message");
const inColumn = columnRows().filter((row) => row.textContent.includes("co-stream hello"));
const once = { rows: inColumn.length, mentions: inColumn.filter((row) => row.hasAttribute("data-mention")).length };
await ready(0);

// The chats are back in their tiles.
await waitFor(() => !column(), 60_000, "the column to give the chats back");
const rowIn = (login, id) => tileOf(login)?.querySelector(`[data-message-id="${id}"]`);
const copyId = sent.copies.find((copy) => copy.login === b.login).message_id;
const image = (row, alt) => [...(row?.querySelectorAll("img") ?? [])].find((img) => img.alt === alt);
const loaded = (img) => img && img.complete && img.naturalWidth > 0;
// B's own subscriber badge, to tell it from A's.
const own = await sim.control("POST", "/control/chat/send", {
  login: b.login,
  text: "own badge",
  chatter: world.chatters[1].login,
  badges: [{ set_id: "subscriber", id: "12" }],
  source_only: true,
});
const drawn = !!(await until(
  () =>
    loaded(image(rowIn(b.login, copyId), "emberVibe")) &&
    loaded(image(rowIn(b.login, copyId), "1-Year Subscriber")) &&
    loaded(image(rowIn(a.login, sent.message_id), "1-Year Subscriber")) &&
    loaded(image(rowIn(b.login, own.message_id), "1-Year Subscriber")),
  120_000,
));
const copyRow = rowIn(b.login, copyId);
const copy = {
  drawn,
  source: copyRow?.querySelector("[data-shared-source]")?.dataset.sharedSource ?? null,
  badge: shownSource(image(copyRow, "1-Year Subscriber")),
  sourceBadge: shownSource(image(rowIn(a.login, sent.message_id), "1-Year Subscriber")),
  ownBadge: shownSource(image(rowIn(b.login, own.message_id), "1-Year Subscriber")),
  emote: shownSource(image(copyRow, "emberVibe")),
};

// C's chat opened with its history: the line naming its source, the messages dimmed,
// then what is said live; each message once.
const cRows = () => [...tileOf(c.login).querySelectorAll("[data-message-id]")];
const liveInC = await sim.control("POST", "/control/chat/send", { login: c.login, text: "said live", source_only: true });
await waitFor(() => cRows().some((row) => row.dataset.messageId === liveInC.message_id), 30_000, "C's live message");
const history = {
  rows: cRows().map((row) => ({
    id: row.dataset.messageId,
    notice: row.dataset.notice ?? null,
    history: row.hasAttribute("data-history"),
    text: row.textContent,
  })),
  earlier,
  live: liveInC.message_id,
};

// A cheer in A's chat: Twitch's cheermote image and the bits.
const cheer = await sim.control("POST", "/control/chat/send", {
  login: a.login,
  text: "Cheer100 for the stream",
  source_only: true,
});
const cheerDrawn = !!(await until(() => loaded(image(rowIn(a.login, cheer.message_id), "Cheer100")), 60_000));
const cheerRow = rowIn(a.login, cheer.message_id);
const cheered = {
  drawn: cheerDrawn,
  src: shownSource(image(cheerRow, "Cheer100")),
  bits: cheerRow?.querySelector("[data-cheer-bits]")?.textContent ?? null,
};

// A reply from A's tile to the message, through the row's Reply button.
rowIn(a.login, sent.message_id).querySelector("[data-reply]").click();
const field = tileOf(a.login).querySelector('input[placeholder="Message"]');
await waitFor(() => tileOf(a.login).querySelector('[data-testid="chat-reply"]') && !field.disabled, 10_000, "the reply strip");
setValue(field, "welcome both chats");
field.form.requestSubmit();
const replyRow = await waitFor(
  () => [...tileOf(a.login).querySelectorAll("[data-message-id]")].find((row) => row.textContent.includes("welcome both chats")),
  30_000,
  "the reply back in A's chat",
);
const sends = await sim.control("GET", "/control/log?path=/helix/chat/messages");
const replied = {
  parent: sends.map((entry) => entry.body?.reply_parent_message_id).find(Boolean) ?? null,
  line: replyRow.firstElementChild?.textContent ?? null,
  body: replyRow.querySelector(".text-message")?.textContent ?? null,
};
await ready(1);

await sim.control("POST", "/control/chat/delete", { login: a.login, message_id: sent.message_id });
const deleted = !!(await until(
  () => rowIn(a.login, sent.message_id)?.hasAttribute("data-deleted") && rowIn(b.login, copyId)?.hasAttribute("data-deleted"),
  30_000,
));
const wordsLeft = [rowIn(a.login, sent.message_id), rowIn(b.login, copyId)].some((row) =>
  row?.textContent.includes("co-stream hello"),
);
await ready(2);

return { markedLogins, markTitle, once, copy, cheered, replied, sentId: sent.message_id, deleted, wordsLeft, history };
