#!/usr/bin/env bash
# Installs what is missing, builds tavik, and plays the demo songs.
# With a display: a window in auto-play mode 4 through the built-in synth.
# Without one: plays the demo folder once (auto-play mode 2) into demo.wav and demo.png.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

build="${TAVIK_BUILD_DIR:-$top/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target tavik

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/tavik" --midi-out synth ./demo /A4
fi

"$build/tavik" --headless --render-wav demo.wav --screenshot demo.png ./demo /A2
echo "Played the demo songs into $top/demo.wav; the last screen is $top/demo.png"
