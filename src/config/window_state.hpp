#pragma once
// The main window's size and maximised state, kept across runs. The file is the
// user's to edit or damage: it is read as outside input, small, and each value
// bounded, and a value that does not read leaves the build's default in place.
// Only the size is kept, not the position: GTK 4 gives a program no say in where
// its window goes; the window manager places it.
#include <optional>
#include <string>
#include <string_view>

namespace panelora::config {

struct WindowState {
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// A size beyond this is no screen's; a file larger than this is not ours.
inline constexpr int kMaxWindowSide = 16384;
inline constexpr std::size_t kMaxWindowStateBytes = 4096;

// The state in `text` ("width=1400", "height=900", "maximized=true", a line each),
// with the size held to [minimum, kMaxWindowSide]; nullopt when the size is not
// there whole.
std::optional<WindowState> parse_window_state(std::string_view text, int min_width, int min_height);

std::string format_window_state(const WindowState& state);

}  // namespace panelora::config
