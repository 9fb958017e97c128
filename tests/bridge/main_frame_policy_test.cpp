#include "bridge/main_frame_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace panelora::bridge {
namespace {

TEST(MainFrame, StaysOnTheAppOrigin) {
  constexpr const char* kOrigin = "http://localhost:1420";
  const struct {
    const char* uri;
    bool error_page;
    MainFrameVerdict verdict;
  } cases[] = {
      {"http://localhost:1420", false, MainFrameVerdict::kAllow},
      {"http://localhost:1420/", false, MainFrameVerdict::kAllow},
      {"http://localhost:1420/some/deep/link?x#y", false, MainFrameVerdict::kAllow},
      {"http://localhost:14200/", false, MainFrameVerdict::kRefuseAndOpen},
      {"http://localhost:1420.evil.example/", false, MainFrameVerdict::kRefuseAndOpen},
      {"http://localhost:8080/", false, MainFrameVerdict::kRefuseAndOpen},
      {"https://www.twitch.tv/somebody", false, MainFrameVerdict::kRefuseAndOpen},
      // mailto: never even starts loading (below); were it to, it would not go out.
      {"mailto:a@b.c", false, MainFrameVerdict::kRefuse},
      {"file:///home/user", false, MainFrameVerdict::kRefuse},
      {"about:blank", false, MainFrameVerdict::kRefuse},
      {"about:blank", true, MainFrameVerdict::kAllow},
      {"data:text/html,x", true, MainFrameVerdict::kRefuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(main_frame_verdict(c.uri, kOrigin, c.error_page), c.verdict);
  }
}

TEST(MainFrame, MailAndPhoneLinksNeverLoadAndFramesHandOverWebAddressesOnly) {
  const struct {
    const char* uri;
    bool user_gesture;
    NavigationVerdict navigation;
    std::optional<std::string> new_window;
  } cases[] = {
      {"https://www.twitch.tv/x", true, NavigationVerdict::kLoad, "https://www.twitch.tv/x"},
      // A window a script asks for, without the user's click: nothing.
      {"https://www.twitch.tv/x", false, NavigationVerdict::kLoad, std::nullopt},
      // A player's or an ad's mail link reaches neither the frame nor the mail program.
      {"mailto:x@y.z?attach=~/.ssh/id_rsa", true, NavigationVerdict::kIgnore, std::nullopt},
      {"MailTo:x@y.z", true, NavigationVerdict::kIgnore, std::nullopt},
      {"tel:+441234", true, NavigationVerdict::kIgnore, std::nullopt},
      {"file:///etc/passwd", true, NavigationVerdict::kLoad, std::nullopt},
      {"about:blank", false, NavigationVerdict::kLoad, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(navigation_verdict(c.uri), c.navigation);
    EXPECT_EQ(new_window_hand_over(c.uri, c.user_gesture), c.new_window);
  }
}

TEST(MainFrame, TheBridgeAnswersTheCommittedAppDocumentOnly) {
  constexpr const char* kOrigin = "http://localhost:1420";
  EXPECT_TRUE(bridge_answers("http://localhost:1420/", kOrigin));
  EXPECT_TRUE(bridge_answers("http://localhost:1420/deep?x#y", kOrigin));
  // Nothing committed yet, the local error page, another port, another host.
  EXPECT_FALSE(bridge_answers("", kOrigin));
  EXPECT_FALSE(bridge_answers("about:blank", kOrigin));
  EXPECT_FALSE(bridge_answers("http://localhost:1421/?channel=x", kOrigin));
  EXPECT_FALSE(bridge_answers("http://localhost:1420.example/", kOrigin));
}

TEST(MainFrame, ThePortInUsePageNamesThePortAndRunsNothing) {
  const std::string page = port_in_use_page(1420);
  EXPECT_NE(page.find("Another program is using port 1420 on localhost"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);
}

// Each case is a history of user navigations followed by refused loads, with
// their times in milliseconds, and which of the loads reach the opener.
TEST(HandOverGate, OpensOnlyWhatTheUserNavigatedToAndAtMostOnceASecond) {
  using std::chrono::milliseconds;
  struct Step {
    enum { kUser, kRefused } kind;
    int at_ms;
    const char* uri;
    bool handed_over;  // for kRefused
  };
  constexpr auto kUser = Step::kUser;
  constexpr auto kRefused = Step::kRefused;
  const char* const kA = "https://example.com/a";
  const char* const kB = "https://example.com/b";
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a script's navigation, without a user's", {{kRefused, 0, kA, false}}},
      {"a user's click", {{kUser, 0, kA, false}, {kRefused, 300, kA, true}}},
      {"the fragment is not part of the match",
       {{kUser, 0, "https://example.com/a#x", false}, {kRefused, 300, kA, true}}},
      {"another address than the one clicked", {{kUser, 0, kA, false}, {kRefused, 300, kB, false}}},
      {"one click, one hand-over: a script repeating it gets nothing",
       {{kUser, 0, kA, false},
        {kRefused, 100, kA, true},
        {kRefused, 1500, kA, false},
        {kRefused, 3000, kA, false}}},
      {"a click too long ago", {{kUser, 0, kA, false}, {kRefused, 30'001, kA, false}}},
      {"a slow failure still within the click's lifetime",
       {{kUser, 0, kA, false}, {kRefused, 29'000, kA, true}}},
      {"two clicks within a second: the second waits out the interval",
       {{kUser, 0, kA, false},
        {kUser, 100, kB, false},
        {kRefused, 200, kA, true},
        {kRefused, 700, kB, false},
        {kRefused, 1200, kB, true}}},
      {"only the newest clicks are remembered",
       {{kUser, 0, kA, false},
        {kUser, 1, "https://example.com/1", false},
        {kUser, 2, "https://example.com/2", false},
        {kUser, 3, "https://example.com/3", false},
        {kUser, 4, "https://example.com/4", false},
        {kUser, 5, "https://example.com/5", false},
        {kUser, 6, "https://example.com/6", false},
        {kUser, 7, "https://example.com/7", false},
        {kUser, 8, kB, false},
        {kRefused, 100, kA, false},
        {kRefused, 200, kB, true}}},
  };
  const HandOverGate::Clock::time_point start;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandOverGate gate;
    for (const auto& step : c.steps) {
      const auto now = start + milliseconds(step.at_ms);
      if (step.kind == kUser) {
        gate.user_navigated(step.uri, now);
      } else {
        SCOPED_TRACE(step.at_ms);
        EXPECT_EQ(gate.admit(step.uri, now), step.handed_over);
      }
    }
  }
}

}  // namespace
}  // namespace panelora::bridge
