#include "bridge/main_frame_policy.hpp"

#include "bridge/opener_scope.hpp"

namespace panelora::bridge {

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

}  // namespace panelora::bridge
