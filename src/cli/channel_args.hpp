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

// A shared wall's text ("panelora:wall?channels=a,b&arrangement=focus&audible=b"),
// rewritten in its one canonical form: one to nine distinct logins, lowercased, the
// arrangement grid or focus, the audible channels among them; fields of later
// versions are dropped. nullopt when it is not a wall this version can open.
inline constexpr std::string_view kWallTextPrefix = "panelora:wall?";
std::optional<std::string> shared_wall(std::string_view arg);

// What may wait for the page: a channel's login or a shared wall's canonical text.
std::optional<std::string> launch_item(std::string_view arg);

}  // namespace panelora::cli
