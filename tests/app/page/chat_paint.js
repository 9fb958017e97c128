// What the engine paints while two chats of a full wall run side by side. The script
// opens the wall, sets the simulator's chat going for the first two channels (the two
// tiles on the left of the top row), says "PANELORA-PAINT chatting" once both lists
// follow their rows, and keeps the chat going for `seconds` while the test watches the
// web process. It returns where the two lists are, so the test can tell what a batch
// of their rows should repaint.
// params: { sim: the simulator's URL, channels: [{ login, display_name }] (nine), seconds }
const sim = new SimControl(params.sim);
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
await openWall(params.channels);
const listOf = (channel) => tileOf(channel.login)?.querySelector("[data-testid=chat-list]");
await waitFor(
  () => params.channels.every((c) => listOf(c)?.textContent.includes("Waiting for messages...")),
  60_000,
  "every chat to connect",
);
const chatting = params.channels.slice(0, 2);
for (const channel of chatting) await sim.control("POST", "/control/chat/rate", { login: channel.login, perSecond: 10 });
const following = (list) =>
  list.querySelectorAll("[data-message-id]").length >= 5 && list.scrollHeight - list.scrollTop - list.clientHeight < 1;
await waitFor(() => chatting.every((c) => following(listOf(c))), 60_000, "both chats to follow their rows");
console.log("PANELORA-PAINT chatting");
await sleep(params.seconds * 1000);
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
// The last rows may still be on their way to the lists.
const stillFollowing = (await until(() => chatting.every((c) => following(listOf(c))), 5000)) !== null;
const box = (element) => {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};
return {
  lists: chatting.map((c) => box(listOf(c))),
  view: { width: innerWidth, height: innerHeight, scale: devicePixelRatio },
  stillFollowing,
};
