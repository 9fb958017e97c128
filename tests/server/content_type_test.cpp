#include "server/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace panelora::server {
namespace {

using std::string_literals::operator""s;

struct Case {
  std::string path;
  std::string body;
  std::string type;
};

TEST(ContentType, SignatureFirstThenExtension) {
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
  const Case cases[] = {
      // Signatures win over the extension (and over a missing one).
      {"logo.png", png, "image/png"},
      {"logo", png, "image/png"},
      {"photo.bin", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"anim.txt", "GIF89a...", "image/gif"},
      {"anim.gif", "GIF87a...", "image/gif"},
      {"pic", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"favicon.ico", "\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
      {"doc", "%PDF-1.7", "application/pdf"},
      {"font.woff", "wOFF\0\1"s, "font/woff"},
      {"font.woff2", "wOF2\0\1"s, "font/woff2"},
      {"page.js", "<!DOCTYPE html><html>", "text/html"},
      {"page", "\xEF\xBB\xBF  \n<html lang=\"en\">"s, "text/html"},
      // SVG is never sniffed, even when its text looks like HTML.
      {"icon.svg", "<html><body></body></html>", "image/svg+xml"},
      // The extension table.
      {"a.css", "body{}", "text/css"},
      {"a.less", "@x: 1;", "text/css"},
      {"a.sass", "a", "text/css"},
      {"a.styl", "a", "text/css"},
      {"a.csv", "a,b", "text/csv"},
      {"a.html", "plain words", "text/html"},
      {"a.ico", "not an icon", "image/vnd.microsoft.icon"},
      {"a.js", "export const x = 1;", "text/javascript"},
      {"a.mjs", "export {}", "text/javascript"},
      {"a.json", "{}", "application/json"},
      {"a.jsonld", "{}", "application/ld+json"},
      {"a.mp4", "....", "video/mp4"},
      {"a.bin", "....", "application/octet-stream"},
      {"a.rtf", "{\\rtf1}", "application/rtf"},
      {"a.txt", "hello", "text/plain"},
      // Unknown extensions and names without one are served as HTML.
      {"a.wasm", "\0asm"s, "text/html"},
      {"README", "text", "text/html"},
      {"dir.d/file", "text", "text/html"},
      // Near misses of a signature fall through to the extension.
      {"x.css", "<htmlx>", "text/css"},
      {"x.css", "RIFF\x10\0\0\0WEBX"s, "text/css"},
      {"x.css", "RIFX\x10\0\0\0WEBP"s, "text/css"},
      {"x.js", "\x89PNG", "text/javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path, c.body), c.type);
  }
}

TEST(ContentType, SnifferRecognisesOnlyItsTable) {
  EXPECT_FALSE(sniff_content_type("body { color: red }").has_value());
  EXPECT_FALSE(sniff_content_type("function main() {}").has_value());
  EXPECT_FALSE(sniff_content_type("").has_value());
  EXPECT_EQ(sniff_content_type("<!doctype HTML>"), "text/html");
}

}  // namespace
}  // namespace panelora::server
