#!/bin/bash
# Fuzzing campaign over every fuzz target: scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the targets with clang, libFuzzer, ASan and UBSan in build-fuzz/ (every library
# instrumented), then runs each target for SECONDS (default 60) from its seeds and dictionary,
# FUZZ_JOBS processes at a time (default: every core). New inputs go to build-fuzz/corpus/NAME,
# crash, leak and timeout inputs to build-fuzz/crashes/NAME/ (copy them into the target's seed
# folder to keep them as regression seeds). Prints executions and coverage per target and fails
# when any target found anything. Targets are the names in build-fuzz/fuzz-targets/; FUZZ_SKIP
# names targets to leave out of a run over all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=60
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then SECONDS_EACH=$1; shift; fi
JOBS=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD=${FUZZ_BUILD:-build-fuzz}

./scripts/setup-debian.sh
command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed" >&2; exit 2; }
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPROUTLE_FUZZ=ON -DSPROUTLE_SANITIZE=ON -DSPROUTLE_WERROR=ON >/dev/null
cmake --build "$BUILD" --target fuzz_all -j "$JOBS"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$BUILD"/fuzz-targets/*; do
    t=$(basename "$f")
    [[ " ${FUZZ_SKIP:-} " == *" $t "* ]] && { echo "fuzz: skipping $t"; continue; }
    targets+=("$t")
  done
fi
for t in "${targets[@]}"; do
  [ -f "$BUILD/fuzz-targets/$t" ] || { echo "fuzz: no target '$t' (see $BUILD/fuzz-targets/)" >&2; exit 2; }
done

# With fewer targets than cores, each target forks workers of its own.
per=$(( JOBS / ${#targets[@]} )); [ "$per" -lt 1 ] && per=1
mkdir -p "$BUILD/logs"

run_one() {
  local t=$1 program corpus dict
  program=$(sed -n 's/^program=//p' "$BUILD/fuzz-targets/$t")
  corpus=$(sed -n 's/^corpus=//p' "$BUILD/fuzz-targets/$t")
  dict=$(sed -n 's/^dict=//p' "$BUILD/fuzz-targets/$t")
  mkdir -p "$BUILD/corpus/$t" "$BUILD/crashes/$t"
  local args=(-max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$BUILD/crashes/$t/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  [ "$per" -gt 1 ] && args+=(-fork="$per")
  if "$program" "${args[@]}" "$BUILD/corpus/$t" "$corpus" >"$BUILD/logs/$t.log" 2>&1; then
    echo ok >"$BUILD/logs/$t.status"
  else
    echo failed >"$BUILD/logs/$t.status"
  fi
}

echo "fuzz: ${#targets[@]} targets, ${SECONDS_EACH}s each, $JOBS at a time"
running=0
for t in "${targets[@]}"; do
  rm -f "$BUILD/logs/$t.status"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then wait -n; running=$((running - 1)); fi
done
wait

failed=0
printf '%-12s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for t in "${targets[@]}"; do
  log="$BUILD/logs/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # Forked workers print no final stats; their last status line counts the runs.
  [ -z "$execs" ] && execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  last=$(grep -E '(^#[0-9]+|^INFO: exiting).* cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  n=$(find "$BUILD/corpus/$t" -type f | wc -l)
  status=$(cat "$BUILD/logs/$t.status" 2>/dev/null || echo failed)
  printf '%-12s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$n" "$status"
  if [ "$status" != ok ]; then
    failed=1
    grep -E 'ERROR: |SUMMARY: |check failed|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
done
if [ "$failed" != 0 ]; then
  echo "fuzz: failures above; inputs in $BUILD/crashes/, logs in $BUILD/logs/" >&2
  exit 1
fi
