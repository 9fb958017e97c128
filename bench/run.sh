#!/usr/bin/env bash
# The benchmarks. Builds what they need (the test build of the program, the bare
# window), then runs them.
#
#   bash bench/run.sh                      everything, appended to the ARCHIVE.md files
#                                          (what `make bench` runs)
#   bash bench/run.sh chat [options]       one chat run, printed only unless --write:
#       --engine webkit,chromium  --display x11,wayland  --floor yes|no
#       --path software,hardware,auto  --players yes,no  --in-step no,yes
#       --rates 5,20,60,100  --seconds 20  --shots DIR  --write
#   bash bench/run.sh startup [options]    startup and memory, printed only unless --write:
#       --path software,hardware  --runs 5  --write
#   bash bench/run.sh video [options]      nine video tiles, printed only unless --write:
#       --display x11,wayland  --modes fit,source  --chat-rate 5  --seconds 20  --floor yes|no  --write
#   bash bench/run.sh traffic [options]    the traffic sampling benchmark (always appended
#                                          to bench/traffic/ARCHIVE.md)
#   chat, startup and video take --before REV: the program built from commit REV is measured side by
#   side with this tree's (before and after a change, in one run).
set -euo pipefail
cd "$(dirname "$0")/.."

build_program() {
  cmake --preset test >/dev/null
  cmake --build --preset test --target panelora -j"${JOBS:-2}"
}

# The yardstick of the startup benchmark and the chat benchmark's floor: a bare
# GTK 4 + WebKitGTK 6.0 window.
build_bare_window() {
  local source=bench/startup/bare_window.c binary=build/bench/bare-window
  if [ ! -x "$binary" ] || [ "$source" -nt "$binary" ]; then
    mkdir -p build/bench
    # shellcheck disable=SC2046  # pkg-config's flags are meant to split
    cc -O2 -Wall -Wextra -o "$binary" "$source" $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)
  fi
  # The chat benchmark's count of what changes on the X display.
  if [ ! -x build/bench/damage-meter ] || [ bench/chat/damage_meter.c -nt build/bench/damage-meter ]; then
    # shellcheck disable=SC2046
    cc -O2 -Wall -Wextra -o build/bench/damage-meter bench/chat/damage_meter.c $(pkg-config --cflags --libs x11 xdamage)
  fi
}

# The test build of the program at another commit, from an exported copy of that
# commit (no checkout or worktree is touched), into build/at-<commit>/; prints its path.
build_at() {
  local sha source binary
  sha=$(git rev-parse --short=10 "$1^{commit}")
  source=$PWD/build/at-$sha-src
  binary=$PWD/build/at-$sha
  if [ ! -x "$binary/panelora" ]; then
    rm -rf "$source"
    mkdir -p "$source"
    git archive "$sha" | tar -x -C "$source"
    ln -s "$PWD/node_modules" "$source/node_modules"
    {
      cmake -S "$source" -B "$binary" --preset test >/dev/null
      cmake --build "$binary" --target panelora -j"${JOBS:-2}"
    } >&2
  fi
  echo "build/at-$sha/panelora"
}

# --before REV becomes --program <that build>,<this tree's build>.
expand_before() {
  args=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --before ]; then
      [ $# -ge 2 ] || { echo "--before needs a commit" >&2; exit 2; }
      args+=(--program "$(build_at "$2"),build/test/panelora")
      shift 2
    else
      args+=("$1")
      shift
    fi
  done
}

tsx=node_modules/.bin/tsx
case "${1:-all}" in
  all)
    build_program
    build_bare_window
    export BENCH_COMMAND="make bench"
    status=0
    "$tsx" bench/chat/run.ts --write || status=$?
    "$tsx" bench/startup/run.ts --write || status=$?
    "$tsx" bench/video/run.ts --write || status=$?
    bash bench/traffic/run.sh || status=$?
    exit "$status"
    ;;
  chat)
    shift
    build_program
    build_bare_window
    export BENCH_COMMAND="bash bench/run.sh chat $*"
    expand_before "$@"
    exec "$tsx" bench/chat/run.ts "${args[@]}"
    ;;
  startup)
    shift
    build_program
    build_bare_window
    export BENCH_COMMAND="bash bench/run.sh startup $*"
    expand_before "$@"
    exec "$tsx" bench/startup/run.ts "${args[@]}"
    ;;
  video)
    shift
    build_program
    build_bare_window
    export BENCH_COMMAND="bash bench/run.sh video $*"
    expand_before "$@"
    exec "$tsx" bench/video/run.ts "${args[@]}"
    ;;
  traffic)
    shift
    exec bash bench/traffic/run.sh "$@"
    ;;
  *)
    sed -n '2,19p' "$0" >&2
    exit 2
    ;;
esac
