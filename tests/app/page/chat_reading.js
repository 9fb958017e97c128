// Pause on hover and the user card in the real web view. The pointer is the test's
// (a real X pointer, moved by xdotool): the script says where the chat list is on a
// console line, "PANELORA-READING hover-at x,y", whenever that changes, and the
// steps the test waits for as "PANELORA-READING <step>". The test answers through
// the simulator, with chat lines: "pictures done" once it has taken its pictures of the
// paused list and moved the pointer away, "shots taken" once those of the card are done.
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

const say = async (text, chatter = world.chatters[0]) => {
  // Sent again until a subscriber got it: the socket can be open before the subscription is.
  for (let tries = 0; tries < 60; tries++) {
    const sent = await sim.control("POST", "/control/chat/send", { login: params.channel.login, chatter: chatter.login, text });
    if (sent.delivered > 0) return sent.message_id;
    await sleep(250);
  }
  throw new Error(`"${text}" reached no subscriber`);
};
const row = (id) => document.querySelector(`[data-message-id="${id}"]`);
const below = () => list().scrollHeight - list().scrollTop - list().clientHeight;
const step = (name) => console.log(`PANELORA-READING ${name}`);
const pausedText = () => document.querySelector("[data-testid=chat-paused]")?.textContent ?? null;

let last = null;
for (let i = 1; i <= 40; i++) last = await say(`line ${i}`);
await waitFor(() => row(last) && below() < 1, 20_000, "the list to follow its 40 lines");

// The engine pulls the list back from its end by itself, as it has been seen to under
// load: the content is shorter for one layout (the last rows hidden, laid out, shown
// again), the offset is clamped, and no input asked for any of it. The list is still
// following: it goes back to its end and never offers "Scroll to bottom".
const scrollButton = () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Scroll to bottom");
let scrolls = 0;
const counted = () => scrolls++;
list().addEventListener("scroll", counted);
const tail = [...list().querySelectorAll("[data-message-id]")].slice(-6);
for (const r of tail) r.style.display = "none";
void list().scrollHeight;
for (const r of tail) r.style.display = "";
const pulledBack = Math.round(below());
let buttonSeen = false;
for (let frame = 0; frame < 60; frame++) {
  await new Promise((resolve) => requestAnimationFrame(resolve));
  if (scrollButton()) buttonSeen = true;
}
list().removeEventListener("scroll", counted);
const engineMove = { pulledBack, buttonSeen, backAtEnd: below() < 1, scrolls };

let reported = "";
const where = setInterval(() => {
  const box = list().getBoundingClientRect();
  const at = `${Math.round(box.left + box.width / 2)},${Math.round(box.top + box.height / 2)}`;
  if (at !== reported) step(`hover-at ${(reported = at)}`);
}, 200);
try {
  const pausedFirst = await until(() => pausedText() === "Paused", 60_000);
  const top = list().scrollTop;
  for (let i = 41; i <= 43; i++) await say(`line ${i}`);
  const counted = await until(() => pausedText() === "Paused · 3 new" && pausedText(), 20_000);
  const still = list().scrollTop === top && below() > 10;
  step("paused-ok");

  // The test takes its pictures, moves the pointer off the list and says so in chat.
  const saw = (text) => [...document.querySelectorAll("[data-message-id]")].some((r) => r.textContent.includes(text));
  await waitFor(() => saw("pictures done"), 180_000, "the test's pictures of the paused list");
  const resumedAt = await until(() => pausedText() === null, 5_000);
  const after = await say("line 44");
  const caughtUp = await until(() => row(after) && below() < 1, 20_000);

  // The card of a sender who said two things here.
  const guest = world.chatters[1];
  await say("first from the guest", guest);
  const second = await say("second from the guest", guest);
  await waitFor(() => row(second), 20_000, "the guest's second line");
  row(second).querySelector("[data-user-card]").click();
  const card = await until(() => document.querySelector("[data-testid=user-card]"), 10_000);
  const items = card ? [...card.querySelectorAll("[role=listitem]")].map((item) => item.textContent) : [];
  const heldByCard = pausedText() !== null;
  step("card-open");
  await waitFor(() => saw("shots taken"), 180_000, "the test's pictures of the card");
  [...card.querySelectorAll("button")].find((b) => b.textContent === "Mention").click();
  const field = document.querySelector('input[placeholder="Message"]');
  const mentioned = await until(() => field.value === `@${guest.display_name} ` && document.activeElement === field, 10_000);
  return {
    engineMove,
    pausedFirst: !!pausedFirst,
    counted,
    still,
    resumed: !!resumedAt,
    caughtUp: !!caughtUp,
    title: card?.getAttribute("aria-label") ?? null,
    items,
    heldByCard,
    mentioned: !!mentioned,
    cardClosed: document.querySelector("[data-testid=user-card]") === null,
  };
} finally {
  clearInterval(where);
}
