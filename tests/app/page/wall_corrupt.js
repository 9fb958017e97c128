// A start whose saved wall is not a wall: how many tiles it shows, and whether the
// next change is saved. params: { userId, channel }
await waitFor(() => button("Logout"), 60_000, "the sign-in from the keyring");
await sleep(3000);
const before = tiles().length;
await addChannel(params.channel);
const saved = await savedWall(params.userId, (w) => w.streams.length === 1);
return { before, saved: !!saved };
