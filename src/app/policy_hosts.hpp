#pragma once

// The hosts the pages' content policies admit, from the build's settings: one list
// for the Linux and the Windows program, so that a service added for one is admitted
// by the other too.

#include <string>

#include "panelora/build_settings.hpp"
#include "server/content_policy.hpp"

namespace panelora::app {

inline server::PolicyHosts policy_hosts() {
  return server::PolicyHosts{
      .app_origin = std::string(settings::kUiOrigin),
      .player_host_origin = std::string(settings::kPlayerHostOrigin),
      .helix = std::string(settings::kHelixUrl),
      .oauth = std::string(settings::kOauthUrl),
      .eventsub = std::string(settings::kEventSubUrl),
      .player = std::string(settings::kPlayerUrl),
      .cdn = std::string(settings::kCdnUrl),
      .seventv = std::string(settings::kSevenTvUrl),
      .seventv_cdn = std::string(settings::kSevenTvCdnUrl),
      .bttv = std::string(settings::kBttvUrl),
      .bttv_cdn = std::string(settings::kBttvCdnUrl),
      .ffz = std::string(settings::kFfzUrl),
      .ffz_cdn = std::string(settings::kFfzCdnUrl),
      .seventv_events = std::string(settings::kSevenTvEventsUrl),
      .recent_messages = std::string(settings::kRecentMessagesUrl),
  };
}

}  // namespace panelora::app
