#pragma once
// Hands a URL to the system's default handler for its scheme. Callers check the URL
// against the opener scope first (bridge/opener_scope.hpp).
#include <string>

#include "util/result.hpp"

namespace panelora::bridge {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace panelora::bridge
