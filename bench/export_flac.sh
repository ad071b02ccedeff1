#!/usr/bin/env bash
# Export of a folder of songs to FLAC, in parallel (tavik export, one headless tavik a song on
# every core), against rendering the same songs one after another with `fluidsynth -F` (from the
# MIDI files tavik export makes of them, with the same sound font), both in this run. Checks that
# every exported file is as long as its song. The songs are made with tavik import from the MIDI
# files of the openttd-openmsx package (scripts/install-deps.sh).
#
#   bench/export_flac.sh [SONGS] [BUILD_DIR]      (default 16 songs, build/)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
count="${1:-16}"
build="${2:-$top/build}"
tavik="$build/tavik"
font=/usr/share/sounds/sf2/TimGM6mb.sf2
midi_files=(/usr/share/games/openttd/baseset/openmsx/*.mid)
if [[ ! -x "$tavik" || ! -f "$font" || ! -f "${midi_files[0]}" ]]; then
  echo "needs $tavik, $font and the openttd-openmsx package" >&2
  exit 2
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/tavik-export-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$tavik" import "${midi_files[@]:0:$count}" "$work/songs" >/dev/null
"$tavik" export --format mid --to "$work/mid" "$work/songs" >/dev/null
songs=$(ls "$work/mid" | wc -l)

load=$(cut -d' ' -f1 /proc/loadavg)
# Wall time, and the processor time the children used (so a loaded machine shows as such).
TIMEFORMAT='%R %U %S'
read -r tavik_s tavik_user tavik_sys < <({ time "$tavik" export --format flac --soundfont "$font" \
  --to "$work/tavik" "$work/songs" >/dev/null; } 2>&1)
read -r fluid_s fluid_user fluid_sys < <({ time for mid in "$work/mid"/*.mid; do
  fluidsynth -ni -q -g 1.4 -r 44100 -T flac -F "$work/fluid-$(basename "$mid" .mid).flac" "$font" "$mid" \
    >/dev/null 2>&1
done; } 2>&1)

# Every file as long as its song (the player's length, from the duration field) and the tail.
short=0
for flac in "$work/tavik"/*.flac; do
  name="$(basename "$flac")"
  song="$work/songs/${name%% *}.FIL"
  [[ -f "$song" ]] || song="$work/songs/${name%.flac}.FIL"
  duration=$(od -An -tu4 -j55 -N4 "$song" | tr -d ' ')
  song_s=$(echo "$duration * 625 / 468 / 1000 * 2117.9 / 2141.1" | bc -l)
  file_s=$(soxi -D "$flac")
  if (( $(echo "$file_s < $song_s" | bc -l) )); then
    echo "short: $name ($file_s s, song $song_s s)"
    short=$((short + 1))
  fi
done

audio_s=0
for flac in "$work/tavik"/*.flac; do audio_s=$(echo "$audio_s + $(soxi -D "$flac")" | bc -l); done
printf 'songs: %d, audio: %.0f s, cores: %d\n' "$songs" "$audio_s" "$(nproc)"
printf 'load average at the start: %s\n' "$load"
printf 'tavik export --format flac (parallel): %.2f s (processor %.1f s, %.1f cores busy)\n' \
  "$tavik_s" "$(echo "$tavik_user + $tavik_sys" | bc)" "$(echo "($tavik_user + $tavik_sys) / $tavik_s" | bc -l)"
printf 'fluidsynth -F, one after another:      %.2f s (processor %.1f s)\n' \
  "$fluid_s" "$(echo "$fluid_user + $fluid_sys" | bc)"
printf 'speed-up: %.1fx; files shorter than their song: %d\n' "$(echo "$fluid_s / $tavik_s" | bc -l)" "$short"
