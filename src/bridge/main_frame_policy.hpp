#pragma once
// What the main frame may show, and which addresses it refuses go to the system's
// opener instead.
#include <chrono>
#include <cstddef>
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
