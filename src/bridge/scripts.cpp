#include "bridge/scripts.hpp"

#include <nlohmann/json.hpp>

namespace panelora::bridge {
namespace {

// Runs at document start in the isolated world, top frame only.
constexpr std::string_view kRelayTemplate = R"JS((() => {
  "use strict";
  const ORIGIN = __ORIGIN__;
  if (window.top !== window || location.origin !== ORIGIN) return;
  const reply = (text) =>
    window.dispatchEvent(new CustomEvent("panelora:reply", { detail: text }));
__TRANSPORT__
  const mark = () => document.documentElement.setAttribute("data-panelora-bridge", "");
  if (document.documentElement) mark();
  else document.addEventListener("readystatechange", mark, { once: true });

  window.addEventListener("panelora:invoke", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    let id;
    try {
      id = JSON.parse(detail).id;
    } catch {
      return;
    }
    send(id, detail);
  });

  // Links that would leave the page (target "_blank", or Ctrl/Shift held) open in
  // the system's browser instead, and mailto: and tel: links in the mail or phone
  // program: the shell never hands those over from a navigation, where it cannot
  // tell this document from a player's frame. Listening on window in the bubbling
  // phase lets the page's own handlers run first and cancel the click.
  let nextLinkId = -1;
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest("a[href], area[href]");
    if (!link) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    const elsewhere = url.protocol === "mailto:" || url.protocol === "tel:";
    if (!elsewhere && !(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    if (!elsewhere && url.protocol !== "http:" && url.protocol !== "https:") return;
    event.preventDefault();
    const id = nextLinkId--;
    send(id, JSON.stringify({ id, command: "plugin:opener|open_url", args: { url: url.href } }));
  });
})();
)JS";

// WebKit's script message handler answers each message with a promise of its reply.
constexpr std::string_view kWebKitTransport =
    R"JS(  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.invoke;
  if (!handler) return;
  const send = (id, text) =>
    handler.postMessage(text).then(reply, (error) =>
      reply(JSON.stringify({ id, ok: false, error: String((error && error.message) || error) })));
)JS";

// WebView2 has no reply to a message: the host posts the reply text back, and it
// arrives as a message event of chrome.webview. The functions are taken before any
// page script runs, so the page cannot put others in their place.
constexpr std::string_view kWebView2Transport =
    R"JS(  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  webview.addEventListener("message", (event) => {
    if (typeof event.data === "string") reply(event.data);
  });
  const send = (id, text) => post(text);
)JS";

std::string fill(std::string_view origin, std::string_view transport) {
  std::string script(kRelayTemplate);
  const std::string origin_placeholder = "__ORIGIN__";
  script.replace(script.find(origin_placeholder), origin_placeholder.size(),
                 nlohmann::json(std::string(origin)).dump());
  const std::string transport_placeholder = "__TRANSPORT__\n";
  script.replace(script.find(transport_placeholder), transport_placeholder.size(), transport);
  return script;
}

}  // namespace

std::string relay_script(std::string_view origin) { return fill(origin, kWebKitTransport); }

std::string webview2_relay_script(std::string_view origin) {
  return fill(origin, kWebView2Transport);
}

}  // namespace panelora::bridge
