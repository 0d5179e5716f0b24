#!/usr/bin/env bash
# Runs a fuzz target (or every one in turn) for a number of seconds each:
#   bash scripts/fuzz.sh TARGET SECONDS     e.g. bash scripts/fuzz.sh ipr_import 600
#   bash scripts/fuzz.sh all SECONDS
#   bash scripts/fuzz.sh list
# Targets are built with clang, libFuzzer, AddressSanitizer and UBSan into
# build-fuzz/. The corpus grows in build-fuzz/fuzz/corpus/TARGET (seeded from
# the test fixtures); a crashing, hanging or leaking input is written to
# build-fuzz/fuzz/findings/TARGET/ and the run exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || { [ "$1" != list ] && [ $# -lt 2 ]; }; then
  echo "usage: bash scripts/fuzz.sh TARGET|all SECONDS   (bash scripts/fuzz.sh list names the targets)" >&2
  exit 2
fi
bash scripts/setup.sh
export CCACHE_BASEDIR="$(pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEL_FUZZ=ON -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF >/dev/null
else
  cmake "$BUILD_DIR" >/dev/null  # picks up targets and seed files added since
fi
mapfile -t TARGETS < "$BUILD_DIR/fuzz/targets.txt"
if [ "$1" = list ]; then printf '%s\n' "${TARGETS[@]}"; exit 0; fi
if [ "$1" = all ]; then
  RUN=("${TARGETS[@]}")
else
  if ! printf '%s\n' "${TARGETS[@]}" | grep -qx "$1"; then
    echo "unknown fuzz target '$1'; targets: ${TARGETS[*]}" >&2
    exit 2
  fi
  RUN=("$1")
fi
SECONDS_EACH="$2"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "${RUN[@]/#/fuzz_}"

# Leaks are findings; UB reports stop the run like a crash.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
status=0
for t in "${RUN[@]}"; do
  dir="$BUILD_DIR/fuzz"
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  dict=()
  if [ -s "$dir/$t.dict_path" ]; then dict=("-dict=$(cat "$dir/$t.dict_path")"); fi
  max_len=65536
  if [ -s "$dir/$t.max_len" ]; then max_len="$(cat "$dir/$t.max_len")"; fi
  echo "== fuzz_$t for ${SECONDS_EACH}s"
  # nice: the machine is shared; one core, one target at a time.
  if ! nice -n 10 "$dir/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
       -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" "${dict[@]}" \
       "$dir/corpus/$t" "$dir/seeds/$t"; then
    echo "== fuzz_$t: FINDING, see $dir/findings/$t/" >&2
    status=1
  fi
done
exit $status
