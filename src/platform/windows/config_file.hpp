#pragma once
// The program's config file on Windows, %APPDATA%\panelora\panelora.conf, in the same
// key-file format as on Linux ("[twitch]" then "client_id=..."), so a file copied
// between the systems means the same. It holds settings that are not secrets.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/client_id.hpp"

namespace panelora::platform {

// A settings file is a few lines; anything far larger is not ours and is not read.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{64} * 1024;

// The value of `key` in `group` of a key file's text; the last one wins, as in
// GLib. Lines are split at "\n" (a "\r" before it is dropped), "#" starts a
// comment line, and spaces around the key and the value do not count.
std::optional<std::string> key_file_value(std::string_view text, std::string_view group,
                                          std::string_view key);

// The text with `key` in `group` set to `value`: the existing line replaced, or a
// line added at the end of the group, or the group added at the end. Every other
// line stays as it was.
std::string with_key_file_value(std::string_view text, std::string_view group, std::string_view key,
                                std::string_view value);

// The user's own client ID: key `client_id` of group `twitch`.
class KeyFileClientIdStore final : public config::ClientIdStore {
 public:
  explicit KeyFileClientIdStore(std::filesystem::path file) : file_(std::move(file)) {}

  Result<std::optional<std::string>> load() override;
  Result<void> save(const std::string& client_id) override;

 private:
  std::filesystem::path file_;
};

}  // namespace panelora::platform
