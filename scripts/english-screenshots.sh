#!/usr/bin/env bash
# Makes docs/screenshots/en-*.png: the English main screen and dialogs, each from a headless
# run on a copy of the demo songs. Run from anywhere after a build (TAVIK: the binary to use).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tavik="${TAVIK:-$top/build/tavik}"
out="$top/docs/screenshots"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp -r "$top/demo" "$work/SONGS"
mkdir -p "$work/BARE/INNER"
cp "$work/SONGS/PIANO001.FIL" "$work/BARE/INNER/"
# A song whose events start with a data byte: the Data Error screen.
head -c 119 "$work/SONGS/PIANO001.FIL" >"$work/BAD.FIL"
printf '\x40\x40\x40' >>"$work/BAD.FIL"

run() {  # run KEYS-TEXT DOS-ARGUMENT... ; screenshots are named in the keys
  printf '%b' "$1" >"$work/keys"
  shift
  (cd "$work" && "$tavik" --headless --lang en --midi-out none --keys keys "$@" >/dev/null) || true
}

run "wait 800\nkey DOWN\nwait 200\nscreenshot $out/en-main.png\nkey ESC\nwait 300\nscreenshot $out/en-key-menu.png\nkey ESC\nwait 300\nkey R\nwait 300\nscreenshot $out/en-record-number.png\nkey ESC\nwait 300\nkey T\nwait 200\nkey RET\nwait 200\nkey RET\nwait 300\nscreenshot $out/en-title-confirm.png\nkey ESC\nwait 300\nkey Q\n" \
  ./SONGS /A0
run "wait 800\nkey T\nwait 200\nkey RET\nwait 200\nkey RET\nwait 200\nkey RET\nwait 500\nscreenshot $out/en-disk-error.png\nkey Q\n" \
  --drive "E=$work/SONGS:ro" 'E:\' /A0
run "wait 800\nscreenshot $out/en-browser.png\nkey RET\nwait 500\nscreenshot $out/en-missing-directory.png\nkey N\n" \
  ./BARE /A0
run "wait 800\nscreenshot $out/en-data-error.png\nkey RET\n" ./BAD.FIL
ls "$out"/en-*.png
