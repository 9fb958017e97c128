#!/usr/bin/env bash
# Runs the traffic sampling benchmark (the real program with nine streams, and the
# readings of the kernel's counters side by side) and adds its figures to
# bench/traffic/ARCHIVE.md. Extra arguments go to the runner, e.g. --shots /tmp/shots
# to keep screenshots of the indicator's tooltip.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset test >/dev/null
cmake --build --preset test -j2 --target panelora panelora_traffic_bench
exec bash scripts/with-session.sh --private-net -- \
  python3 -m bench.traffic.run --program build/test/panelora \
  --sampler-bench build/test/panelora_traffic_bench --write "$@"
