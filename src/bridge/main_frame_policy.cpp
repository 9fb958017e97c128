#include "bridge/main_frame_policy.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "bridge/opener_scope.hpp"

namespace panelora::bridge {
namespace {

// The fragment never leaves the web view, and WebKit may report a load with or
// without it.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

bool is_app_url(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  const auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

MainFrameVerdict main_frame_verdict(std::string_view uri, std::string_view origin,
                                    bool showing_local_error_page) {
  if (is_app_url(uri, origin)) return MainFrameVerdict::kAllow;
  // The local error page is loaded as HTML without a base URI, which WebKit
  // reports as about:blank; nothing else may put the main frame there.
  if (showing_local_error_page && uri == "about:blank") return MainFrameVerdict::kAllow;
  // Only what a frame may hand over (http and https): the main frame is never meant
  // to go anywhere else.
  return opener_url(uri, OpenerSource::kFrame) ? MainFrameVerdict::kRefuseAndOpen
                                               : MainFrameVerdict::kRefuse;
}

NavigationVerdict navigation_verdict(std::string_view uri) {
  std::string scheme(uri.substr(0, uri.find(':')));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "mailto" || scheme == "tel" ? NavigationVerdict::kIgnore
                                               : NavigationVerdict::kLoad;
}

std::optional<std::string> new_window_hand_over(std::string_view uri, bool user_gesture) {
  // Without a click, a frame's script could fill the system's browser with tabs.
  if (!user_gesture) return std::nullopt;
  return opener_url(uri, OpenerSource::kFrame);
}

bool bridge_answers(std::string_view committed_uri, std::string_view origin) {
  return is_app_url(committed_uri, origin);
}

std::string port_in_use_page(std::uint16_t port) {
  const std::string number = std::to_string(port);
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
         "<title>Panelora cannot start</title>"
         "<style>body{font-family:sans-serif;background:#0e0e10;color:#efeff1;"
         "display:flex;align-items:center;justify-content:center;height:100vh;margin:0}"
         "main{max-width:36em;line-height:1.5}</style></head><body><main>"
         "<h1>Panelora cannot start</h1>"
         "<p id=\"port-in-use\">Another program is using port " +
         number +
         " on localhost, which Panelora needs for its window. Close that program, "
         "then start Panelora again.</p></main></body></html>";
}

void HandOverGate::user_navigated(std::string_view uri, Clock::time_point now) {
  if (navigations_.size() == kMaxRemembered) navigations_.pop_front();
  navigations_.push_back({std::string(without_fragment(uri)), now});
}

bool HandOverGate::admit(std::string_view uri, Clock::time_point now) {
  std::erase_if(navigations_, [now](const Navigation& navigation) {
    return now - navigation.at > kGestureLifetime;
  });
  const auto target = without_fragment(uri);
  const auto found =
      std::find_if(navigations_.begin(), navigations_.end(),
                   [target](const Navigation& navigation) { return navigation.uri == target; });
  if (found == navigations_.end()) return false;
  if (last_hand_over_ && now - *last_hand_over_ < kMinInterval) return false;
  navigations_.erase(found);
  last_hand_over_ = now;
  return true;
}

}  // namespace panelora::bridge
