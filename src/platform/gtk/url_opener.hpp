#pragma once
#include "bridge/url_opener.hpp"

namespace panelora::platform {

// Hands URLs to the desktop's default handler for their scheme.
class GioUrlOpener final : public bridge::UrlOpener {
 public:
  Result<void> open(const std::string& url) override;
};

}  // namespace panelora::platform
