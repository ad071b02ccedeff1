#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need, and the page's npm
# packages; with --no-web, only what the desktop needs (the demo): no emscripten, Chromium,
# Node.js or npm packages, so it needs nothing but the Debian mirror.
# Safe to run again: packages already present are left alone.
# Every outside command that a test or a script runs comes from a package listed here or from
# one that every Debian system has: tests/outside_commands.txt names each command's package, and
# tests/outside_commands_test.cpp fails when a command run is not listed or its package not here.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev librtmidi-dev libfluidsynth-dev fluidsynth libsndfile1-dev
  # the synth's sound fonts: MuseScore General (34 MB, MIT; its piano has two recorded dynamics) and
  # the tiny TimGM6mb, which the tests also play
  musescore-general-soundfont-small timgm6mb-soundfont
  libfreetype-dev libpng-dev zlib1g-dev xfonts-shinonome
  xvfb xauth xdotool x11-utils jackd2 sox socat bc
  # the fuzz targets' smoke run: clang and its libFuzzer
  clang libclang-rt-dev
  # pictures of the window under Xvfb (the host panel test): xwd and its converter to PNG
  x11-apps netpbm
  # MIDI files that nobody here wrote, for the import tests, and two independent readers of them
  midicsv python3-mido mma openttd-openmsx planetblupi-music-midi
  # independent readers of the tags of exported FLAC, Ogg and WAV files
  flac vorbis-tools libimage-exiftool-perl
  # the desktop entry's, file types' and manual page's checks, and a window manager for the
  # full-screen test
  desktop-file-utils shared-mime-info groff-base evilwm
  # independent makers, readers and checkers of FAT disk images for the disk image tests
  dosfstools mtools
  # the page: emscripten builds it, Chromium runs its tests; the generators are Python
  emscripten chromium python3 nodejs
  # counting the writes a command makes, for the disk image tests
  strace
)
web=yes
if [ "${1:-}" = "--no-web" ]; then
  web=no
  desktop=()
  for p in "${packages[@]}"; do
    [[ " emscripten chromium nodejs " == *" $p "* ]] || desktop+=("$p")
  done
  packages=("${desktop[@]}")
fi
# npm comes with Node.js from elsewhere; Debian's own is needed only where there is none.
if [ "$web" = yes ] && ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

# The page's npm packages (the synth, the browser tests' driver), as web/package-lock.json pins
# them, whenever the lock is newer than what is installed.
npm_packages() {
  [ "$web" = yes ] || return 0
  local web="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/web"
  if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    echo "Installing the page's npm packages"
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  npm_packages
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

# apt's own output goes to a log, shown only when a step fails: the user sees what is installed,
# not screens of progress.
log="$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")"
trap 'rm -f "$log"' EXIT
run_quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: failed: $*" >&2
    exit 1
  fi
}

echo "Installing ${#missing[@]} packages: ${missing[*]}"
run_quietly $sudo apt-get update
run_quietly env DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
echo "Installed."
npm_packages
