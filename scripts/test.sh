#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build, a build with
# AddressSanitizer + UndefinedBehaviorSanitizer, and the Windows cross build whose
# tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/install-deps.sh build

JOBS=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CTEST_OUTPUT_ON_FAILURE=1
source scripts/xvfb.sh

# Runs one ctest suite and adds its count to the total printed at the end.
TOTAL_PASSED=0
run_ctest() {
  local log
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  [ "$status" -eq 0 ] || exit "$status"
  TOTAL_PASSED=$((TOTAL_PASSED + ${count:-0}))
}

echo "== plain build"
# -O1 without debug info keeps the compile short on small CI machines.
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" \
  -DTROVANE_BENCHMARKS=ON >/dev/null
cmake --build build/plain -j "$JOBS"
# Real-world CSS for the style engine's tests (npm registry; never committed).
bash packages/frelm/tests/data/fetch-bootstrap.sh build/plain
run_ctest --test-dir build/plain -j "$JOBS" --timeout 600

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_C_FLAGS="-O1 -g1" \
  -DTROVANE_SANITIZE=ON -DTROVANE_BENCHMARKS=OFF >/dev/null
cmake --build build/asan -j "$JOBS"
mkdir -p build/asan/frelm-data && cp build/plain/frelm-data/bootstrap.css build/asan/frelm-data/
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build/asan -j "$JOBS" --timeout 900

echo "== ThreadSanitizer build of the thread-using tests"; bash scripts/test-tsan.sh

echo "== Windows cross build under Wine"
cmake -S . -B build/mingw -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DTROVANE_PACKAGES="url;tarnwick;orbispane;text;quarn-shell-tarnwick;trovane_launcher" -DTROVANE_BENCHMARKS=OFF >/dev/null
cmake --build build/mingw -j "$JOBS"
export WINEPREFIX="$ROOT/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
run_ctest --test-dir build/mingw -j 2 --timeout 600
bash scripts/test-wine-core.sh build/plain build/mingw
wineserver -k >/dev/null 2>&1 || true

echo "$TOTAL_PASSED passed, 0 failed"
