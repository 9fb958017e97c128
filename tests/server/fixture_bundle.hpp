#pragma once
// A small asset bundle built in the test, shaped like the page build's output.
#include <brotli/encode.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "server/asset_bundle.hpp"

namespace panelora::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

class FixtureBundle {
 public:
  explicit FixtureBundle(Files files) {
    for (auto& [key, content] : files) {
      keys_.push_back(key);
      packed_.push_back(compress(content));
      entries_.push_back(
          {keys_.back(),
           {reinterpret_cast<const unsigned char*>(packed_.back().data()), packed_.back().size()},
           content.size()});
    }
    bundle_ = std::make_unique<server::AssetBundle>(entries_);
  }
  const server::AssetBundle& bundle() const { return *bundle_; }

 private:
  // Fast settings: the fixture is rebuilt by every test, and only correctness of
  // the round trip matters here.
  static std::string compress(const std::string& input) {
    size_t size = BrotliEncoderMaxCompressedSize(input.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                          reinterpret_cast<const uint8_t*>(input.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }

  std::deque<std::string> keys_;
  std::deque<std::string> packed_;
  std::vector<server::BundleEntry> entries_;
  std::unique_ptr<server::AssetBundle> bundle_;
};

inline const std::string kEntryPage =
    "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
    "    <title>Panelora</title>\n  </head>\n  <body>\n    <div id=\"root\"></div>\n"
    "  </body>\n</html>\n";
inline const std::string kMainScript = "const answer = 42;\nexport { answer };\n";
inline const std::string kStyleSheet = "body { margin: 0 }\n";
inline const std::string kIcon = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

inline FixtureBundle page_like_bundle() {
  return FixtureBundle(Files{
      {"/index.html", kEntryPage},
      {"/assets/index-Abc123.js", kMainScript},
      {"/assets/openUrl-Def456.js", "export async function openUrl() {}\n"},
      {"/assets/index-Fed321.css", kStyleSheet},
      {"/panelora.svg", kIcon},
      {"/unused.svg", kIcon},
      {"/about.html", "<!DOCTYPE html><html><body>about</body></html>"},
      {"/docs/index.html", "<html><body>docs</body></html>"},
  });
}

}  // namespace panelora::testing
