#!/usr/bin/env bash
# The TypeScript side's linters: ESLint (correctness, React hooks, no import circles,
# the feature folders' import rules: eslint.config.js) and the formatter's check
# (Prettier, .prettierrc.json). Both run, so one run shows every finding; the exit
# status is non-zero when either found something.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

status=0
npx eslint --max-warnings=0 ui sim bench tests scripts ./*.ts ./*.js || status=1
npx prettier --check "{ui,sim,bench,tests}/**/*.{ts,tsx,js}" "scripts/**/*.{ts,mjs}" "./*.{ts,js}" || status=1
exit "$status"
