#include "bridge/opener_scope.hpp"

#include <cctype>
#include <string>

namespace panelora::bridge {

bool opener_allows(std::string_view url) {
  // Control characters have no place in a URL; a system handler might split or
  // reinterpret one that holds them.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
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
  // "mailto:" and "tel:" admit any text after the scheme, spaces included (a mail
  // subject, a phone number written in groups).
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") {
    // An http(s) URL names a host: "//" and at least one character of authority.
    if (rest.size() <= 2 || !rest.starts_with("//") || rest.find_first_of("/?#", 2) == 2) {
      return false;
    }
    // A space is text in a query (a search for two words), which the browser
    // encodes; before the query it would end the address.
    return rest.substr(0, rest.find('?')).find(' ') == std::string_view::npos;
  }
  return false;
}

}  // namespace panelora::bridge
