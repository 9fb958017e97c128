// Prepares the signed-in starts: signs in as a user does (the simulator approves the
// code by itself) and leaves a wall of params.tiles live channels, saved for the next
// start to restore.
const sim = new SimControl(params.sim);
const world = await sim.world();
await signIn();
const channels = liveChannels(world, params.tiles);
await openWall(channels);
const saved = await savedWall(world.users[0].id, (wall) => wall.streams.length === params.tiles);
if (!saved) throw new Error("the wall was never saved");
return { tiles: saved.streams.length };
