#!/usr/bin/env bash
# Builds the web edition (installing what is missing) into build-web/site/ and serves it on
# http://127.0.0.1:8098/ until Ctrl+C. --build-only builds and ends.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

build_only=0
for argument in "$@"; do
  case "$argument" in
    --build-only) build_only=1 ;;
    *) echo "usage: scripts/run-web.sh [--build-only]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
build="${TAVIK_WEB_BUILD_DIR:-$top/build-web}"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8
# emscripten's tools are Node.js scripts that need Debian's node modules (acorn), which a
# Node.js installed from elsewhere does not look for by itself.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVIK_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
echo "The site is in $build/site"
[ "$build_only" -eq 1 ] && exit 0
exec node "$top/web/serve.mjs" "$build/site" 8098
