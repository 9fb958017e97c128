#!/usr/bin/env bash
# The long-session soak: builds the test program, then runs it for a compressed
# evening against the simulator in a private session (display, D-Bus, keyring,
# network). Takes the soak's length plus a few minutes; figures go to build/soak/.
# Extra arguments go to the runner, e.g. --minutes 20.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset test >/dev/null
cmake --build --preset test -j"${JOBS:-2}"
exec scripts/with-session.sh --private-net -- python3 -m tests.soak.run_soak --program build/test/panelora "$@"
