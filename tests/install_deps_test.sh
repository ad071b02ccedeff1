#!/usr/bin/env bash
# scripts/install-deps.sh with stand-ins for dpkg-query and apt-get: it says what it installs and
# shows apt's output only when apt fails.
set -euo pipefail
script="$1/scripts/install-deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Only cmake is "installed"; every other package is missing.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
[ "$last" = cmake ] && printf 'install ok installed'
exit 0
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
i=0
while [ $i -lt 200 ]; do echo "Get:$i http://deb.example/ progress line"; i=$((i+1)); done
[ -n "${APT_FAILS:-}" ] && [ "$1" = install ] && { echo "E: Unable to locate package" >&2; exit 100; }
exit 0
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$work/bin/"*
fail() { printf "FAIL: %s\n" "$*" | head -5; exit 1; }

out="$(PATH="$work/bin:$PATH" bash "$script" 2>&1)" || fail "a good install failed: $out"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 2 ] || fail "a good install printed more than two lines: $out"
head -1 <<<"$out" | grep -q '^Installing [0-9]* packages: g++ ' || fail "no list: $out"
grep -q ' cmake ' <<<"$out" && fail "an installed package listed: $out"
grep -q 'Get:' <<<"$out" && fail "apt's output shown on success: $out"

if out="$(APT_FAILS=1 PATH="$work/bin:$PATH" bash "$script" 2>&1)"; then fail "a failed install succeeded"; fi
grep -q 'E: Unable to locate package' <<<"$out" || fail "apt's error not shown: $out"
grep -q 'Get:199' <<<"$out" || fail "apt's output not shown on failure: $out"
echo "install-deps: quiet on success, apt's output on failure"
