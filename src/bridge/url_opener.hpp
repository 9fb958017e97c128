#pragma once
// Hands a URL to the system: the desktop's default handler for its scheme, or a
// named application. Callers check the URL against the opener scope first.
#include <optional>
#include <string>

#include "util/result.hpp"

namespace panelora::bridge {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // `with` names the program to open the URL with; absent means the default handler.
  virtual Result<void> open(const std::string& url, const std::optional<std::string>& with) = 0;
};

}  // namespace panelora::bridge
