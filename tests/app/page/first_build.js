// Builds a wall of the given channels, the first heard, and waits until the wall
// store holds all of them.
// params: { userId, channels }
await signIn();
await openWall(params.channels);
const saved = await savedWall(params.userId, (w) => w.streams.length === params.channels.length);
return { saved: !!saved, order: gridOrder() };
