#!/usr/bin/env bash
# Runs every test stage, keeps going after a failing stage so one run shows every
# failure, and closes with one line that adds up the tests of all stages.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
mkdir -p build/reports
rm -f build/reports/*

failed_stages=()
stage() {
  local name=$1; shift
  echo
  echo "=== $name ==="
  if ! "$@"; then failed_stages+=("$name"); fi
}

stage "type check" npm run --silent typecheck
# The simulator's players play H.264 test video that ffmpeg encodes once per machine
# into the user's cache (about a minute); the units, the real program and the
# journeys all use it, so it is made here, ahead of their time limits.
stage "test video" npm run --silent sim:video
stage "page and simulator units" npx vitest run --reporter=default --reporter=junit \
  --outputFile.junit="$PWD/build/reports/vitest.xml"
stage "native build" bash -c 'cmake --preset test && cmake --build --preset test -j2'
# ESLint and Prettier on the TypeScript and the page scripts; pyflakes and shellcheck
# on the Python and shell scripts; clang-format and clang-tidy on the C++ (the latter
# reads the compile commands the native build just wrote). Each runs whatever the
# others found.
lint() {
  local status=0
  bash scripts/lint-ts.sh || status=1
  bash scripts/lint-scripts.sh || status=1
  bash scripts/lint-cpp.sh || status=1
  return "$status"
}
stage "lint" lint
# A test that fails is run once more, as the journeys are; one that fails twice fails
# the stage, and the closing summary names every one that passed only on its second
# try ("flaky: ..."), which is a fault to mend, not a pass.
stage "native units and the real program" bash scripts/ctest-stage.sh build/test "$PWD/build/reports/ctest.xml"
# panelora.exe and its installer cross-built with mingw-w64, the units, the installer
# and the installed program run under Wine in a private prefix; skipped with a line
# saying so where mingw-w64, Wine or the .NET SDK is missing.
stage "Windows program (Wine)" bash scripts/test-windows.sh --skip-missing \
  --junit "$PWD/build/reports/windows.xml"
# The journeys need ports 1420 and 17420. In a network namespace of their own they
# neither meet a demo or a second checkout's run on this machine nor reuse its servers.
private_net=()
if unshare --net true 2>/dev/null; then
  private_net=(unshare --net -- bash -c 'ip link set lo up && exec "$@"' private-net)
elif unshare --map-root-user --net true 2>/dev/null; then
  private_net=(unshare --map-root-user --net -- bash -c 'ip link set lo up && exec "$@"' private-net)
fi
# A journey that fails is run once more, and one that fails twice fails the stage.
# Playwright's JUnit report counts a journey that passed on its retry as a plain pass,
# so the summary reads its JSON report, which names it flaky.
stage "end-to-end journeys" "${private_net[@]}" env PLAYWRIGHT_JSON_OUTPUT_NAME=build/reports/e2e.json \
  npx playwright test --retries=1 --reporter=list,json

# The Debian package as `make package` builds it, then installed with apt on this
# machine, started under a virtual display and removed again.
stage "Debian package" bash -c 'cmake --preset package && cmake --build --preset package -j2 && cpack --preset package'
stage "package install" python3 -m tests.install.run_install_test --build-dir build/package \
  --session scripts/with-session.sh --junit "$PWD/build/reports/install.xml" --artifacts build/install-test

echo
node scripts/test-summary.mjs build/reports
if [ "${#failed_stages[@]}" -gt 0 ]; then
  echo "Failed stages: ${failed_stages[*]}"
  exit 1
fi
