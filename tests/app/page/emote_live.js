// Opens a channel that uses 7TV, then has the simulator's 7TV add an emote to the
// channel's set: a message using it must show it as an emote within seconds, and
// the picker's search must find it, also under its new name after a rename. Leaves
// the picker open with a search for the pictures the test takes.
// params: { sim: the simulator's URL, channel: { login, display_name } }
const sim = new SimControl(params.sim);
// Thousands of emotes, so Helix pages them and the picker has to stay light.
await sim.control("POST", "/control/users/emotes", { count: 1500 });
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
const world = await sim.world();
const [ann] = world.chatters;
await addChannel(params.channel);
const list = () => document.querySelector("[data-testid=chat-list]");
await waitFor(() => document.querySelector('input[placeholder="Message"]:not([disabled])'), 60_000, "the chat to connect");
const send = (text) => sim.control("POST", "/control/chat/send", { login: params.channel.login, chatter: ann.login, text });
const emoteIn = (id, name) =>
  [...(list().querySelector(`[data-message-id="${id}"]`)?.querySelectorAll("img") ?? [])].find((i) => i.alt === name);

// The channel's set is loaded (and followed) once its emotes draw.
const first = await send("emberVibe hello");
await waitFor(() => emoteIn(first.message_id, "emberVibe"), 120_000, "the channel's 7TV emotes");

// The page subscribes to the set's changes just after loading it: until then an
// added emote reaches nobody, so take it out and try again.
const change = (action, name, extra = {}) =>
  sim.control("POST", `/control/7tv/${params.channel.login}/emotes`, { action, name, ...extra });
let added = null;
const deadline = Date.now() + 30_000;
while (Date.now() < deadline) {
  added = await change("add", "FreshFrog");
  if (added.delivered > 0) break;
  await change("remove", "FreshFrog");
  await sleep(250);
}
if (!added || added.delivered === 0) throw new Error("nobody follows the channel's 7TV set");
const addedAt = performance.now();
// A message sent a moment after the change uses the new emote; the page has it by then.
let seenAfterMs = null;
let message = null;
while (performance.now() - addedAt < 10_000) {
  message = await send("FreshFrog just arrived");
  const image = await until(() => emoteIn(message.message_id, "FreshFrog"), 1_000);
  if (image) {
    seenAfterMs = Math.round(performance.now() - addedAt);
    break;
  }
}
const src = message ? shownSource(emoteIn(message.message_id, "FreshFrog")) : null;

// The picker finds it by a part of its name, in any case.
const emotesButton = document.querySelector('button[aria-label="Emotes"]');
emotesButton.click();
const search = await until(() => document.querySelector('input[aria-label="Search emotes"]'), 10_000);
const pickerNames = () => [...document.querySelectorAll("[role=dialog][aria-label=Emotes] img")].map((i) => i.alt);
// Every page of the user's emotes is there, and only a screenful of them is drawn.
const lastOfAll = await until(() => {
  setValue(search, "bulk1499");
  return pickerNames().includes("bulk1499");
}, 30_000);
setValue(search, "");
await until(() => pickerNames().length > 0, 10_000);
const drawnUnfiltered = pickerNames().length;
setValue(search, "freshf");
const found = await until(() => pickerNames().includes("FreshFrog"), 10_000);

await change("rename", "FreshFrog", { new_name: "StaleFrog" });
setValue(search, "stale");
const renamed = await until(() => pickerNames().includes("StaleFrog") && !pickerNames().includes("FreshFrog"), 10_000);

// What the pictures show: a search that finds emotes of Twitch and of 7TV (the renamed one among them).
setValue(search, "frog");
await until(() => pickerNames().length > 0, 10_000);
return {
  emoteId: added.emote_id,
  seenAfterMs,
  src,
  found: !!found,
  renamed: !!renamed,
  lastOfAll: !!lastOfAll,
  drawnUnfiltered,
};
