#include "bridge/main_frame_policy.hpp"

#include <algorithm>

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
  return opener_allows(uri) ? MainFrameVerdict::kRefuseAndOpen : MainFrameVerdict::kRefuse;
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
