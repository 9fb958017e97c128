// A start with a saved wall: signed in again from the keyring (no button pressed),
// and the wall as it was left.
const signedIn = !!(await until(() => button("Logout"), 60_000));
await until(() => tiles().length === 3);
await sleep(500);
return {
  signedIn,
  order: gridOrder(),
  active: activeLogin(),
  audible: tiles()
    .filter((t) => t.dataset.audible === "true")
    .map((t) => t.dataset.channel),
  chats: Object.fromEntries(tiles().map((t) => [t.dataset.channel, t.dataset.chat])),
};
