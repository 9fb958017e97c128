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
return { navigationAt: performance.timeOrigin, foundAt, paintedAt: Date.now(), visible: found.getBoundingClientRect().width > 0 };
