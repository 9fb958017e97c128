#include "server/content_type.hpp"

#include <array>
#include <cctype>

namespace panelora::server {
namespace {

// A hand-written table of signatures rather than a general sniffer: general
// sniffers guess CSS and JavaScript as C source, and the bundle only ever needs
// these few formats recognised; everything else is decided by its extension.
struct Signature {
  std::string_view prefix;
  size_t offset;
  std::string_view type;
};

constexpr std::array kSignatures{
    Signature{"\x89PNG\r\n\x1a\n", 0, "image/png"},
    Signature{"GIF87a", 0, "image/gif"},
    Signature{"GIF89a", 0, "image/gif"},
    Signature{"\xFF\xD8\xFF", 0, "image/jpeg"},
    Signature{std::string_view("\x00\x00\x01\x00", 4), 0, "image/vnd.microsoft.icon"},
    Signature{"%PDF-", 0, "application/pdf"},
    Signature{"wOFF", 0, "font/woff"},
    Signature{"wOF2", 0, "font/woff2"},
    Signature{"WEBP", 8, "image/webp"},  // after "RIFF" and a 4-byte size
};

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool is_tag_end(char c) { return c == ' ' || c == '>' || c == '\t' || c == '\n' || c == '\r'; }

// An HTML document starts, after an optional byte-order mark and white space,
// with its doctype or its html element.
bool looks_like_html(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front()))) {
    body.remove_prefix(1);
  }
  for (std::string_view tag : {std::string_view("<!doctype html"), std::string_view("<html")}) {
    if (starts_with_ci(body, tag) && body.size() > tag.size() && is_tag_end(body[tag.size()])) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::string_view body) {
  for (const auto& signature : kSignatures) {
    if (body.size() >= signature.offset + signature.prefix.size() &&
        body.substr(signature.offset, signature.prefix.size()) == signature.prefix) {
      if (signature.offset == 8 && !body.starts_with("RIFF")) continue;
      return signature.type;
    }
  }
  if (looks_like_html(body)) return "text/html";
  return std::nullopt;
}

std::string_view extension_content_type(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view extension = path.substr(dot + 1);
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array kTable{
      Entry{"css", "text/css"},
      Entry{"less", "text/css"},
      Entry{"sass", "text/css"},
      Entry{"styl", "text/css"},
      Entry{"csv", "text/csv"},
      Entry{"html", "text/html"},
      Entry{"ico", "image/vnd.microsoft.icon"},
      Entry{"js", "text/javascript"},
      Entry{"mjs", "text/javascript"},
      Entry{"json", "application/json"},
      Entry{"jsonld", "application/ld+json"},
      Entry{"mp4", "video/mp4"},
      Entry{"bin", "application/octet-stream"},
      Entry{"rtf", "application/rtf"},
      Entry{"svg", "image/svg+xml"},
      Entry{"txt", "text/plain"},
  };
  for (const auto& entry : kTable) {
    if (entry.extension == extension) return entry.type;
  }
  return "text/html";
}

std::string_view content_type_for(std::string_view path, std::string_view body) {
  // SVG is XML text and could open like an HTML document; its extension decides.
  if (!path.ends_with(".svg")) {
    if (const auto sniffed = sniff_content_type(body); sniffed && *sniffed != "text/plain") {
      return *sniffed;
    }
  }
  return extension_content_type(path);
}

}  // namespace panelora::server
