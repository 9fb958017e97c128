#!/usr/bin/env bash
# Runs the chat rendering benchmark and adds its figures to bench/chat/RESULTS.md.
# Extra arguments go to the runner, e.g. --rates 100 --seconds 20.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node_modules/.bin/tsx bench/chat/run.ts --write "$@"
