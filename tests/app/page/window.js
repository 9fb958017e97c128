// What the window shows: where the main frame is, whether it holds the app's page
// (its root element) and its bridge, and what one bridge call answers there.
return {
  href: location.href,
  text: document.body ? document.body.innerText : "",
  root: !!document.getElementById("root"),
  bridge: document.documentElement.hasAttribute("data-panelora-bridge"),
  call: await call("get_all_network_stats"),
};
