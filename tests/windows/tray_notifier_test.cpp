// The go-live balloon: its texts fit the balloon's fixed fields without splitting a
// character, and clicking the balloon adds its channel, once.
#include "platform/windows/webview2/tray_notifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/webview2/sdk.hpp"

namespace panelora::platform::windows {
namespace {

// Plays the shell's part by sending the notifier the messages its tray icon would get. The first
// test checks the text cutting alone. The others attach a notifier to a message-only window,
// announce a channel with go_live and pass a click to handle; the callback given to attach appends
// the login to added_, which the tests then compare.
TEST(TrayNotifier, TextsFitTheirFieldsWhole) {
  struct Case {
    std::wstring text;
    // Counts UTF-16 units with the terminating zero: 4 leaves room for three, so in the third case
    // the emoji, units three and four, is dropped whole and "ab" is left.
    std::size_t capacity;
    std::wstring fitted;
  };
  // U+1F600 is two UTF-16 units.
  const std::vector<Case> cases = {
      {L"Panelora", 128, L"Panelora"},
      {L"abcdef", 4, L"abc"},
      {L"ab\U0001F600", 4, L"ab"},
      {L"ab\U0001F600", 5, L"ab\U0001F600"},
      {L"ab\U0001F600c", 5, L"ab\U0001F600"},
      {L"abc", 1, L""},
      {L"abc", 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity);
    EXPECT_EQ(fit_to_field(c.text, c.capacity), c.fitted);
  }
}

class BalloonClicks : public testing::Test {
 protected:
  void SetUp() override {
    window_ =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }

  // The event travels in the low word of the parameter and the icon's id, 1, in the high word.
  bool click(TrayNotifier& notifier, UINT event = NIN_BALLOONUSERCLICK) {
    return notifier.handle(TrayNotifier::kIconMessage, 0, MAKELPARAM(event, 1));
  }

  HWND window_ = nullptr;
  std::vector<std::string> added_;
  const bridge::GoLiveNotice notice_{"somebody", "Somebody", "Playing today", "Chess"};
};

TEST_F(BalloonClicks, AClickAddsTheChannelOnce) {
  TrayNotifier notifier;
  notifier.attach(window_, [this](const std::string& login) { added_.push_back(login); });
  notifier.go_live(notice_);
  EXPECT_TRUE(click(notifier, NIN_BALLOONTIMEOUT));
  // The timeout counts as the icon's message, yet it adds nothing and leaves the notice waiting
  // for the click below.
  EXPECT_TRUE(added_.empty());
  EXPECT_TRUE(click(notifier));
  EXPECT_TRUE(click(notifier));
  EXPECT_EQ(added_, std::vector<std::string>{"somebody"});
  // Other messages of the window are not the icon's.
  EXPECT_FALSE(notifier.handle(WM_USER, 0, 0));
}

TEST_F(BalloonClicks, TheLatestNoticeIsTheOneAdded) {
  TrayNotifier notifier;
  notifier.attach(window_, [this](const std::string& login) { added_.push_back(login); });
  notifier.go_live(notice_);
  notifier.go_live({"other", "Other", "", ""});
  click(notifier);
  EXPECT_EQ(added_, std::vector<std::string>{"other"});
}

TEST_F(BalloonClicks, NoticesBeforeTheWindowExistsAreDropped) {
  TrayNotifier notifier;
  notifier.go_live(notice_);
  // Attaching does not replay the earlier notice, so the click finds nothing to add.
  notifier.attach(window_, [this](const std::string& login) { added_.push_back(login); });
  click(notifier);
  EXPECT_TRUE(added_.empty());
}

}  // namespace
}  // namespace panelora::platform::windows
