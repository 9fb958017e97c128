// A new user's first minutes with real keys and a real drag: one channel added plays
// with its sound; the search by keyboard; a channel dropped on a tile's picture;
// nine tiles in a small window with the chats in their drawer. Each "PANELORA-STEP
// <name>" line asks the test for its keys or its pointer; "PANELORA-AT <name> <xy>"
// says where.
// params: { channels: [nine], spare, sim }
const [first, second] = params.channels;
const sim = new SimControl(params.sim);
const say = (line) => console.log(line);
const centre = (el) => {
  const r = el.getBoundingClientRect();
  return `${Math.round(r.left + r.width / 2)},${Math.round(r.top + r.height / 2)}`;
};
const area = (tile) => tile.querySelector('[data-testid="player-area"]');
const rows = () => [...document.querySelectorAll('[data-testid="search-dropdown"] button')];
const result = {};

await signIn();
await addChannel(first);
document.activeElement?.blur();
// One large tile: its player starts, with its sound, without a click.
await until(() => area(tileOf(first.login)).dataset.sound === "heard", 60_000);
result.firstSound = area(tileOf(first.login)).dataset.sound;

// "/" then a login typed whole and Enter at once.
say("PANELORA-STEP login");
await waitFor(() => tileOf(second.login), 60_000, "Enter on a typed login to add it");
result.afterLogin = { field: searchField().value, focused: document.activeElement === searchField() };

// A letter, Down twice, Enter: the second row is added ("/" again first, from outside the field).
document.activeElement?.blur();
say("PANELORA-STEP arrows");
const shown = await waitFor(() => (rows().length >= 3 ? rows().map((r) => r.querySelector("img").alt) : null), 60_000, "rows");
say("PANELORA-STEP rows");
const marked = await waitFor(
  () => (rows()[1]?.dataset.highlighted === "true" ? rows()[1] : null),
  60_000,
  "Down, Down to highlight the second row",
);
result.ring = getComputedStyle(marked).boxShadow;
say("PANELORA-STEP enter");
await waitFor(() => tiles().length === 3, 60_000, "Enter on the highlighted row to add it");
result.arrowsAdded = tiles()[2].querySelector('[data-testid="tile-name"]').textContent;
result.secondRow = shown[1];

// A letter and Escape: the list closes and the text stays.
document.activeElement?.blur();
say("PANELORA-STEP escape");
await waitFor(() => searchField().value === "a" && !document.querySelector('[data-testid="search-dropdown"]'), 60_000, "Escape");
result.escaped = true;

// A channel from the search dragged onto the first tile's picture.
setValue(searchField(), params.spare.login);
const row = await waitFor(
  () => rows().find((b) => b.querySelector("img")?.alt === params.spare.display_name),
  60_000,
  "the spare channel's row",
);
say(`PANELORA-AT drag ${centre(row)},${centre(area(tileOf(first.login)))}`);
await waitFor(() => tileOf(params.spare.login) && !tileOf(first.login), 60_000, "the drop on the picture to replace the tile");
result.dropped = gridOrder();

// Nine tiles, and the window at its smallest: the chats wait in the drawer.
for (const channel of params.channels.slice(2)) if (tiles().length < 9 && !tileOf(channel.login)) await addChannel(channel);
document.activeElement?.blur();
say("PANELORA-STEP small");
await waitFor(() => innerWidth === 800 && innerHeight === 600, 60_000, "the window at 800 x 600");
const tab = await waitFor(() => document.querySelector('[data-testid="chat-drawer-tab"]'), 30_000, "the chat drawer's tab");
say(`PANELORA-AT tab ${centre(tab)}`);
const drawer = await waitFor(() => document.querySelector('[data-testid="chat-drawer"]'), 60_000, "the chat drawer");
const talker = tiles()[4].dataset.channel;
await sim.control("POST", "/control/chat/send", { login: talker, text: "read in the drawer" });
await waitFor(() => drawer.textContent.includes("read in the drawer"), 30_000, "the message in the drawer");
say("PANELORA-SHOT drawer");
await sleep(1500);
result.drawer = { tiles: tiles().length, chats: tiles().map((t) => t.dataset.chat) };
return result;
