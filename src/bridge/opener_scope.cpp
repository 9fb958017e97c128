#include "bridge/opener_scope.hpp"

#include <cctype>
#include <string>

namespace panelora::bridge {

bool opener_allows(std::string_view url) {
  // White space and control characters have no place in a URL; a system handler
  // might split or reinterpret one that holds them.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") {
    // An http(s) URL names a host: "//" and at least one character of authority.
    return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/';
  }
  return false;
}

}  // namespace panelora::bridge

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
