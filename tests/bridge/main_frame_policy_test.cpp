#include <gtest/gtest.h>

#include "bridge/main_frame_policy.hpp"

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
      {"mailto:a@b.c", false, MainFrameVerdict::kRefuseAndOpen},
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

}  // namespace
}  // namespace panelora::bridge
