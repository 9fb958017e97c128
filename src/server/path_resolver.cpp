#include "server/path_resolver.hpp"

#include <cctype>
#include <vector>

#include "util/utf8.hpp"

namespace panelora::server {
namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Characters allowed in a URI reference (RFC 3986: unreserved, reserved, '%').
constexpr std::string_view kUriPunctuation = "-._~:/?#[]@!$&'()*+,;=%";
// In a query, web engines also send these unencoded (the URL standard's query
// encode set leaves them alone), so a query holding them is still a query.
constexpr std::string_view kQueryPunctuation = "-._~:/?#[]@!$&'()*+,;=%{}|^`\\";

bool is_valid_uri(std::string_view text, std::string_view punctuation) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        punctuation.find(c) == std::string_view::npos) {
      return false;
    }
    if (text[i] == '%' && (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) {
      return false;
    }
  }
  return true;
}

// Joins the parts of a relative path into the bundle's key form: a leading "/",
// single "/" between parts, "." parts dropped.
std::string key_form(std::string_view relative) {
  std::string key;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const auto part = relative.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace

std::string target_path(std::string_view target) {
  const size_t query = target.find('?');
  std::string_view rest = target.substr(0, query);
  if (target.empty() || !is_valid_uri(rest, kUriPunctuation) ||
      (query != std::string_view::npos && !is_valid_uri(target.substr(query), kQueryPunctuation))) {
    return std::string(target);
  }
  const size_t scheme_end = rest.find(':');
  const size_t first_slash = rest.find('/');
  if (scheme_end != std::string_view::npos && scheme_end > 0 &&
      (first_slash == std::string_view::npos || scheme_end < first_slash) &&
      std::isalpha(static_cast<unsigned char>(rest[0]))) {
    // Absolute form: scheme ":" ["//" authority] path.
    rest = rest.substr(scheme_end + 1);
    if (rest.starts_with("//")) {
      const size_t path_start = rest.find_first_of("/?#", 2);
      rest = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
    }
  }
  std::string path(rest.substr(0, rest.find('#')));
  return path.empty() ? "/" : path;
}

std::string percent_decode(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // A '%' without two hex digits after it stays as it is.
    if (path[i] == '%' && i + 2 < path.size() && is_hex(path[i + 1]) && is_hex(path[i + 2])) {
      bytes += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      bytes += path[i];
    }
  }
  return utf8_lossy(bytes);
}

std::optional<ResolvedAsset> resolve_asset(const AssetBundle& bundle, std::string_view target) {
  std::string raw = target_path(target);
  if (!raw.empty() && raw.back() == '/') raw.pop_back();
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    if (const auto* entry = bundle.find(key_form(candidate))) return ResolvedAsset{entry, path};
  }
  return std::nullopt;
}

}  // namespace panelora::server
