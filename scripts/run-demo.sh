#!/usr/bin/env bash
# Installs what is missing, builds tavik, and plays the demo songs.
# With a display: a window in auto-play mode 4 (every song, over and over) through the built-in
# synth, playing the best sound font installed (MuseScore General, which install-deps.sh
# installs; tavik --list-ports names it). Without one (no DISPLAY or WAYLAND_DISPLAY): plays the
# demo folder once (auto-play mode 2) into demo.wav through that font, with a screenshot of the
# main screen mid-song in demo.png.
# The songs played are a copy of demo/ in the user's data folder ($XDG_DATA_HOME/tavik/demo,
# ~/.local/share/tavik/demo), so titles edited and takes recorded go there and the repository's
# files stay as they are.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh --no-web

build="${TAVIK_BUILD_DIR:-$top/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
# The same configuration as the test command, so the two share one build folder; only tavik is
# built here.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target tavik

# The demo songs to play: the user's own copy, made from demo/ the first time.
data_home="${XDG_DATA_HOME:-}"
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
songs="$data_home/tavik/demo"
if [ ! -e "$songs/PIANODIR.FIL" ]; then
  mkdir -p "$songs"
  cp -R "$top/demo/." "$songs/"
fi
echo "run-demo: playing the demo songs in $songs (edited titles and takes stay there; remove it for a fresh copy)"

# A sound card or a sound server that the synth can play through.
sound_output_available() {
  compgen -G '/dev/snd/pcmC*D*p' >/dev/null && return 0
  [ -n "${PULSE_SERVER:-}" ] && return 0
  local runtime="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
  [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ]
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  sound=()
  if ! sound_output_available; then
    echo "run-demo: no sound card or sound server found; the window plays without sound" >&2
    sound=(--midi-out none)
  fi
  # Without --midi-out tavik plays through its synth, and goes on without sound (one warning)
  # if the synth cannot open the sound output after all.
  exec "$build/tavik" "${sound[@]}" "$songs" /A4
fi

# Headless: machine time runs as fast as the computer can; the key script takes the screenshot
# in the second song, with both pedals down.
"$build/tavik" --headless --keys scripts/demo-screenshot.keys --render-wav demo.wav "$songs" /A2
echo "Played the demo songs into $top/demo.wav; the main screen mid-song is $top/demo.png"
