// A signed-in start: waits for the restored wall's first tile (the page marks it when
// its frame is drawn), then reports the page's marks on the wall clock, as painted.js
// does for the login button.
const tile = () => document.querySelector("[data-testid=stream-tile]");
await waitFor(() => tile() && performance.getEntriesByName("panelora:first-tile").length > 0, 60_000, "the first tile");
if (button("Login with Twitch")) throw new Error("the login screen showed for a stored sign-in");
const marks = Object.fromEntries(
  performance
    .getEntriesByType("mark")
    .filter((m) => m.name.startsWith("panelora:"))
    .map((m) => [m.name.slice("panelora:".length), performance.timeOrigin + m.startTime]),
);
return {
  navigationAt: performance.timeOrigin,
  paintedAt: marks["first-tile"],
  visible: tile().getBoundingClientRect().width > 0,
  marks,
};
