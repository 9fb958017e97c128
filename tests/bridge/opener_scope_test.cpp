#include "bridge/opener_scope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      {"https://?q=1", false},
      {"https://#top", false},
      // A space is query text, which the browser encodes; before the query it
      // would end the address.
      {"https://example.com/search?q=two words", true},
      {"https://example.com/?q=a b#part two", true},
      {"https://example.com/a b", false},
      {"https://exa mple.com/?q=x", false},
      {"mailto:someone@example.com?subject=Hello there", true},
      {"tel:+44 20 7946 0000", true},
      // Control characters never, wherever they stand.
      {"https://example.com/\n--flag", false},
      {"https://example.com/?q=a\tb", false},
      {"https://example.com/?q=\x7f", false},
      {"mailto:a@example.com\r\nBcc: b@example.com", false},
      {"tel:+44\x01", false},
      {" https://example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener_allows(c.url), c.allowed);
  }
}

TEST(OpenerScope, MailtoKeepsOnlyToCcBccSubjectAndBody) {
  const struct {
    const char* url;
    const char* sent;
  } cases[] = {
      {"mailto:x@y.z", "mailto:x@y.z"},
      {"mailto:x@y.z?subject=Hello%20there&body=Hi", "mailto:x@y.z?subject=Hello%20there&body=Hi"},
      // A link in a player's ad must not attach the user's files to a mail.
      {"mailto:x@y.z?attach=~/.ssh/id_rsa", "mailto:x@y.z"},
      {"mailto:x@y.z?subject=Hi&attach=/etc/passwd&body=B", "mailto:x@y.z?subject=Hi&body=B"},
      {"mailto:x@y.z?attachment=file:///home/u/a.pdf&cc=c@y.z", "mailto:x@y.z?cc=c@y.z"},
      // Names as a mail client reads them: any letter case, percent-escapes decoded.
      {"mailto:x@y.z?ATTACH=a&Subject=S&%61ttach=b&%53ubject=T",
       "mailto:x@y.z?Subject=S&%53ubject=T"},
      // A broken escape in a name means different things to different clients: dropped.
      {"mailto:x@y.z?attach%=a&body=ok&%zzbody=x&body%4=y", "mailto:x@y.z?body=ok"},
      {"mailto:?to=a@y.z&bcc=b@y.z&in-reply-to=%3Cid%3E", "mailto:?to=a@y.z&bcc=b@y.z"},
      {"MAILTO:x@y.z?x-header=1", "MAILTO:x@y.z"},
      {"mailto:x@y.z?", "mailto:x@y.z"},
      {"mailto:x@y.z?&&body=b&", "mailto:x@y.z?body=b"},
      {"mailto:x@y.z?body=a#attach=b", "mailto:x@y.z?body=a"},
      // Repeated fields stay (several Cc lines are ordinary); a field without "=" too.
      {"mailto:x@y.z?cc=a@y.z&cc=b@y.z&body", "mailto:x@y.z?cc=a@y.z&cc=b@y.z&body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(mailto_with_safe_fields(c.url), c.sent);
    EXPECT_EQ(opener_url(c.url, OpenerSource::kAppPage), std::optional<std::string>(c.sent));
  }
}

TEST(OpenerScope, FramesHandOverWebAddressesOnly) {
  const struct {
    const char* url;
    std::optional<std::string> from_page;
    std::optional<std::string> from_frame;
  } cases[] = {
      {"https://example.com/a", "https://example.com/a", "https://example.com/a"},
      {"HTTP://example.com", "HTTP://example.com", "HTTP://example.com"},
      {"mailto:x@y.z?attach=/etc/passwd", "mailto:x@y.z", std::nullopt},
      {"tel:+441234", "tel:+441234", std::nullopt},
      {"file:///etc/passwd", std::nullopt, std::nullopt},
      {"https://example.com/\x01", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener_url(c.url, OpenerSource::kAppPage), c.from_page);
    EXPECT_EQ(opener_url(c.url, OpenerSource::kFrame), c.from_frame);
  }
}

class CountingOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> opened;
};

// Times in milliseconds, and whether each hand-over got through.
TEST(RateLimitedOpener, ABurstThenOneEveryTwoSeconds) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    std::vector<std::pair<int, bool>> steps;
  } cases[] = {
      {"three at once, the fourth refused", {{0, true}, {10, true}, {20, true}, {30, false}}},
      {"one more once two seconds have passed",
       {{0, true}, {0, true}, {0, true}, {1999, false}, {2000, true}, {2001, false}}},
      {"a user's pace is never refused",
       {{0, true}, {2500, true}, {5000, true}, {7500, true}, {10000, true}}},
      {"a long pause refills the burst, no more",
       {{0, true},
        {0, true},
        {0, true},
        {60000, true},
        {60000, true},
        {60000, true},
        {60000, false}}},
      {"refused tries do not spend the budget",
       {{0, true}, {0, true}, {0, true}, {500, false}, {1000, false}, {2000, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingOpener inner;
    RateLimitedOpener::Clock::time_point now{};
    RateLimitedOpener limited(inner, [&now] { return now; });
    const auto start = now;
    size_t expected_opened = 0;
    for (const auto& [at, goes] : c.steps) {
      now = start + milliseconds(at);
      const auto result = limited.open("https://example.com/" + std::to_string(at));
      EXPECT_EQ(result.ok(), goes) << "at " << at << " ms";
      if (goes) ++expected_opened;
    }
    EXPECT_EQ(inner.opened.size(), expected_opened);
  }
}

}  // namespace
}  // namespace panelora::bridge
