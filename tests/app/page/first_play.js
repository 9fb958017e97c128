// A restored wall: watches every tile's prompts while the players come up, says where
// the heard tile's player is ("PANELORA-AT play x,y") once it waits for its click,
// and reports once that click has given it its sound.
// params: { count }
await waitFor(() => button("Logout"), 60_000, "the sign-in to be restored");
await waitFor(() => tiles().length === params.count, 60_000, "the restored tiles");
const area = (tile) => tile.querySelector('[data-testid="player-area"]');
const unmutePrompt = (tile) => [...tile.querySelectorAll("span")].some((s) => s.textContent === "Click to unmute");
// Prompts drawn at once on one tile: ours over a player that waits for its own click.
let overlapped = [];
const watch = setInterval(() => {
  for (const tile of tiles()) {
    if (area(tile).dataset.sound === "waiting-for-click" && unmutePrompt(tile)) overlapped.push(tile.dataset.channel);
  }
}, 50);
const heard = tiles().find((t) => t.dataset.active === "true");
await waitFor(() => area(heard).dataset.sound === "waiting-for-click", 60_000, "the heard player to wait for its click");
const box = area(heard).getBoundingClientRect();
console.log(`PANELORA-AT play ${Math.round(box.left + box.width / 2)},${Math.round(box.top + box.height / 2)}`);
await waitFor(() => area(heard).dataset.sound === "heard", 60_000, "the click to give the heard tile its sound");
await sleep(1000);
clearInterval(watch);
return {
  overlapped,
  sounds: Object.fromEntries(tiles().map((t) => [t.dataset.channel, area(t).dataset.sound])),
  promptsAfter: tiles().filter(unmutePrompt).length,
};
