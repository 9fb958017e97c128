#pragma once
#include <string>
#include <string_view>

namespace panelora {

// Returns the bytes as valid UTF-8: every invalid sequence becomes U+FFFD, as a
// lossy decoder does. Outside input (request paths, tool output) goes through this
// before anything treats it as text.
std::string utf8_lossy(std::string_view bytes);

}  // namespace panelora
