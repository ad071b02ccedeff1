#!/usr/bin/env bash
# The long auto-play run: mode 4 over demo/ for two hours of machine time in virtual time
# (tests/reliability_long_run_test.cpp; CI runs 10 minutes). Prints the plays compared, the
# largest timing offset against the first play of each song, and the resident memory of the
# first and second half of the run.   bench/long_run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${2:-$top/build}"
cmake --build "$build" --target reliability_long_run_test >/dev/null
report="$(mktemp)"
TAVIK_LONG_RUN_S="${1:-7200}" "$build/tests/reliability_long_run_test" \
  --gtest_filter='LongRuns.AutoPlay*' --gtest_output=json:"$report"
grep -E '"(plays|max_offset_us|resident_kb_[a-z_]*)"' "$report" | tr -d ' ,"'
rm -f "$report"
