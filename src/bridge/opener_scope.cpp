#include "bridge/opener_scope.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace panelora::bridge {

bool opener_allows(std::string_view url) {
  // Control characters have no place in a URL; a system handler might split or
  // reinterpret one that holds them.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const std::string_view rest = url.substr(colon + 1);
  // "mailto:" and "tel:" admit any text after the scheme, spaces included (a mail
  // subject, a phone number written in groups).
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") {
    // An http(s) URL names a host: "//" and at least one character of authority.
    if (rest.size() <= 2 || !rest.starts_with("//") || rest.find_first_of("/?#", 2) == 2) {
      return false;
    }
    // A space is text in a query (a search for two words), which the browser
    // encodes; before the query it would end the address.
    return rest.substr(0, rest.find('?')).find(' ') == std::string_view::npos;
  }
  return false;
}

namespace {

std::string lower_scheme(std::string_view url) {
  std::string scheme(url.substr(0, url.find(':')));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A header field's name as a mail client reads it: percent-decoded, lower-cased;
// nullopt for a broken escape, which no client agrees on.
std::optional<std::string> field_name(std::string_view raw) {
  std::string name;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size()) return std::nullopt;
      const int high = hex_value(raw[i + 1]);
      const int low = hex_value(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

constexpr std::array<std::string_view, 5> kSafeMailFields = {"to", "cc", "bcc", "subject", "body"};

}  // namespace

std::string mailto_with_safe_fields(std::string_view url) {
  const auto without_fragment = url.substr(0, url.find('#'));
  const auto question = without_fragment.find('?');
  std::string out(without_fragment.substr(0, question));
  if (question == std::string_view::npos) return out;
  std::string_view query = without_fragment.substr(question + 1);
  std::vector<std::string_view> kept;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto name = field_name(pair.substr(0, pair.find('=')));
    if (!name) continue;
    for (const auto safe : kSafeMailFields) {
      if (*name == safe) {
        kept.push_back(pair);
        break;
      }
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += kept[i];
  }
  return out;
}

std::optional<std::string> opener_url(std::string_view url, OpenerSource source) {
  if (!opener_allows(url)) return std::nullopt;
  const std::string scheme = lower_scheme(url);
  if (scheme == "http" || scheme == "https") return std::string(url);
  if (source != OpenerSource::kAppPage) return std::nullopt;
  if (scheme == "mailto") return mailto_with_safe_fields(url);
  return std::string(url);  // tel:
}

RateLimitedOpener::RateLimitedOpener(UrlOpener& inner, std::function<Clock::time_point()> now)
    : inner_(inner), now_(std::move(now)), credit_(kBurst * kRefill) {}

Result<void> RateLimitedOpener::open(const std::string& url) {
  const auto now = now_();
  if (last_) credit_ = std::min<Clock::duration>(kBurst * kRefill, credit_ + (now - *last_));
  last_ = now;
  if (credit_ < kRefill) return Error{"Too many addresses opened at once; try again in a moment"};
  credit_ -= kRefill;
  return inner_.open(url);
}

}  // namespace panelora::bridge
