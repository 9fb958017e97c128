#!/usr/bin/env bash
# The whole program against the Twitch simulator: no Twitch account and no network
# needed. The simulator approves the sign-in by itself a few seconds after the code
# is shown, every channel chats at a gentle rate, and every player plays H.264 test
# video that it downloads as a live player does (the first start encodes that video,
# about a minute).
set -euo pipefail
cd "$(dirname "$0")/.."

SIM_PORT=17420
# The simulator runs in a process group of its own: npm and tsx each start a child,
# and the whole group has to go when the demo ends.
setsid npm run --silent sim -- --port "$SIM_PORT" --host 127.0.0.1 --auto-approve 3 --chat-rate 2 --players video &
sim_pid=$!
cleanup() { kill -- "-$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

for _ in $(seq 1 1500); do
  curl -fs "http://127.0.0.1:$SIM_PORT/control/world" >/dev/null 2>&1 && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "The simulator did not start." >&2; exit 1; }
  sleep 0.2
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running Panelora under Xvfb with its own D-Bus session."
  echo "(Use a desktop session to see the window.)"
  exec_cmd=(bash scripts/with-session.sh ./build/demo/panelora)
else
  exec_cmd=(./build/demo/panelora)
fi
"${exec_cmd[@]}"
