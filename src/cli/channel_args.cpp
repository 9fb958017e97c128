#include "cli/channel_args.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace panelora::cli {
namespace {

// Twitch logins are letters, digits and underscores, at most 25 of them, kept in
// lowercase: the page holds every login from outside to the same rule
// (ui/lib/twitchLogin.ts), so none is taken here and refused there.
constexpr std::size_t kMaxLoginLength = 25;

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

std::optional<std::string> login(std::string_view text) {
  if (text.empty() || text.size() > kMaxLoginLength) return std::nullopt;
  const bool valid =
      std::ranges::all_of(text, [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
  if (!valid) return std::nullopt;
  return lower(text);
}

}  // namespace

std::optional<std::string> channel_login(std::string_view arg) {
  if (arg.find('/') == std::string_view::npos) return login(arg);
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (starts_with_nocase(arg, scheme)) {
      arg.remove_prefix(scheme.size());
      break;
    }
  }
  const auto slash = arg.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = lower(arg.substr(0, slash));
  constexpr std::array<std::string_view, 3> kHosts = {"twitch.tv", "www.twitch.tv", "m.twitch.tv"};
  if (std::ranges::find(kHosts, host) == kHosts.end()) return std::nullopt;
  std::string_view path = arg.substr(slash + 1);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  return login(path);
}

namespace {

constexpr std::size_t kMaxWallText = 512;
constexpr std::size_t kMaxWallChannels = 9;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

}  // namespace

std::optional<std::string> shared_wall(std::string_view arg) {
  if (arg.size() > kMaxWallText || !arg.starts_with(kWallTextPrefix)) return std::nullopt;
  std::map<std::string_view, std::string_view> fields;
  for (const auto pair : split(arg.substr(kWallTextPrefix.size()), '&')) {
    const auto equals = pair.find('=');
    const auto key = pair.substr(0, equals);
    const auto value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (!fields.emplace(key, value).second) return std::nullopt;
  }
  const auto list = [&fields](std::string_view key) {
    std::vector<std::string> logins;
    const auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return std::optional(logins);
    for (const auto part : split(it->second, ',')) {
      auto valid = login(part);
      if (!valid) return std::optional<std::vector<std::string>>();
      logins.push_back(std::move(*valid));
    }
    return std::optional(logins);
  };
  const auto channels = list("channels");
  if (!channels || channels->empty() || channels->size() > kMaxWallChannels) return std::nullopt;
  const std::set<std::string> distinct(channels->begin(), channels->end());
  if (distinct.size() != channels->size()) return std::nullopt;
  const auto arrangement_field = fields.find("arrangement");
  const std::string_view arrangement =
      arrangement_field == fields.end() ? std::string_view("grid") : arrangement_field->second;
  if (arrangement != "grid" && arrangement != "focus") return std::nullopt;
  // An audible channel that is not on the wall is left out, as the page does.
  std::vector<std::string> audible;
  if (const auto it = fields.find("audible"); it != fields.end() && !it->second.empty()) {
    for (const auto part : split(it->second, ',')) {
      const std::string name = lower(part);
      if (distinct.contains(name) && std::ranges::find(audible, name) == audible.end()) {
        audible.push_back(name);
      }
    }
  }
  std::string text = std::string(kWallTextPrefix) + "channels=" + joined(*channels) +
                     "&arrangement=" + std::string(arrangement);
  if (!audible.empty()) text += "&audible=" + joined(audible);
  return text;
}

std::optional<std::string> launch_item(std::string_view arg) {
  if (arg.starts_with(kWallTextPrefix)) return shared_wall(arg);
  return channel_login(arg);
}

}  // namespace panelora::cli
