#include "server/content_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace panelora::server {
namespace {

// A policy as directive name -> its sources, so tests name what they check.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream parts(policy);
  std::string part;
  while (std::getline(parts, part, ';')) {
    std::stringstream words(part);
    std::string name;
    words >> name;
    std::vector<std::string> sources;
    for (std::string word; words >> word;) sources.push_back(word);
    EXPECT_FALSE(out.contains(name)) << "directive given twice: " << name;
    out[name] = sources;
  }
  return out;
}

using Sources = std::vector<std::string>;

PolicyHosts twitch_hosts() {
  return {
      .app_origin = "http://localhost:1420",
      .player_host_origin = "http://localhost:1421",
      .helix = "https://api.twitch.tv",
      .oauth = "https://id.twitch.tv",
      .eventsub = "wss://eventsub.wss.twitch.tv",
      .player = "https://player.twitch.tv",
      .cdn = "https://static-cdn.jtvnw.net",
      .seventv = "https://7tv.io",
      .seventv_cdn = "https://cdn.7tv.app",
      .bttv = "https://api.betterttv.net",
      .bttv_cdn = "https://cdn.betterttv.net",
      .ffz = "https://api.frankerfacez.com",
      .ffz_cdn = "https://cdn.frankerfacez.com",
      .seventv_events = "wss://events.7tv.io",
      .recent_messages = "https://recent-messages.robotty.de",
  };
}

TEST(ContentPolicy, TheAppPageRunsOnlyItsOwnScriptsAndTalksOnlyToTheNamedServices) {
  const auto policy = directives(app_page_policy(twitch_hosts()));
  EXPECT_EQ(policy.at("default-src"), Sources{"'none'"});
  EXPECT_EQ(policy.at("script-src"), Sources{"'self'"});
  EXPECT_EQ(policy.at("object-src"), Sources{"'none'"});
  EXPECT_EQ(policy.at("base-uri"), Sources{"'none'"});
  EXPECT_EQ(policy.at("frame-ancestors"), Sources{"'none'"});
  EXPECT_EQ(policy.at("form-action"), Sources{"'none'"});
  EXPECT_EQ(policy.at("frame-src"), Sources{"http://localhost:1421"});
  EXPECT_EQ(
      policy.at("connect-src"),
      (Sources{"https://api.twitch.tv", "https://id.twitch.tv", "wss://eventsub.wss.twitch.tv",
               "https://7tv.io", "https://api.betterttv.net", "https://api.frankerfacez.com",
               "wss://events.7tv.io", "https://recent-messages.robotty.de"}));
  EXPECT_EQ(policy.at("img-src"),
            (Sources{"'self'", "https://static-cdn.jtvnw.net", "https://cdn.7tv.app",
                     "https://cdn.betterttv.net", "https://cdn.frankerfacez.com"}));
  EXPECT_EQ(policy.at("media-src"), Sources{"data:"});
  // Twitch's player host is the player host's business, never the app page's.
  EXPECT_EQ(app_page_policy(twitch_hosts()).find("player.twitch.tv"), std::string::npos);
}

TEST(ContentPolicy, ThePlayerHostRunsTheEmbedAndIsFramedByTheAppOnly) {
  const auto policy = directives(player_host_policy(twitch_hosts()));
  EXPECT_EQ(policy.at("default-src"), Sources{"'none'"});
  EXPECT_EQ(policy.at("script-src"), (Sources{"'self'", "https://player.twitch.tv"}));
  EXPECT_EQ(policy.at("frame-src"), Sources{"https://player.twitch.tv"});
  EXPECT_EQ(policy.at("frame-ancestors"), Sources{"http://localhost:1420"});
  EXPECT_EQ(policy.at("object-src"), Sources{"'none'"});
  EXPECT_EQ(policy.at("base-uri"), Sources{"'none'"});
  EXPECT_FALSE(policy.contains("connect-src"));
  EXPECT_FALSE(policy.contains("img-src"));
}

TEST(ContentPolicy, OneServiceBehindEveryHostIsNamedOnce) {
  // The demo and test builds point every host at the simulator.
  PolicyHosts sim = twitch_hosts();
  for (auto* url : {&sim.helix, &sim.oauth, &sim.player, &sim.cdn, &sim.seventv, &sim.seventv_cdn,
                    &sim.bttv, &sim.bttv_cdn, &sim.ffz, &sim.ffz_cdn, &sim.recent_messages}) {
    *url = "http://127.0.0.1:17420";
  }
  sim.eventsub = "ws://127.0.0.1:17420";
  sim.seventv_events = "ws://127.0.0.1:17420";
  const auto policy = directives(app_page_policy(sim));
  EXPECT_EQ(policy.at("connect-src"), (Sources{"http://127.0.0.1:17420", "ws://127.0.0.1:17420"}));
  EXPECT_EQ(policy.at("img-src"), (Sources{"'self'", "http://127.0.0.1:17420"}));
}

TEST(ContentPolicy, OriginsOfSettings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.twitch.tv", "https://api.twitch.tv"},
      {"https://API.Twitch.tv/helix/", "https://api.twitch.tv"},
      {"wss://eventsub.wss.twitch.tv/ws?x=1", "wss://eventsub.wss.twitch.tv"},
      {"http://127.0.0.1:17420", "http://127.0.0.1:17420"},
      {"http://[::1]:17420/x", "http://[::1]:17420"},
      // Nothing that could end a source, or the policy, gets through.
      {"https://a.example; script-src *", ""},
      {"https://a.example,b.example", ""},
      {"https://a.example'", ""},
      {"https://user@a.example", ""},
      {"javascript://a.example", ""},
      {"a.example", ""},
      {"https://", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) {
    EXPECT_EQ(policy_origin(url), origin) << url;
  }
}

TEST(ContentPolicy, AHostThatIsNoOriginLeavesItsDirectiveClosed) {
  PolicyHosts hosts = twitch_hosts();
  hosts.player = "https://player.example; script-src *";
  const auto policy = directives(player_host_policy(hosts));
  EXPECT_EQ(policy.at("frame-src"), Sources{"'none'"});
  EXPECT_EQ(policy.at("script-src"), Sources{"'self'"});
}

}  // namespace
}  // namespace panelora::server
