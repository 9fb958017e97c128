#!/usr/bin/env bash
# Runs a CTest folder's tests once, then only those that failed once more: a virtual
# display or a decoding player can miss its time on a loaded two-core machine, but a
# test that needed the second try is a fault to find, not a pass. The first run's
# report goes to REPORT, the second tries' beside it as *.retry.xml, and
# scripts/test-summary.mjs names every test that passed only then ("flaky: ...").
# Fails when a test failed both times.
#   ctest-stage.sh TEST_DIR REPORT [ctest options...]
set -uo pipefail
test_dir=$1 report=$2
shift 2
retry_report=${report%.xml}.retry.xml
rm -f "$retry_report"
if ctest --test-dir "$test_dir" --output-on-failure --output-junit "$report" "$@"; then
  exit 0
fi
echo
echo "--- the failed tests once more ---"
ctest --test-dir "$test_dir" --output-on-failure --rerun-failed --output-junit "$retry_report" "$@"
