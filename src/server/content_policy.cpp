#include "server/content_policy.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace panelora::server {
namespace {

bool host_character(char c) {
  // Letters, digits, '.', '-', and the brackets and colons of an IPv6 literal or a port.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' ||
         c == ']' || c == ':';
}

// One directive: its name, then each distinct source in order. A directive left with
// no source says 'none' rather than falling back to a wider one.
std::string directive(std::string_view name, std::initializer_list<std::string> sources) {
  std::vector<std::string> kept;
  for (const auto& source : sources) {
    if (!source.empty() && std::find(kept.begin(), kept.end(), source) == kept.end()) {
      kept.push_back(source);
    }
  }
  std::string out(name);
  if (kept.empty()) return out + " 'none'";
  for (const auto& source : kept) out += " " + source;
  return out;
}

std::string join(std::initializer_list<std::string> directives) {
  std::string out;
  for (const auto& part : directives) {
    if (!out.empty()) out += "; ";
    out += part;
  }
  return out;
}

}  // namespace

std::string policy_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string scheme(url.substr(0, scheme_end));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return {};
  const auto rest = url.substr(scheme_end + 3);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || !std::all_of(authority.begin(), authority.end(), host_character)) {
    return {};
  }
  std::string host(authority);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme + "://" + host;
}

std::string app_page_policy(const PolicyHosts& h) {
  const auto o = policy_origin;
  return join({
      "default-src 'none'",
      // The bridge answers any script of this document: only the page's own bundle runs.
      "script-src 'self'",
      // The style sheet, and style attributes (React writes some, as does the drag library).
      "style-src 'self' 'unsafe-inline'",
      // Profile pictures, thumbnails, badges and emotes.
      directive("img-src", {"'self'", o(h.cdn), o(h.seventv_cdn), o(h.bttv_cdn), o(h.ffz_cdn)}),
      // The silent sound that unlocks audio when a stream is added.
      "media-src data:",
      directive("connect-src", {o(h.helix), o(h.oauth), o(h.eventsub), o(h.seventv), o(h.bttv),
                                o(h.ffz), o(h.seventv_events), o(h.recent_messages)}),
      directive("frame-src", {o(h.player_host_origin)}),
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      "frame-ancestors 'none'",
  });
}

std::string player_host_policy(const PolicyHosts& h) {
  const auto o = policy_origin;
  return join({
      "default-src 'none'",
      directive("script-src", {"'self'", o(h.player)}),
      // The host's sheet; the embed script sizes the player's frame with style attributes.
      "style-src 'self' 'unsafe-inline'",
      directive("frame-src", {o(h.player)}),
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      directive("frame-ancestors", {o(h.app_origin)}),
  });
}

}  // namespace panelora::server
