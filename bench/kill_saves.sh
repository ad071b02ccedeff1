#!/usr/bin/env bash
# The long kill run: 1000 versions of a song and its directory saved by a child process that is
# killed with SIGKILL at random moments, into a folder (tests/reliability_kill_test.cpp; CI runs
# 100) and into disk images (tests/reliability_image_kill_test.cpp: raw 1.44 MB and a 2HD .d88,
# and the raw disk with each song and directory in one batch; CI runs 60 each). Prints the kills
# and versions reached.
#   bench/kill_saves.sh [VERSIONS] [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${2:-$top/build}"
cmake --build "$build" --target reliability_kill_test reliability_image_kill_test tavik >/dev/null
report="$(mktemp)"
for test in reliability_kill_test reliability_image_kill_test; do
  TAVIK_KILL_SAVES="${1:-1000}" "$build/tests/$test" --gtest_output=json:"$report"
  grep -E '"(name|kills|versions)"' "$report" | grep -vE '"name": "(AllTests|Killed|Forms)' | tr -d ' ,"'
done
rm -f "$report"
