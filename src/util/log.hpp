#pragma once
// Diagnostics of the native side go to standard error. Nothing that holds a token
// is ever passed here.
#include <iostream>
#include <string_view>

namespace panelora::log {

inline void warning(std::string_view text) { std::cerr << "panelora: warning: " << text << '\n'; }
inline void error(std::string_view text) { std::cerr << "panelora: error: " << text << '\n'; }
inline void info(std::string_view text) { std::cerr << "panelora: " << text << '\n'; }

}  // namespace panelora::log
