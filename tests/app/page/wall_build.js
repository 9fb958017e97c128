// Builds a wall of three channels, makes the second audible and hides the third's
// chat, and waits until the wall store holds exactly that.
// params: { userId, channels: [a, b, c], activeId: b's channel id }
await signIn();
await openWall(params.channels);
const [, second, third] = params.channels;
tileOf(second.login).querySelector('[title="Click to activate (enable audio)"]').click();
tileOf(third.login).querySelector('button[aria-label="Hide chat"]').click();
const saved = await savedWall(
  params.userId,
  (w) => w.streams.length === 3 && w.activeChannelId === params.activeId && w.streams[2].chatHidden,
);
return { order: gridOrder(), active: activeLogin(), saved: !!saved };
