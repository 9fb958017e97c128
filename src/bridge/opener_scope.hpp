#pragma once
#include <string_view>

namespace panelora::bridge {

// The URLs the page may hand to the system opener: "mailto:" and "tel:" URLs and
// any http or https URL, none with control characters. Everything else (file:,
// javascript:, custom schemes) is refused, so a page can never make the system
// open a local file or program.
bool opener_allows(std::string_view url);

}  // namespace panelora::bridge
