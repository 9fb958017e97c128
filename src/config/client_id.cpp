#include "config/client_id.hpp"

#include <algorithm>

#include "util/log.hpp"

namespace panelora::config {

namespace {
constexpr std::size_t kClientIdLength = 30;
}  // namespace

bool is_client_id(std::string_view text) {
  return text.size() == kClientIdLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

std::string_view source_name(ClientIdSource source) {
  switch (source) {
    case ClientIdSource::kEnvironment:
      return "environment";
    case ClientIdSource::kSettings:
      return "settings";
    case ClientIdSource::kBuild:
      return "build";
  }
  return "build";
}

ClientIdSettings::ClientIdSettings(std::string_view build_id, std::string_view placeholder_id,
                                   std::optional<std::string> environment, ClientIdStore& store)
    : build_id_(build_id), placeholder_id_(placeholder_id), store_(store) {
  if (environment && !environment->empty()) {
    if (is_client_id(*environment)) {
      environment_ = std::move(environment);
    } else {
      log::warning(std::string(kClientIdVariable) +
                   " is not a Twitch client ID (30 lowercase letters and digits); ignoring it");
    }
  }
}

ClientIdChoice ClientIdSettings::current() {
  if (environment_) return {*environment_, ClientIdSource::kEnvironment};
  if (!build_is_placeholder()) return {build_id_, ClientIdSource::kBuild};
  auto stored = store_.load();
  if (!stored) {
    if (!warned_about_stored_) log::warning("Cannot read the stored client ID: " + stored.error());
    warned_about_stored_ = true;
  } else if (stored.value()) {
    if (is_client_id(*stored.value())) return {*stored.value(), ClientIdSource::kSettings};
    if (!warned_about_stored_) {
      log::warning("The stored client ID is not 30 lowercase letters and digits; ignoring it");
    }
    warned_about_stored_ = true;
  }
  return {build_id_, ClientIdSource::kBuild};
}

Result<ClientIdChoice> ClientIdSettings::change(std::string_view client_id) {
  if (!build_is_placeholder()) {
    return Error{"This build of Panelora has its own Twitch client ID"};
  }
  if (!is_client_id(client_id)) {
    return Error{"A Twitch client ID is 30 lowercase letters and digits"};
  }
  if (client_id == placeholder_id_) {
    return Error{"That is this build's placeholder, not a client ID registered with Twitch"};
  }
  auto saved = store_.save(std::string(client_id));
  if (!saved) return Error{"Could not save the client ID: " + saved.error()};
  warned_about_stored_ = false;
  return current();
}

}  // namespace panelora::config
