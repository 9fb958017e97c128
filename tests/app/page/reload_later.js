// The app's page loads again once the test has put another program on the port's
// other address ("v6-taken" in the simulator's log). Tells what the first load had.
// params: { sim }
const sim = new SimControl(params.sim);
const marked = async (attempt) =>
  (await sim.control("GET", "/control/log?path=%2Fhostile%2Freport")).some((e) => e.query?.attempt === attempt);
const first = { href: location.href, bridge: document.documentElement.hasAttribute("data-panelora-bridge") };
await fetch(`${params.sim}/hostile/report?attempt=page-ready&result=1`);
await waitFor(() => marked("v6-taken"), 60_000, "the test's other program on [::1]");
setTimeout(() => location.reload(), 500);
return first;
