#!/usr/bin/env bash
# Builds KORVEL and runs every test; exits non-zero when any test fails.
#   bash scripts/test.sh              the normal build, in build/
#   bash scripts/test.sh --sanitize   every target under AddressSanitizer and UBSan, in
#                                     build-sanitize/: any memory error, leak or undefined
#                                     behaviour fails its test
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --sanitize ]; then
  shift
  export BUILD_DIR="${BUILD_DIR:-build-sanitize}"
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    bash scripts/setup.sh
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=ON -DKORVEL_BUILD_BENCH=OFF
  fi
  supp="$(pwd)/scripts/sanitize.supp"
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi
bash scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"

# The store's engine tests run on a survey file and on a survey on a
# throwaway PostgreSQL server, stopped and removed however the run ends.
source scripts/test_server.sh
start_test_server

cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
