#include "cli/channel_args.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace panelora::cli {
namespace {

// Twitch logins are letters, digits and underscores, at most 25 of them.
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

}  // namespace panelora::cli
