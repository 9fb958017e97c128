// Signs in with the device code as a person does; only facts come back, never a token.
const { sawCode } = await signIn();
// The page writes the token store in the background, so give the write time to land.
let keys = [];
await until(async () => {
  keys = Object.keys((await call("plugin:token-store|load")).value || {}).sort();
  return keys.length === 2;
}, 15_000);
return { sawCode, header: document.querySelector("header")?.textContent ?? document.body.textContent, keys };
