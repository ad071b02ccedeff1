#!/usr/bin/env bash
# The long kill run: 1000 versions of a song and its directory saved by a child process that is
# killed with SIGKILL at random moments (tests/reliability_kill_test.cpp; CI runs 100). Prints
# the kills and versions reached.   bench/kill_saves.sh [VERSIONS] [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${2:-$top/build}"
cmake --build "$build" --target reliability_kill_test tavik >/dev/null
report="$(mktemp)"
TAVIK_KILL_SAVES="${1:-1000}" "$build/tests/reliability_kill_test" --gtest_output=json:"$report"
grep -E '"(kills|versions)"' "$report" | tr -d ' ,"'
rm -f "$report"
