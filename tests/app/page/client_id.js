// The client-ID commands, and what the login screen says about the client ID.
// params: { own: a valid client ID, setOwn: whether to store it }
// The sign-in button shows on every login screen; the card, when there is one, with it.
await until(() => button("Login with Twitch"));
const card = document.querySelector('[data-testid="client-id-card"]');
const before = await call("plugin:client-id|get");
const bad = await call("plugin:client-id|set", { client_id: "Not-A-Client-Id" });
// The result goes back as JSON through WebKit, which refuses nulls: "" and {} stand for none.
const set = params.setOwn ? await call("plugin:client-id|set", { client_id: params.own }) : {};
return { card: card ? card.textContent : "", before, bad, set, after: await call("plugin:client-id|get") };
