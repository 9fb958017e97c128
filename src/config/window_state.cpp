#include "config/window_state.hpp"

#include <algorithm>
#include <charconv>

namespace panelora::config {
namespace {

std::optional<int> read_side(std::string_view value, int minimum) {
  int side = 0;
  const auto* end = value.data() + value.size();
  const auto [at, error] = std::from_chars(value.data(), end, side);
  if (error != std::errc{} || at != end) return std::nullopt;
  return std::clamp(side, minimum, kMaxWindowSide);
}

}  // namespace

std::optional<WindowState> parse_window_state(std::string_view text, int min_width,
                                              int min_height) {
  if (text.size() > kMaxWindowStateBytes) return std::nullopt;
  std::optional<int> width;
  std::optional<int> height;
  bool maximized = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const auto key = line.substr(0, equals);
    const auto value = line.substr(equals + 1);
    if (key == "width") width = read_side(value, min_width);
    if (key == "height") height = read_side(value, min_height);
    if (key == "maximized") maximized = value == "true";
  }
  if (!width || !height) return std::nullopt;
  return WindowState{*width, *height, maximized};
}

std::string format_window_state(const WindowState& state) {
  return "width=" + std::to_string(state.width) + "\nheight=" + std::to_string(state.height) +
         "\nmaximized=" + (state.maximized ? "true" : "false") + "\n";
}

}  // namespace panelora::config
