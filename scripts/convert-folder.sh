#!/usr/bin/env bash
# Turns every song of a folder into a MIDI file or a WAV file, through tavik's own playback, so
# each file holds exactly what the instrument would have received.
#
#   scripts/convert-folder.sh FOLDER OUTPUT-FOLDER [mid|wav]
#
# Each output is named after the song's file (PIANO001.FIL -> PIANO001.mid). Songs that do not
# play (bad data) are reported and skipped; the exit code is then 1. TAVIK=PATH picks the binary
# (default: build/tavik of this clone, else tavik on the PATH).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 FOLDER OUTPUT-FOLDER [mid|wav]" >&2
  exit 2
fi
folder="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
kind="${3:-mid}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tavik="${TAVIK:-$top/build/tavik}"
if [ -z "${TAVIK:-}" ] && [ ! -x "$tavik" ] && command -v tavik >/dev/null; then
  tavik="$(command -v tavik)"
fi
if [ ! -x "$tavik" ]; then
  echo "$0: $tavik not found; build first (bash scripts/test.sh or cmake --build build)" >&2
  exit 2
fi

converted=0
failed=0
shopt -s nullglob nocaseglob
for song in "$folder"/*; do
  [ -f "$song" ] || continue
  name="$(basename "$song")"
  case "${name^^}" in PIANODIR.FIL) continue ;; esac
  # Only song files: the signature at offset 7.
  if [ "$(dd if="$song" bs=1 skip=7 count=8 2>/dev/null)" != "COM-ESEQ" ]; then continue; fi
  base="${name%.*}"
  case "$kind" in
    mid) option=(--record-smf "$out/$base.mid") ;;
    wav) option=(--render-wav "$out/$base.wav") ;;
    *) echo "$0: unknown kind $kind (mid or wav)" >&2; exit 2 ;;
  esac
  # A song that fails its check shows "Data Error" and waits for a key: X answers it (and is
  # ignored by playback). The program then ends with code 0, so its screen text tells.
  if shown="$(cd "$folder" && printf 'wait 100\nkey X\n' | "$tavik" --headless --keys - \
        --timeout 7200 "${option[@]}" "./$name")" && [[ "$shown" != *"Data Error"* ]]; then
    echo "$name -> $out/$base.$kind"
    converted=$((converted + 1))
  else
    rm -f "$out/$base.$kind"
    reason="tavik failed"
    [[ "${shown:-}" == *"Data Error"* ]] && reason="bad song data (Data Error${shown##*Data Error})"
    echo "$name: not converted: $reason" >&2
    failed=$((failed + 1))
  fi
done
echo "$converted converted, $failed failed"
[ "$failed" -eq 0 ]
