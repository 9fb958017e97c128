/*
 * Checks that window state survives being formatted and parsed again, and that parsing copes with
 * text the program did not write. The parser takes the text plus a minimum width and height. It
 * pulls out-of-range numbers into range, but gives no value when a size is missing or unreadable.
 */
#include "config/window_state.hpp"

#include <gtest/gtest.h>

namespace panelora::config {
namespace {

TEST(WindowState, RoundTripsWhatItWrites) {
  for (const WindowState state : {WindowState{1400, 900, false}, WindowState{800, 600, true}}) {
    // Both states already lie within the limits, so clamping leaves them alone; 800x600 sits
    // exactly on the minimum.
    const auto read = parse_window_state(format_window_state(state), 800, 600);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, state.width);
    EXPECT_EQ(read->height, state.height);
    EXPECT_EQ(read->maximized, state.maximized);
  }
}

TEST(WindowState, ReadsAFileAsOutsideInput) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<WindowState> expected;
  };
  // One byte over the limit by itself, so the valid lines put before it cannot rescue the text.
  const std::string huge(kMaxWindowStateBytes + 1, ' ');
  const Case cases[] = {
      {"held to the minimum", "width=10\nheight=20\n", WindowState{800, 600, false}},
      {"held to a screen's size", "width=99999\nheight=900\n",
       WindowState{kMaxWindowSide, 900, false}},
      {"Windows line ends, unknown keys, a maximised flag",
       "x=1\r\nwidth=1000\r\nheight=700\r\nmaximized=true\r\n", WindowState{1000, 700, true}},
      {"anything but true is not maximised", "width=1000\nheight=700\nmaximized=yes",
       WindowState{1000, 700, false}},
      {"a height missing", "width=1000\n", std::nullopt},
      {"a number with trailing text", "width=1000px\nheight=700\n", std::nullopt},
      {"a negative number", "width=-5\nheight=700\n", WindowState{800, 700, false}},
      {"no number", "width=\nheight=700\n", std::nullopt},
      {"too large to be ours", "width=1000\nheight=700\n" + huge, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = parse_window_state(c.text, 800, 600);
    // Must stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.what;
    if (!read) continue;
    EXPECT_EQ(read->width, c.expected->width) << c.what;
    EXPECT_EQ(read->height, c.expected->height) << c.what;
    EXPECT_EQ(read->maximized, c.expected->maximized) << c.what;
  }
}

}  // namespace
}  // namespace panelora::config
