#!/usr/bin/env bash
# Builds the page with every Twitch host pointing at the simulator on loopback and
# serves it on http://localhost:1420, as the end-to-end tests expect.
set -euo pipefail
cd "$(dirname "$0")/.."
SIM="${PANELORA_SIM_URL:-http://127.0.0.1:17420}"
export PANELORA_HELIX_URL="$SIM" PANELORA_OAUTH_URL="$SIM" PANELORA_PLAYER_URL="$SIM" PANELORA_CDN_URL="$SIM"
export PANELORA_SEVENTV_URL="$SIM" PANELORA_BTTV_URL="$SIM" PANELORA_BTTV_CDN_URL="$SIM" PANELORA_FFZ_URL="$SIM"
export PANELORA_EVENTSUB_URL="${SIM/http/ws}"
out=build/page-sim
npx vite build --logLevel warn --outDir "../$out"
exec npx vite preview --outDir "../$out" --port 1420 --strictPort --host localhost
