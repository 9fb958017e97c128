#include <gtest/gtest.h>

#include "bridge/opener_scope.hpp"

namespace panelora::bridge {
namespace {

TEST(OpenerScope, AdmitsMailtoTelAndHttpUrlsOnly) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.twitch.tv/activate", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/x", true},
      {"mailto:someone@example.com", true},
      {"mailto:", true},
      {"tel:+441234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.com", false},
      {"smb://server/share", false},
      {"https:", false},
      {"https:///path-only", false},
      {"https:example.com", false},
      {"//example.com", false},
      {"example.com", false},
      {"", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--flag", false},
      {" https://example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener_allows(c.url), c.allowed);
  }
}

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
