#!/usr/bin/env bash
# Installs what is missing, builds tavik with warnings as errors, and runs every test.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

build="${TAVIK_BUILD_DIR:-$top/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Tests open windows only under Xvfb and never on the user's display.
unset DISPLAY WAYLAND_DISPLAY
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 600
