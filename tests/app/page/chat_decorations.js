// Opens a channel, has the simulator send chat with badges, community emotes of each
// service, a mention of the signed-in user and a reply, and reads back what the page
// drew: which images loaded (and from where), the mention and the reply line. Then the
// picker's sections, and FrankerFaceZ switched off in the header's settings.
// params: { sim: the simulator's URL, channel: { login, display_name } }
const sim = new SimControl(params.sim);
const signedIn = await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
const world = await sim.world();
await addChannel(params.channel);
await waitFor(
  () => document.querySelector("[data-testid=chat-list]")?.textContent.includes("Waiting for messages..."),
  60_000,
  "the chat to connect",
);

const names = ["emberVibe", "ChillFrog", "SnowFall", "SpinCat", "LurkBear", "GlowUp"];
const send = (body) => sim.control("POST", "/control/chat/send", { login: params.channel.login, ...body });
const first = await send({
  chatter: world.chatters[1].login,
  text: names.join(" ") + " plain",
  badges: [
    { set_id: "moderator", id: "1" },
    { set_id: "subscriber", id: "12" },
  ],
});
const row = (id) => document.querySelector(`[data-message-id="${id}"]`);
const image = (id, alt) => [...(row(id)?.querySelectorAll("img") ?? [])].find((i) => i.alt === alt);
const ready = (img) => img && img.complete && img.naturalWidth > 0;
// A wall this busy can keep the page from hearing the services for a while; a load
// that failed then is tried again half a minute later.
const drawn = await until(
  () => [...names, "Moderator", "1-Year Subscriber"].every((n) => ready(image(first.message_id, n))),
  120_000,
);
const sources = Object.fromEntries([...names, "Moderator"].map((n) => [n, shownSource(image(first.message_id, n))]));
const tooltip = image(first.message_id, "Moderator")?.title ?? null;
const overlay = image(first.message_id, "SnowFall")?.parentElement === image(first.message_id, "ChillFrog")?.parentElement;

const mention = await send({ text: "@" + world.users[0].login + " hello" });
const mentioned = !!(await until(() => row(mention.message_id)?.hasAttribute("data-mention")));
const answer = await send({ text: "agreed", reply_to: first.message_id });
const replyLine = (await until(() => row(answer.message_id)?.firstElementChild))?.textContent ?? null;

document.querySelector("button[aria-label='Emotes']").click();
// The picker draws only the sections near view: its grid is read a screenful at a time.
const sectionsSeen = async () => {
  const grid = document.querySelector("[data-testid=emote-grid]");
  if (!grid) return [];
  const found = [];
  for (let top = 0; top <= grid.scrollHeight; top += Math.max(50, grid.clientHeight)) {
    grid.scrollTop = top;
    // The scroll event, and the drawing it causes, come in the next frames.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve))));
    for (const section of document.querySelectorAll("[role=dialog] section")) {
      const name = section.getAttribute("aria-label");
      if (!found.includes(name)) found.push(name);
    }
  }
  return found;
};
const sections =
  (await until(async () => {
    const found = await sectionsSeen();
    return found.includes("FrankerFaceZ") ? found : null;
  })) ?? [];
document.querySelector("button[aria-label='Close emotes']").click();

document.querySelector("button[aria-label='Chat settings']").click();
const ffz = await waitFor(
  () =>
    [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === "FrankerFaceZ emotes")?.querySelector("input"),
  10_000,
  "the FrankerFaceZ switch",
);
ffz.click();
const switchedOff = !!(await until(
  () => !image(first.message_id, "LurkBear") && row(first.message_id)?.textContent.includes("LurkBear"),
  10_000,
));
document.querySelector("button[aria-label='Chat settings']").click();
return {
  sawCode: signedIn.sawCode,
  drawn: !!drawn,
  sources,
  tooltip,
  overlay,
  mentioned,
  replyLine,
  sections,
  switchedOff,
  stored: localStorage.getItem("panelora.chatSettings"),
};
