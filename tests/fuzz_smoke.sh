#!/usr/bin/env bash
# CI smoke run of the fuzz targets: builds build-fuzz with clang and runs every target for 30 s
# at once from its seed corpus (bench/fuzz_all.sh does the work). Without clang it says so and
# passes.   tests/fuzz_smoke.sh [SOURCE_DIR] [FUZZ_BUILD_DIR]
set -uo pipefail
top="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
build="${2:-$top/build-fuzz}"
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz smoke run skipped: clang is not installed"
  exit 0
fi
FUZZ_BUILD="$build" exec "$top/bench/fuzz_all.sh" 30
