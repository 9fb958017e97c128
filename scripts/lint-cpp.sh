#!/usr/bin/env bash
# Checks the C++ code: clang-format with the checked-in .clang-format on every C and
# C++ file of src/, tests/, bench/ and tools/ (nothing is rewritten), then
# clang-tidy with .clang-tidy on each file of src/, using the test build's
# compile commands. Exits non-zero on any finding.
#
#   scripts/lint-cpp.sh            both
#   scripts/lint-cpp.sh format     clang-format only (a second or two)
#   scripts/lint-cpp.sh tidy       clang-tidy only (a few minutes on two cores)
#
# To apply the format: clang-format -i <files>.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
build_dir=build/test
clang_format=${CLANG_FORMAT:-clang-format}
clang_tidy=${CLANG_TIDY:-clang-tidy}
jobs=${LINT_JOBS:-$(nproc)}

status=0

if [[ $what == all || $what == format ]]; then
  mapfile -d '' format_files < <(find src tests bench tools -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0 | sort -z)
  echo "clang-format: ${#format_files[@]} files"
  if ! "$clang_format" --dry-run --Werror "${format_files[@]}"; then
    echo "clang-format: the files above differ from .clang-format (clang-format -i <file> fixes them)"
    status=1
  fi
fi

if [[ $what == all || $what == tidy ]]; then
  # The compile commands come with configuring the test preset (and the build
  # settings header it generates, which src/app includes).
  if [[ ! -f $build_dir/compile_commands.json ]]; then
    cmake --preset test >/dev/null
  fi
  # src/platform/windows is compiled by the windows preset only: checked below with
  # its own compile commands.
  mapfile -d '' tidy_files < <(find src -path src/platform/windows -prune -o -type f \
    -name '*.cpp' -print0 | sort -z)
  echo "clang-tidy: ${#tidy_files[@]} files, $jobs at a time"
  # Each run counts the warnings it suppressed in system headers; those counts say nothing.
  if ! printf '%s\0' "${tidy_files[@]}" |
      xargs -0 -n 1 -P "$jobs" "$clang_tidy" -p "$build_dir" --quiet 2>&1 |
      { grep -v '^[0-9]* warnings\? generated\.$' || true; }; then
    echo "clang-tidy: findings above"
    status=1
  fi

  # The Windows pieces, with the windows preset's compile commands where mingw-w64 is
  # installed. Clang is told the target and mingw-w64's C++ header folders, which
  # it does not find by itself (GCC's own folder, with its intrinsics, stays out:
  # clang has its own).
  windows_dir=build/windows
  mingw=x86_64-w64-mingw32-g++-posix
  # Configuring the preset fetches the WebView2 SDK with dotnet.
  if command -v "$mingw" >/dev/null 2>&1 && command -v dotnet >/dev/null 2>&1; then
    if [[ ! -f $windows_dir/compile_commands.json ]]; then
      cmake --preset windows >/dev/null
    fi
    windows_args=(--extra-arg=--target=x86_64-w64-mingw32)
    while read -r folder; do
      windows_args+=("--extra-arg=-isystem$folder")
    done < <(echo | "$mingw" -xc++ -E -v - 2>&1 |
      sed -n '/^#include <...> search starts here:/,/^End of search list./p' |
      sed -n 's/^ \(.*\/c++.*\)/\1/p')
    mapfile -d '' windows_files < <(find src/platform/windows -type f -name '*.cpp' -print0 |
      sort -z)
    echo "clang-tidy (Windows): ${#windows_files[@]} files, $jobs at a time"
    if ! printf '%s\0' "${windows_files[@]}" |
        xargs -0 -n 1 -P "$jobs" "$clang_tidy" -p "$windows_dir" --quiet "${windows_args[@]}" 2>&1 |
        { grep -v '^[0-9]* warnings\? generated\.$' || true; }; then
      echo "clang-tidy (Windows): findings above"
      status=1
    fi
  else
    echo "clang-tidy (Windows): skipped, mingw-w64 or the .NET SDK is not installed"
  fi
fi

exit "$status"
