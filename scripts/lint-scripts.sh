#!/usr/bin/env bash
# The Python and shell scripts' linters: pyflakes (names never defined or never used,
# imports that do nothing) on every Python file, and shellcheck (quoting, exit
# statuses, unreachable commands) on every shell script. Both run, so one run shows
# every finding; the exit status is non-zero when either found something.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

# Every file git knows or would add (so a new script is checked before its commit).
files() { git ls-files --cached --others --exclude-standard -- "$@"; }

status=0
mapfile -t python < <(files '*.py')
echo "pyflakes: ${#python[@]} files"
pyflakes3 "${python[@]}" || status=1
mapfile -t shell < <(files '*.sh')
echo "shellcheck: ${#shell[@]} files"
shellcheck "${shell[@]}" || status=1
exit "$status"
