#pragma once
// What the main frame may show, and which addresses it refuses go to the system's
// opener instead.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace panelora::bridge {

// Whether `uri` is a page of the app itself: exactly `origin`, or below it.
bool is_app_url(std::string_view uri, std::string_view origin);

// What the main frame may load. The main frame stays on the app's origin, so the
// bridge and the tokens behind it are never handed to another page; links that
// would leave it go to the system's opener instead.
enum class MainFrameVerdict { kAllow, kRefuse, kRefuseAndOpen };
MainFrameVerdict main_frame_verdict(std::string_view uri, std::string_view origin,
                                    bool showing_local_error_page);

// A navigation about to start, in some frame: WebKit's navigation decision does not
// say which, so this holds for every frame. mailto: and tel: never load, and never go
// to the opener from here: the app page's own links reach the opener through the
// bridge (the relay's click handler), and a player's or an ad's do not reach it.
enum class NavigationVerdict { kLoad, kIgnore };
NavigationVerdict navigation_verdict(std::string_view uri);

// A request for a new window never opens one. The address goes to the system's
// browser only for a user's click, and only when it is http(s).
std::optional<std::string> new_window_hand_over(std::string_view uri, bool user_gesture);

// Whether the bridge answers a call: only while the document committed in the main
// frame is the app's own. The address the view is loading may be another for a
// while (a navigation that stalls), and the relay that sent the call belongs to the
// committed document, not to that one.
bool bridge_answers(std::string_view committed_uri, std::string_view origin);

// The page shown instead of the app when the UI server cannot listen: local HTML,
// loaded without a base URI and so without the bridge.
std::string port_in_use_page(std::uint16_t port);

// Decides whether an address the main frame refused, or failed to load, goes to
// the system's opener. Only a navigation the user started (a click, a key) may
// open the system's browser, as for new-window requests; otherwise a script in
// the top document could open one tab after another.
class HandOverGate {
 public:
  using Clock = std::chrono::steady_clock;

  // A load that fails outright can take as long as the resolver's timeout.
  static constexpr Clock::duration kGestureLifetime = std::chrono::seconds(30);
  // Even a user cannot usefully open more than one browser tab a second this way.
  static constexpr Clock::duration kMinInterval = std::chrono::seconds(1);
  // Navigations remembered at once; clicks beyond these drop the oldest.
  static constexpr std::size_t kMaxRemembered = 8;

  // The user started a navigation to `uri` at `now`.
  void user_navigated(std::string_view uri, Clock::time_point now);

  // Whether `uri` goes to the opener now: once for each user navigation to it
  // within `kGestureLifetime`, and never twice within `kMinInterval`.
  bool admit(std::string_view uri, Clock::time_point now);

 private:
  struct Navigation {
    std::string uri;  // without its fragment
    Clock::time_point at;
  };
  std::deque<Navigation> navigations_;
  std::optional<Clock::time_point> last_hand_over_;
};

}  // namespace panelora::bridge
