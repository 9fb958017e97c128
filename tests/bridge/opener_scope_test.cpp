#include "bridge/opener_scope.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace panelora::bridge
