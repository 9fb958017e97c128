// Builds a wall of three channels, makes the second audible, adds the first to the
// sound with Ctrl+click, hides the third's chat, and waits until the wall store
// holds exactly that.
// params: { userId, channels: [a, b, c], activeId: b's channel id, audibleIds: [b's id, a's id] }
await signIn();
await openWall(params.channels);
const [first, second, third] = params.channels;
tileOf(second.login).querySelector('[title="Click to activate (enable audio)"]').click();
tileOf(first.login)
  .querySelector('[data-testid="tile-header"]')
  .dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
tileOf(third.login).querySelector('button[aria-label="Hide chat"]').click();
const saved = await savedWall(
  params.userId,
  (w) =>
    w.streams.length === 3 &&
    w.activeChannelId === params.activeId &&
    JSON.stringify(w.audibleChannelIds) === JSON.stringify(params.audibleIds) &&
    w.streams[2].chatHidden,
);
const audible = () =>
  tiles()
    .filter((t) => t.dataset.audible === "true")
    .map((t) => t.dataset.channel);
return { order: gridOrder(), active: activeLogin(), audible: audible(), saved: !!saved };
