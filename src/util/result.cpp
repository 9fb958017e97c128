#include "util/result.hpp"

#include <cstring>

namespace panelora {

Error Error::from_errno(std::string_view context, int code) {
  std::string text = std::strerror(code);
  if (context.empty()) return {std::move(text), code};
  return {std::string(context) + ": " + text, code};
}

Error Error::prefixed(std::string_view context) const {
  return {std::string(context) + ": " + message, code};
}

}  // namespace panelora
