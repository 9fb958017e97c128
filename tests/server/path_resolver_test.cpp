#include "server/path_resolver.hpp"

#include <gtest/gtest.h>

#include "fixture_bundle.hpp"
#include "server/asset_bundle.hpp"
#include "server/content_type.hpp"

namespace panelora::server {
namespace {

struct Case {
  const char* target;
  const char* key;   // asset that answers
  const char* type;  // Content-Type served
};

TEST(PathResolver, MapsTargetsToAssetsAndContentTypes) {
  const auto fixture = testing::page_like_bundle();
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"/assets/index-Abc123.js?v=3#top", "/assets/index-Abc123.js", "text/javascript"},
      // Characters a browser sends unencoded in a query still leave the path alone.
      {"/assets/index-Abc123.js?v={1}|^`", "/assets/index-Abc123.js", "text/javascript"},
      {"/assets/index-Abc123.js?a\\b", "/assets/index-Abc123.js", "text/javascript"},
      {"/assets/index-Abc123.js?t=%7B%7D", "/assets/index-Abc123.js", "text/javascript"},
      {"/assets/index-Fed321.css", "/assets/index-Fed321.css", "text/css"},
      {"/panelora.svg", "/panelora.svg", "image/svg+xml"},
      {"/unused.svg", "/unused.svg", "image/svg+xml"},
      // Deep links get the entry page with 200, typed by sniffing the HTML.
      {"/channel/somebody/chat", "/index.html", "text/html"},
      {"/missing.js", "/index.html", "text/html"},
      // Percent-encoded letters are decoded before the lookup.
      {"/%69ndex.%68tml", "/index.html", "text/html"},
      {"/assets/index%2DAbc123.js", "/assets/index-Abc123.js", "text/javascript"},
      // ".html" and "/index.html" fallbacks.
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      // Absolute-form targets use their path.
      {"http://localhost:1420/assets/index-Fed321.css", "/assets/index-Fed321.css", "text/css"},
      {"http://localhost:1420", "/index.html", "text/html"},
      // Doubled slashes still name the asset.
      {"//panelora.svg", "/panelora.svg", "image/svg+xml"},
      // Not a valid URI (a space, a broken escape): the whole text is the path.
      {"/a b", "/index.html", "text/html"},
      {"/%zz", "/index.html", "text/html"},
      // Escapes that decode to invalid UTF-8 become replacement characters.
      {"/%FF%FE", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto resolved = resolve_asset(fixture.bundle(), c.target);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->entry->key, c.key);
    auto body = decompress(*resolved->entry);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(content_type_for(resolved->path, body.value()), c.type);
  }
}

TEST(PathResolver, FindsNothingWithoutAnEntryPage) {
  const testing::FixtureBundle fixture(testing::Files{{"/app.js", "x"}});
  EXPECT_FALSE(resolve_asset(fixture.bundle(), "/").has_value());
  EXPECT_FALSE(resolve_asset(fixture.bundle(), "/other.js").has_value());
  EXPECT_TRUE(resolve_asset(fixture.bundle(), "/app.js").has_value());
}

TEST(PathResolver, PercentDecodingIsLossyUtf8) {
  EXPECT_EQ(percent_decode("/caf%C3%A9"), "/caf\xC3\xA9");
  EXPECT_EQ(percent_decode("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%4"), "/%4");
  EXPECT_EQ(percent_decode("/%2F"), "//");
}

TEST(PathResolver, TargetPathDropsQueryAndFragment) {
  EXPECT_EQ(target_path("/a?b#c"), "/a");
  EXPECT_EQ(target_path("/a#c?d"), "/a");
  EXPECT_EQ(target_path("?q"), "/");
  EXPECT_EQ(target_path("https://host:1/x/y?z"), "/x/y");
  EXPECT_EQ(target_path("/a b?c"), "/a b?c");  // not a URI: used whole
  // Split at the first "?", whatever the query holds that browsers send as it is.
  EXPECT_EQ(target_path("/a?{x}|^`\\y"), "/a");
  EXPECT_EQ(target_path("/a?b?c#d"), "/a");
  EXPECT_EQ(target_path("http://localhost:1420?x={1}"), "/");
  // Those characters belong to a query only: in the path, or beside a space in
  // the query, the target is not a URI.
  EXPECT_EQ(target_path("/a{b}?c"), "/a{b}?c");
  EXPECT_EQ(target_path("/a?b c|"), "/a?b c|");
}

}  // namespace
}  // namespace panelora::server
