# Build-time settings: compiled into the shell and handed to the page build.
# The client ID default is a placeholder that only the simulator accepts; a real
# build passes one registered with Twitch (-DPANELORA_TWITCH_CLIENT_ID=...). A build
# that carries the placeholder lets its users enter a client ID of their own.
set(PANELORA_PLACEHOLDER_CLIENT_ID "pnlr0demo0client0id00000000000")
set(PANELORA_TWITCH_CLIENT_ID "${PANELORA_PLACEHOLDER_CLIENT_ID}" CACHE STRING "Twitch client ID (30 lowercase letters and digits)")
set(PANELORA_HELIX_URL "https://api.twitch.tv" CACHE STRING "Helix API host")
set(PANELORA_OAUTH_URL "https://id.twitch.tv" CACHE STRING "OAuth host")
set(PANELORA_EVENTSUB_URL "wss://eventsub.wss.twitch.tv" CACHE STRING "EventSub WebSocket host")
set(PANELORA_PLAYER_URL "https://player.twitch.tv" CACHE STRING "Embed player host")
set(PANELORA_CDN_URL "https://static-cdn.jtvnw.net" CACHE STRING "Image CDN host")
set(PANELORA_SEVENTV_URL "https://7tv.io" CACHE STRING "7TV API host")
set(PANELORA_BTTV_URL "https://api.betterttv.net" CACHE STRING "BetterTTV API host")
set(PANELORA_BTTV_CDN_URL "https://cdn.betterttv.net" CACHE STRING "BetterTTV image host")
set(PANELORA_FFZ_URL "https://api.frankerfacez.com" CACHE STRING "FrankerFaceZ API host")
# 7TV's live emote-set changes (its EventAPI WebSocket), and the recent-messages
# service a chat's history comes from when it opens.
set(PANELORA_SEVENTV_EVENTS_URL "wss://events.7tv.io" CACHE STRING "7TV EventAPI host")
set(PANELORA_RECENT_MESSAGES_URL "https://recent-messages.robotty.de" CACHE STRING "Recent-messages service host")
# 7TV and FrankerFaceZ name their image hosts in their answers; the page's content
# policy admits images from these only.
set(PANELORA_SEVENTV_CDN_URL "https://cdn.7tv.app" CACHE STRING "7TV image host")
set(PANELORA_FFZ_CDN_URL "https://cdn.frankerfacez.com" CACHE STRING "FrankerFaceZ image host")

# Where the project lives on the web: the About dialog's link, the metainfo's URL
# entries and the package's Homepage. Whoever publishes a build sets them.
set(PANELORA_HOMEPAGE_URL "https://ambertide.com/panelora" CACHE STRING "The project's web page")
set(PANELORA_BUGTRACKER_URL "" CACHE STRING "Where users report problems (metainfo); empty for none")
set(PANELORA_SCREENSHOT_URL "${PANELORA_HOMEPAGE_URL}/screenshots/main.png" CACHE STRING
  "Where docs/screenshots/main.png of this repository is published (metainfo)")

if(NOT PANELORA_TWITCH_CLIENT_ID MATCHES "^[a-z0-9]+$")
  message(FATAL_ERROR "PANELORA_TWITCH_CLIENT_ID must be lowercase letters and digits")
endif()
string(LENGTH "${PANELORA_TWITCH_CLIENT_ID}" _panelora_id_length)
if(NOT _panelora_id_length EQUAL 30)
  message(FATAL_ERROR "PANELORA_TWITCH_CLIENT_ID must be 30 characters long")
endif()

foreach(_panelora_url IN ITEMS PANELORA_HELIX_URL PANELORA_OAUTH_URL PANELORA_EVENTSUB_URL
                               PANELORA_PLAYER_URL PANELORA_CDN_URL PANELORA_SEVENTV_URL
                               PANELORA_BTTV_URL PANELORA_BTTV_CDN_URL PANELORA_FFZ_URL
                               PANELORA_SEVENTV_CDN_URL PANELORA_FFZ_CDN_URL
                               PANELORA_SEVENTV_EVENTS_URL PANELORA_RECENT_MESSAGES_URL)
  if(NOT ${_panelora_url} MATCHES "^(https?|wss?)://[^ \"\\\\]+$")
    message(FATAL_ERROR "${_panelora_url} must be an http(s) or ws(s) URL")
  endif()
endforeach()
# These end up in XML and in the page: plain web addresses only.
foreach(_panelora_url IN ITEMS PANELORA_HOMEPAGE_URL PANELORA_SCREENSHOT_URL)
  if(NOT ${_panelora_url} MATCHES "^https?://[^ \"'<>&\\\\]+$")
    message(FATAL_ERROR "${_panelora_url} must be an http(s) URL")
  endif()
endforeach()
if(NOT PANELORA_BUGTRACKER_URL STREQUAL "" AND
   NOT PANELORA_BUGTRACKER_URL MATCHES "^https?://[^ \"'<>&\\\\]+$")
  message(FATAL_ERROR "PANELORA_BUGTRACKER_URL must be empty or an http(s) URL")
endif()

set(PANELORA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/src/app/build_settings.hpp.in"
               "${PANELORA_GENERATED_DIR}/panelora/build_settings.hpp" @ONLY)
