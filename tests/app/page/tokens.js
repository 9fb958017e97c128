// The token store's commands. The tokens are compared inside the page and only what
// matched comes back, so no token ever reaches the program's output (which the tests
// scan for leaks). params: { action: "set" | "load" | "remove", expected: { key: token } }
const expected = params.expected;
const summary = (reply) => ({
  ok: reply.ok,
  error: reply.error,
  keys: reply.ok ? Object.keys(reply.value).sort() : null,
  matches: reply.ok && Object.keys(reply.value).every((k) => reply.value[k] === expected[k]),
});
const result = {};
if (params.action === "set") {
  result.set1 = await call("plugin:token-store|set", { key: "twitch_access_token", value: expected.twitch_access_token });
  result.set2 = await call("plugin:token-store|set", { key: "twitch_refresh_token", value: expected.twitch_refresh_token });
  result.other = await call("plugin:token-store|set", { key: "something_else", value: "x" });
} else if (params.action === "remove") {
  await call("plugin:token-store|remove", { key: "twitch_access_token" });
}
result.load = summary(await call("plugin:token-store|load"));
return result;
