#!/usr/bin/env bash
# Installs what is missing, builds tavik with warnings as errors, and runs every test.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

build="${TAVIK_BUILD_DIR:-$top/build}"
web_build="${TAVIK_WEB_BUILD_DIR:-$top/build-web}"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_WERROR=ON \
  -DTAVIK_WEB_SITE="$web_build/site" >/dev/null
cmake --build "$build" -j"$jobs"
# The web edition, for the browser tests among the CTest tests (web_*).
TAVIK_WEB_BUILD_DIR="$web_build" bash scripts/run-web.sh --build-only >/dev/null

# Tests open windows only under Xvfb and never on the user's display.
unset DISPLAY WAYLAND_DISPLAY
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 600
