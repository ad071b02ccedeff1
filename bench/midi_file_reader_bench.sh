#!/usr/bin/env bash
# The MIDI file reader of formats/ against midicsv, in the same run, on the largest MIDI files
# that the packages scripts/install-deps.sh installs ship (the files the tests read). Per file,
# the median of RUNS interleaved runs of
#   midicsv FILE >/dev/null                       the reference
#   midi_file_reader_bench --read FILE            a process that reads the file and its content
#   tavik import FILE DIR                         the whole import, into a new song folder
# and each one's ratio to midicsv, with the reader's own time in process (Google Benchmark).
#
#   bench/midi_file_reader_bench.sh [FILES] [RUNS] [BUILD_DIR]     (default 5 files, 21 runs, build/)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
count="${1:-5}"
runs="${2:-21}"
build="${3:-$top/build}"
reader="$build/bench/midi_file_reader_bench"
tavik="$build/tavik"
if [[ ! -x "$reader" || ! -x "$tavik" ]] || ! command -v midicsv >/dev/null; then
  echo "needs $reader, $tavik (cmake --build build) and midicsv (scripts/install-deps.sh)" >&2
  exit 2
fi
packages="$(sed -n '/^packages=(/,/^)/p' "$top/scripts/install-deps.sh" | sed 's/#.*//; s/packages=(//; s/)//')"
# shellcheck disable=SC2086
mapfile -t files < <(dpkg -L $packages 2>/dev/null | grep -iE '\.(mid|midi|kar)$' | sort -u |
  while read -r f; do [[ -f "$f" ]] && printf '%s %s\n' "$(stat -c %s "$f")" "$f"; done |
  sort -rn | head -n "$count" | cut -d' ' -f2-)
if [[ ${#files[@]} == 0 ]]; then
  echo "no MIDI files of the packages are installed (scripts/install-deps.sh)" >&2
  exit 2
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/tavik-midi-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Microseconds one run of the command takes (no process of its own for the clock).
elapsed_us() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  local end=$EPOCHREALTIME
  echo $(( ${end/./} - ${start/./} ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The reader in process: ReadContent's time a file, in microseconds.
declare -A inside
while IFS=, read -r name _ real _ unit _; do
  name="${name//\"/}"
  [[ "$name" == ReadContent/* ]] || continue
  inside["${name#ReadContent/}"]="$(awk -v t="$real" -v u="$unit" 'BEGIN {
    printf "%.0f", t / (u == "ns" ? 1000 : u == "ms" ? 0.001 : 1) }')"
done < <("$reader" --benchmark_filter=ReadContent --benchmark_format=csv "${files[@]}" 2>/dev/null)

echo "load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs a file, medians in microseconds"
printf '%-28s %8s %9s %9s %6s %10s %10s %6s\n' file bytes midicsv reader ratio in-process import ratio
for file in "${files[@]}"; do
  : >"$work/midicsv"; : >"$work/reader"; : >"$work/import"
  for ((i = 0; i < runs; i++)); do
    elapsed_us midicsv "$file" >>"$work/midicsv"
    elapsed_us "$reader" --read "$file" >>"$work/reader"
    rm -rf "$work/songs"
    elapsed_us "$tavik" import "$file" "$work/songs" >>"$work/import"
  done
  reference=$(median <"$work/midicsv")
  own=$(median <"$work/reader")
  import=$(median <"$work/import")
  name="$(basename "$file")"
  printf '%-28s %8s %9s %9s %6s %10s %10s %6s\n' "$name" "$(stat -c %s "$file")" "$reference" "$own" \
    "$(ratio "$own" "$reference")" "${inside[$name]:-?}" "$import" "$(ratio "$import" "$reference")"
done
