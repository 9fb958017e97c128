#pragma once
// The program's config file, $XDG_CONFIG_HOME/panelora/panelora.conf, a GLib key
// file. It holds settings that are not secrets; the tokens never come here.
#include <filesystem>

#include "config/client_id.hpp"

namespace panelora::platform {

// $XDG_CONFIG_HOME/panelora/panelora.conf (~/.config when the variable is unset).
std::filesystem::path user_config_file();

// The user's own client ID: key `client_id` of group `twitch`. Saving keeps
// everything else in the file as it was.
class KeyFileClientIdStore final : public config::ClientIdStore {
 public:
  explicit KeyFileClientIdStore(std::filesystem::path file) : file_(std::move(file)) {}

  Result<std::optional<std::string>> load() override;
  Result<void> save(const std::string& client_id) override;

 private:
  std::filesystem::path file_;
};

}  // namespace panelora::platform
