// Ways out of the app's page: the opener command, a link to a new window, a frame of
// another server, navigations of the page's own script, and links that the test
// clicks for real (a user's gesture). params: { foreign: another server's origin }
const opened = await call("plugin:opener|open_url", { url: "https://example.com/opened" });
const file = await call("plugin:opener|open_url", { url: "file:///etc/passwd" });
const link = document.createElement("a");
link.href = "https://example.com/clicked";
link.target = "_blank";
link.textContent = "out";
document.body.appendChild(link);
link.click();

const frame = document.createElement("iframe");
const frameLoaded = new Promise((resolve) => frame.addEventListener("load", resolve));
frame.src = `${params.foreign}/in-a-frame`;
document.body.appendChild(frame);
await frameLoaded;
// The page's own script leaves the app without a user's click: refused, and nothing
// goes to the system browser either.
location.href = `${params.foreign}/scripted`;
await sleep(1500);
location.href = "http://scripted-host.invalid/";
await sleep(1500);

// Links in the top document that the test clicks for real.
const topLink = (href, top) => {
  const a = document.createElement("a");
  a.href = href;
  a.textContent = href;
  a.style.cssText = `position:fixed;left:500px;top:${top}px;width:300px;height:140px;display:block;z-index:99999;background:#fff`;
  document.body.appendChild(a);
  return a;
};
topLink(`${params.foreign}/top-level`, 20);
const unknown = topLink("http://unknown-host.invalid/", 200);
const lastClick = new Promise((resolve) => unknown.addEventListener("click", resolve));
const linkFrame = document.createElement("iframe");
const linkLoaded = new Promise((resolve) => linkFrame.addEventListener("load", resolve));
linkFrame.src = `${params.foreign}/frame-with-link`;
linkFrame.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;z-index:99999;border:0";
document.body.appendChild(linkFrame);
await linkLoaded;
// The test clicks the frame's link and the two top links meanwhile.
await lastClick;
await sleep(3000);
return { opened, file, href: location.href };
