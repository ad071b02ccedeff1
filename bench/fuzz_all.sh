#!/usr/bin/env bash
# Runs every libFuzzer target of fuzz/ at once, each until SECONDS pass or RUNS inputs are done
# (default 600 s, 10 million), from its seed corpus in fuzz/corpus/<name>/, and prints for each
# the executions, the speed and the findings (crash, leak, timeout and out-of-memory inputs).
# Builds build-fuzz with clang first unless FUZZ_NO_BUILD=1.
#
#   bench/fuzz_all.sh [SECONDS] [RUNS]       FUZZ_BUILD=dir  FUZZ_WORK=dir  FUZZ_TARGETS="a b"
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
runs="${2:-10000000}"
build="${FUZZ_BUILD:-$top/build-fuzz}"
work="${FUZZ_WORK:-}"
own_work=0
if [[ -z "$work" ]]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/tavik-fuzz-run-XXXXXX")"
  own_work=1
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; nothing run" >&2
  exit 0
fi
if [[ "${FUZZ_NO_BUILD:-0}" != 1 ]]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DTAVIK_FUZZ=ON -DTAVIK_TESTS=OFF \
    -DTAVIK_BENCH=OFF >/dev/null || exit 1
  cmake --build "$build" -j"$(nproc)" --target fuzz_all >/dev/null || exit 1
fi

targets="${FUZZ_TARGETS:-$(cd "$top/fuzz" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}"
pids=()
for name in $targets; do
  mkdir -p "$work/$name/corpus"
  # The working corpus takes the new inputs; the seeds in the repository stay as they are.
  (cd "$work/$name" && exec "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -runs="$runs" \
     -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name/" \
     "$work/$name/corpus" "$top/fuzz/corpus/$name" >"$work/$name/log" 2>&1) &
  pids+=($!)
done
wait "${pids[@]}"

status=0
printf '%-18s %12s %9s %8s %s\n' target executions exec/s corpus findings
for name in $targets; do
  log="$work/$name/log"
  execs="$(grep -oE 'stat::number_of_executed_units:[[:space:]]*[0-9]+' "$log" | tail -1 | grep -o '[0-9]*$')"
  speed="$(grep -oE 'stat::average_exec_per_sec:[[:space:]]*[0-9]+' "$log" | tail -1 | grep -o '[0-9]*$')"
  corpus="$(ls "$work/$name/corpus" | wc -l)"
  findings="$(ls "$work/$name" | grep -cE '^(crash|leak|timeout|oom|slow-unit)-')"
  printf '%-18s %12s %9s %8s %s\n' "$name" "${execs:-?}" "${speed:-?}" "$corpus" "$findings"
  if [[ "$findings" != 0 || -z "$execs" ]]; then
    status=1
    grep -m3 -E 'ERROR|property broken|SUMMARY' "$log" | sed "s/^/  $name: /"
  fi
done
if [[ $status == 0 && $own_work == 1 ]]; then
  rm -rf "$work"
else
  echo "logs and findings: $work"
fi
exit $status
