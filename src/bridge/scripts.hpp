#pragma once
// Scripts the shell injects into the app's own top frame, in the isolated script
// world kScriptWorld. Page scripts cannot reach that world; they talk to the relay
// only through DOM events carrying JSON text.
#include <string>
#include <string_view>

namespace panelora::bridge {

inline constexpr std::string_view kScriptWorld = "panelora";
inline constexpr std::string_view kMessageHandler = "invoke";

// WebKit's allow-list patterns ignore ports, so the scripts are allowed on every
// localhost page and check the exact origin themselves.
inline constexpr std::string_view kScriptAllowPattern = "http://localhost/*";

// The relay between the page's "panelora:invoke" events and the native handler,
// plus the link-click handling, for the page at `origin` only.
std::string relay_script(std::string_view origin);

// The same relay for WebView2, which has no isolated worlds: it runs in the page's
// own world, before the page's scripts, and talks through chrome.webview.
std::string webview2_relay_script(std::string_view origin);

}  // namespace panelora::bridge
