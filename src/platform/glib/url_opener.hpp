#pragma once
#include "bridge/url_opener.hpp"

namespace panelora::platform {

// Hands URLs to the desktop's default handler, or to an installed application
// named by its desktop ID.
class GioUrlOpener final : public bridge::UrlOpener {
 public:
  Result<void> open(const std::string& url, const std::optional<std::string>& with) override;
};

}  // namespace panelora::platform
