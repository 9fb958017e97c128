#!/usr/bin/env bash
# Builds the `windows` preset (panelora.exe, its installer and the units, cross-built
# with mingw-w64 against the WebView2 SDK that dotnet restore fetches) and runs, in
# one private, temporary Wine prefix: the units (no display), then the installer,
# the installed program and the uninstaller on a virtual display
# (tests/windows/wine_program.py), in a network namespace of its own where the
# machine allows one. No Mono or Gecko prompts, nothing left behind.
#
#   scripts/test-windows.sh [--junit <file>] [--skip-missing]
#
# --junit: the units' report; the relay's and the program's go beside it
# (windows-relay.xml, windows-program.xml).
# --skip-missing: exit 0 with one line saying what is missing when mingw-w64, Wine,
# the .NET SDK or another tool is not installed (the stage of `make test`); without
# it that is a failure.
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
for tool in makensis Xvfb xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if $skip_missing; then
    echo "Windows program skipped: not installed: ${missing[*]} (scripts/install-deps.sh installs them)"
    exit 0
  fi
  echo "Windows program cannot be tested: not installed: ${missing[*]} (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
# The WebView2 SDK comes through dotnet restore; the .NET SDK is not a Debian package.
if ! command -v dotnet >/dev/null 2>&1; then
  if $skip_missing; then
    echo "Windows program skipped: the .NET SDK is missing (dotnet fetches the WebView2 SDK)"
    exit 0
  fi
  echo "Windows program cannot be built: the .NET SDK is missing (dotnet fetches the WebView2 SDK)" >&2
  exit 1
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

cmake --preset windows >/dev/null
cmake --build --preset windows -j2

prefix=$(mktemp -d "${TMPDIR:-/tmp}/panelora-wine.XXXXXX")
# shellcheck disable=SC2317  # run by the trap below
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
status=0
"$wine" build/windows/tests/windows/panelora_windows_tests.exe "${args[@]}" || status=1
# Wine reports the program's exit status; a missing report means it never got far.
if [[ -n $junit && ! -s $junit ]]; then
  echo "Windows units: no report at $junit" >&2
  status=1
fi

# The relay script as the program adds it to its documents, run in a stand-in of a
# WebView2 document (Wine has no web view).
relay=$prefix/relay.js
relay_report=()
[[ -n $junit ]] && relay_report=(--test-reporter=spec --test-reporter-destination=stdout
  --test-reporter=junit "--test-reporter-destination=$(dirname "$junit")/windows-relay.xml")
if "$wine" build/windows/tests/windows/panelora_relay_probe.exe >"$relay"; then
  node "${relay_report[@]}" tests/windows/relay_check.mjs "$relay" || status=1
else
  echo "Windows relay: the probe did not print the script" >&2
  status=1
fi

# The program needs ports 1420 and 1421: in a network namespace of its own it meets
# no other checkout's run. Wine's sockets belong to wineserver, so it starts in there.
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
private_net=()
if unshare --net true 2>/dev/null; then
  private_net=(unshare --net -- bash -c 'ip link set lo up && exec "$@"' private-net)
elif unshare --map-root-user --net true 2>/dev/null; then
  private_net=(unshare --map-root-user --net -- bash -c 'ip link set lo up && exec "$@"' private-net)
fi
program_args=(--installer "build/windows/panelora-$(sed -n 's/^  VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)-setup.exe"
  --wine "$wine" --wineserver "$wineserver" --artifacts build/windows-program-test
  --fake-loader build/windows/tests/windows/fake_webview2/WebView2Loader.dll)
[[ -n $junit ]] && program_args+=(--junit "$(dirname "$junit")/windows-program.xml")
"${private_net[@]}" python3 -m tests.windows.wine_program "${program_args[@]}" || status=1
exit "$status"
