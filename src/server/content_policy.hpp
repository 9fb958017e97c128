#pragma once
// The Content-Security-Policy of each document the UI server sends: the app page,
// which holds the command bridge and so may run only its own scripts, and the player
// host, which runs Twitch's embed script and may be framed by the app page alone.
#include <string>
#include <string_view>
#include <vector>

namespace panelora::server {

// The hosts a build talks to, as the build settings name them (whole URLs; only
// their origins are used).
struct PolicyHosts {
  std::string app_origin;          // http://localhost:1420
  std::string player_host_origin;  // http://localhost:1421
  std::string helix;
  std::string oauth;
  std::string eventsub;
  std::string player;  // Twitch's player host: the embed script and the player's frame
  std::string cdn;     // Twitch's image CDN
  std::string seventv;
  std::string seventv_cdn;
  std::string bttv;
  std::string bttv_cdn;
  std::string ffz;
  std::string ffz_cdn;
  std::string seventv_events;
  std::string recent_messages;
};

// "scheme://host[:port]" of an http(s) or ws(s) URL, lower-cased; empty when the URL is
// none, or holds anything that could end a source in a policy (a space, ';', ',', a quote).
std::string policy_origin(std::string_view url);

// The app page: its own scripts and styles only; connections to the services the
// build names; images from their CDNs; frames from the player host only; framed by
// nobody; no plugins, no <base>, no form submissions.
std::string app_page_policy(const PolicyHosts& hosts);

// The player host: its own script and Twitch's embed script; frames from Twitch's
// player host; framed only by the app page; no connections, images or plugins.
std::string player_host_policy(const PolicyHosts& hosts);

}  // namespace panelora::server
