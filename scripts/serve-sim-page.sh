#!/usr/bin/env bash
# Builds the page and the player host with every Twitch host pointing at the simulator
# on loopback and serves them as the program does: the page on http://localhost:1420,
# the player host on http://localhost:1421, each with its Content-Security-Policy, as
# the end-to-end tests expect.
set -euo pipefail
cd "$(dirname "$0")/.."
SIM="${PANELORA_SIM_URL:-http://127.0.0.1:17420}"
export PANELORA_HELIX_URL="$SIM" PANELORA_OAUTH_URL="$SIM" PANELORA_PLAYER_URL="$SIM" PANELORA_CDN_URL="$SIM"
export PANELORA_SEVENTV_URL="$SIM" PANELORA_BTTV_URL="$SIM" PANELORA_BTTV_CDN_URL="$SIM" PANELORA_FFZ_URL="$SIM"
export PANELORA_SEVENTV_CDN_URL="$SIM" PANELORA_FFZ_CDN_URL="$SIM"
export PANELORA_SEVENTV_EVENTS_URL="${SIM/http/ws}" PANELORA_RECENT_MESSAGES_URL="$SIM"
export PANELORA_EVENTSUB_URL="${SIM/http/ws}"
out=build/page-sim
host_out=build/player-host-sim
npx vite build --logLevel warn --outDir "../$out"
npx vite build --mode player-host --logLevel warn --outDir "../../$host_out"
# The player host's server lives as long as the page's.
npx vite preview --mode player-host --outDir "../../$host_out" --port 1421 --strictPort --host localhost &
host_pid=$!
trap 'kill "$host_pid" 2>/dev/null || true' EXIT
npx vite preview --outDir "../$out" --port 1420 --strictPort --host localhost
