#!/usr/bin/env bash
# Builds the `windows` preset (the core, the Windows platform pieces and their units,
# cross-built with mingw-w64) and runs the units under Wine in a private, temporary
# Wine prefix: no display, no Mono or Gecko prompts, nothing left behind.
#
#   scripts/test-windows.sh [--junit <file>] [--skip-missing]
#
# --skip-missing: exit 0 with one line saying what is missing when mingw-w64 or
# Wine is not installed (the stage of `make test`); without it that is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

junit=""
skip_missing=false
while [[ $# -gt 0 ]]; do
  case $1 in
    --junit) junit=$2; shift 2 ;;
    --skip-missing) skip_missing=true; shift ;;
    *) echo "usage: $0 [--junit <file>] [--skip-missing]" >&2; exit 2 ;;
  esac
done

# Debian installs the 64-bit loader as /usr/lib/wine/wine64, with `wine` choosing it
# for 64-bit programs; other systems put wine64 on the path.
wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then wine=$(command -v "$candidate"); break; fi
done
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
  missing+=("mingw-w64 (x86_64-w64-mingw32-g++-posix)")
[[ -n $wine ]] || missing+=("wine64")
command -v wineserver >/dev/null 2>&1 || [[ -x /usr/lib/wine/wineserver64 ]] ||
  missing+=("wineserver")
if [[ ${#missing[@]} -gt 0 ]]; then
  if $skip_missing; then
    echo "Windows units skipped: not installed: ${missing[*]} (scripts/install-deps.sh installs them)"
    exit 0
  fi
  echo "Windows units cannot run: not installed: ${missing[*]} (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

cmake --preset windows >/dev/null
cmake --build --preset windows -j2

prefix=$(mktemp -d "${TMPDIR:-/tmp}/panelora-wine.XXXXXX")
cleanup() {
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The console only: no window, so no X server is needed or used.
unset DISPLAY WAYLAND_DISPLAY

args=()
if [[ -n $junit ]]; then
  mkdir -p "$(dirname "$junit")"
  # GoogleTest under Wine wants the report's path as Windows names it (Z:\...).
  args+=("--gtest_output=xml:$(winepath -w "$(realpath -m "$junit")" 2>/dev/null)")
fi
"$wine" build/windows/tests/windows/panelora_windows_tests.exe "${args[@]}"
# Wine reports the program's exit status; a missing report means it never got far.
if [[ -n $junit && ! -s $junit ]]; then
  echo "Windows units: no report at $junit" >&2
  exit 1
fi
