#pragma once
// What the WebView2 host decides for the web view's events: which messages reach the
// command bridge, where the top-level document may go, what happens to new windows
// and downloads. The same rules as the GTK shell's (bridge/main_frame_policy.hpp),
// read from the SDK's event arguments; kept apart from the window so they can be
// tested against stand-ins of those arguments.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/main_frame_policy.hpp"
#include "bridge/url_opener.hpp"
#include "platform/windows/webview2/sdk.hpp"

namespace panelora::platform::windows {

struct WebViewRules {
  std::string origin;                   // the app page's, http://localhost:1420
  bridge::UrlOpener* opener = nullptr;  // the rate-limited system opener
  bridge::HandOverGate hand_over;       // refused top-level navigations the user started
  bool showing_error_page = false;      // the local "port in use" page is up
};

// The text of a web message the bridge is to answer, or nullopt. Only messages of
// the app's own top-level document count: the view's event carries the top-level
// document's messages alone (frames post to ICoreWebView2Frame, whose handler the
// host never adds), its Source must be the app's origin, and the document the view
// shows must be the app's too (a navigation may be on its way elsewhere). The text
// is bounded as on Linux before anything parses it.
std::optional<std::string> bridge_message(ICoreWebView2* view,
                                          ICoreWebView2WebMessageReceivedEventArgs* args,
                                          std::string_view origin);

// The top-level document's navigations: the app's origin loads; anything else is
// cancelled, and an http(s) address the user started goes to the system's browser
// (once, through the hand-over gate and the opener's budget). mailto: and tel: never
// load.
void on_navigation_starting(WebViewRules& rules, ICoreWebView2NavigationStartingEventArgs* args);

// A frame's navigations (the players): they load, but for mailto: and tel:, which
// neither load nor go anywhere.
void on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);

// No new window ever opens. A user's click on an http(s) address goes to the
// system's browser instead.
void on_new_window_requested(WebViewRules& rules, ICoreWebView2NewWindowRequestedEventArgs* args);

// Every download is cancelled: the app has nothing to save.
void on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);

// What the view's events lead to beyond the rules above.
struct ViewEvents {
  WebViewRules* rules = nullptr;  // outlives the view
  // A message of the app page for the bridge (bridge_message has let it through).
  std::function<void(std::string text)> message;
  // The page's renderer process ended.
  std::function<void()> page_process_ended;
};

// Adds the host's handlers to the view: messages of the top-level document (and no
// handler for any frame's, so frames can never reach the bridge), top-level and
// frame navigations, new windows, permissions (all denied), downloads where the
// runtime has the event, and the page process's end.
void add_view_events(ICoreWebView2* view, const ViewEvents& events);

// The channels and walls a later start handed over, each checked again as the
// program's own command line is (anything of the user's can write to the pipe);
// `refused` counts the rest.
std::vector<std::string> handed_over_items(const std::vector<std::string>& arguments,
                                           std::size_t& refused);

}  // namespace panelora::platform::windows
