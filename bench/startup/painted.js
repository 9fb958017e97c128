// Both programs (the real one and the bare window) run this once their page has
// loaded: wait for the login button (it may be there already, or arrive when the
// page's own code has run), then for two frames. An observer rather than a poll, so
// the moment is the button's own.
const login = () => button("Login with Twitch");
const found =
  login() ??
  (await new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (login()) {
        observer.disconnect();
        resolve(login());
      }
    });
    observer.observe(document, { childList: true, subtree: true });
  }));
const foundAt = Date.now();
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
// The page's own start-up marks (the bare window's page has none), and when the last
// of the entry page's scripts had arrived, all on the wall clock.
const marks = Object.fromEntries(
  performance
    .getEntriesByType("mark")
    .filter((m) => m.name.startsWith("panelora:"))
    .map((m) => [m.name.slice("panelora:".length), performance.timeOrigin + m.startTime]),
);
const scripts = performance.getEntriesByType("resource").filter((r) => r.initiatorType === "script" || /\.js$/.test(r.name));
const scriptsServedAt = scripts.length > 0 ? performance.timeOrigin + Math.max(...scripts.map((r) => r.responseEnd)) : null;
return {
  navigationAt: performance.timeOrigin,
  foundAt,
  paintedAt: Date.now(),
  visible: found.getBoundingClientRect().width > 0,
  marks,
  scriptsServedAt,
};
