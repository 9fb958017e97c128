#pragma once
// Channels named from outside the program: on its command line, or handed to the
// running instance by a second start. Both come from outside, so both pass here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace panelora::cli {

// More than a wall holds, so the page can say what did not fit; few enough that a
// runaway script cannot queue without end.
inline constexpr std::size_t kMaxChannelArgs = 100;

// The login of a channel given as its name ("Some_Name") or a twitch.tv address of
// its page ("twitch.tv/some_name", "https://www.twitch.tv/some_name/?ref=x"),
// lowercased; nullopt for anything else (another host, another page, a name with
// characters no login has).
std::optional<std::string> channel_login(std::string_view arg);

}  // namespace panelora::cli
