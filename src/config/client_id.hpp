#pragma once
// Which Twitch client ID the page uses, and where it comes from.
//
// A packaged program cannot ask its users to rebuild it, so a build that carries
// the placeholder lets the user keep a client ID of their own in the program's
// config file. The environment variable PANELORA_TWITCH_CLIENT_ID overrides both
// the build's and the stored one. A build with a real client ID ignores the stored
// one: it may be left over from an earlier placeholder build, and such a build
// offers no way to change it.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace panelora::config {

inline constexpr std::string_view kClientIdVariable = "PANELORA_TWITCH_CLIENT_ID";

// Twitch client IDs are 30 lowercase letters and digits.
bool is_client_id(std::string_view text);

enum class ClientIdSource { kEnvironment, kSettings, kBuild };
// "environment", "settings" or "build": the names the page sees.
std::string_view source_name(ClientIdSource source);

struct ClientIdChoice {
  std::string client_id;
  ClientIdSource source;
};

// The user's own client ID in the program's config file.
class ClientIdStore {
 public:
  virtual ~ClientIdStore() = default;
  // nullopt when none is stored.
  virtual Result<std::optional<std::string>> load() = 0;
  virtual Result<void> save(const std::string& client_id) = 0;
};

class ClientIdSettings {
 public:
  // `environment` is the variable's value, if it is set. An invalid value is
  // ignored with one warning; its text is never logged.
  ClientIdSettings(std::string_view build_id, std::string_view placeholder_id,
                   std::optional<std::string> environment, ClientIdStore& store);

  bool build_is_placeholder() const { return build_id_ == placeholder_id_; }

  // The client ID in effect now. Reads the config file on every call, so a value
  // stored by `change` is seen at once.
  ClientIdChoice current();

  // Stores the user's own client ID and answers the one in effect afterwards
  // (still the environment's, when that is set).
  Result<ClientIdChoice> change(std::string_view client_id);

 private:
  std::string build_id_;
  std::string placeholder_id_;
  std::optional<std::string> environment_;
  ClientIdStore& store_;
  bool warned_about_stored_ = false;
};

}  // namespace panelora::config
