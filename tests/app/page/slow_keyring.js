// The keyring waits for its password while the page starts. The login screen must
// show once the page stops waiting; then the user signs in afresh, and the test
// answers the unlock prompt (told by the console line below), so the keyring's late
// answer arrives after the sign-in. Only facts come back, never a token.
// params: { signIn: boolean }
const mark = (name) => performance.getEntriesByName(`panelora:${name}`)[0]?.startTime ?? null;
const login = await waitFor(() => button("Login with Twitch"), 60_000, "the login button");
// Two frames later the button is on the screen, not only in the document.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const result = {
  // ms since the page's navigation began
  loginAt: performance.now(),
  waitEndedAt: mark("keyring-wait-ended"),
  keyringAt: mark("keyring"),
  visible: login.getBoundingClientRect().width > 0,
};
if (params.signIn) {
  await signIn();
  result.header = document.querySelector("header")?.textContent ?? "";
}
console.log("SLOW-KEYRING ready for the password");
// The shell answers this only once the keyring is open: the page's own (late) load
// was asked first and has been answered by then.
await call("plugin:token-store|load");
await sleep(1000);
await until(() => button("Logout"), 15_000);
result.signedIn = Boolean(button("Logout"));
result.headerAfter = document.querySelector("header")?.textContent ?? "";
return result;
