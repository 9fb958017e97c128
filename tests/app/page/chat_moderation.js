// Opens a channel whose 7TV set comes through the two-step answer (the user answer
// names only the set's id), reads back the 7TV emote the page drew, has a moderator
// delete a message, and then leaves the tile with notices and a mode in its input bar
// for the pictures the test takes.
// params: { sim: the simulator's URL, channel: { login, display_name } }

// The test takes its pictures once the page's layout has settled.
reportLayout();
const sim = new SimControl(params.sim);
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
const world = await sim.world();
await addChannel(params.channel);
const list = () => document.querySelector("[data-testid=chat-list]");
await waitFor(() => list()?.textContent.includes("Waiting for messages..."), 60_000, "the chat to connect");

const send = (chatter, text) =>
  sim.control("POST", "/control/chat/send", { login: params.channel.login, chatter: chatter.login, text });
const row = (id) => document.querySelector(`[data-message-id="${id}"]`);
const [ann, bob] = world.chatters;

const withEmote = await send(ann, "emberVibe hello");
const image = () => [...(row(withEmote.message_id)?.querySelectorAll("img") ?? [])].find((i) => i.alt === "emberVibe");
// A load that failed while the page was busy is tried again half a minute later.
const drawn = await until(() => image()?.complete && image().naturalWidth > 0, 120_000);

const doomed = await send(bob, "a line a moderator removes");
await waitFor(() => row(doomed.message_id), 20_000, "the doomed message");
const before = row(doomed.message_id).textContent;
await sim.control("POST", "/control/chat/delete", { login: params.channel.login, message_id: doomed.message_id });
const deleted = await until(() => row(doomed.message_id)?.hasAttribute("data-deleted"), 20_000);
const after = row(doomed.message_id)?.textContent ?? null;

for (const [noticeType, extra] of [
  ["resub", { count: 14, text: "fourteen months emberVibe" }],
  ["raid", { count: 420 }],
  ["announcement", { text: "giveaway at nine", color: "GREEN" }],
]) {
  await sim.control("POST", "/control/chat/notify", {
    login: params.channel.login,
    notice_type: noticeType,
    chatter: ann.login,
    ...extra,
  });
}
await sim.control("POST", "/control/chat/modes", { login: params.channel.login, slow_mode: 30, follower_mode_duration: 10 });
const notices = await until(
  () => document.querySelectorAll("[data-notice]").length >= 3 && document.querySelectorAll("[data-notice]").length,
  20_000,
);
const modes = (await until(() => document.querySelector("[data-testid=chat-modes]"), 20_000))?.textContent ?? null;
return {
  drawn: !!drawn,
  src: shownSource(image()),
  before,
  deleted: !!deleted,
  after,
  notices,
  modes,
};
