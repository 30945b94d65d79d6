#!/usr/bin/env bash
# ThreadSanitizer run of the tests whose code runs on several threads: the window
# tests (window loop and test thread), the update path (its loopback servers run
# on threads of their own), the style engine's shared tables and the font cache,
# the document styled on the style pool and its font metrics asked from style threads.
# Builds only those tests, in build/tsan, against a oneTBB built with ThreadSanitizer
# (scripts/build-tsan-tbb.sh, cached by version) so that the style pool's threads
# are seen; frelm_pool_race_probe proves it. The system OpenGL driver is not
# instrumented; scripts/tsan.supp names its libraries and nothing else.
# With --build-only it builds them and stops (the test command builds in the background).
# Other arguments go to ctest (the test command adds --output-junit to count the cases).
# The style engine's tests read build/tsan/frelm-data/bootstrap.css, fetched when missing.
# Fails when a listed test is not defined in the build (renamed or left out): every one
# of them runs, or the run fails.
set -euo pipefail
BUILD_ONLY=0
if [ "${1:-}" = --build-only ]; then
  BUILD_ONLY=1
  shift
fi
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
source scripts/xvfb.sh

TESTS=(
  tarnwick_x11_window_test
  orbispane_frame_test
  orbispane_window_test
  launcher_window_test
  launcher_program_test
  frelm_atom_test
  frelm_cascade_test
  frelm_restyle_test
  frelm_animation_test
  profiler_test
  quarn_dom_resolve_test
  quarn_dom_font_metrics_test
  text_fonts_test
  launcher_updater_test
  launcher_interrupted_update_test
  launcher_fuzz_test
  launcher_shared_launcher_test
  launcher_worker_test
  frelm_pool_race_probe
)

TBB_PREFIX=$(bash scripts/build-tsan-tbb.sh | tail -n 1)

FLAGS="-O1 -g1 -fsanitize=thread"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_C_FLAGS="$FLAGS" \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DTROVANE_TSAN=ON -DTBB_DIR="$TBB_PREFIX/lib/cmake/TBB" -DCMAKE_PREFIX_PATH="$TBB_PREFIX" \
  -DTROVANE_BENCHMARKS=OFF -DTROVANE_PACKAGES="profiler;url;geom;text;frelm;plokk;frelm_plokk;svg-tree;quarn-dom;tarnwick;orbispane;trovane_launcher" >/dev/null
cmake --build build/tsan -j "$JOBS" --target "${TESTS[@]}"
[ "$BUILD_ONLY" -eq 0 ] || exit 0
bash packages/frelm/tests/data/fetch-bootstrap.sh build/tsan

REGEX="^($(IFS='|'; echo "${TESTS[*]}"))\$"
mapfile -t DEFINED < <(ctest --test-dir build/tsan -N -R "$REGEX" | sed -n 's/^ *Test *#[0-9]*: //p')
MISSING=()
for t in "${TESTS[@]}"; do
  printf '%s\n' "${DEFINED[@]}" | grep -qxF "$t" || MISSING+=("$t")
done
if [ ${#MISSING[@]} -gt 0 ]; then
  echo "test-tsan: not defined as tests in build/tsan: ${MISSING[*]}" >&2
  exit 1
fi
# A few kill points are enough here: the run looks for races, not for torn installations.
TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
TROVANE_KILL_POINTS="${TROVANE_KILL_POINTS:-6}" \
  ctest --test-dir build/tsan -R "$REGEX" --no-tests=error -j "$JOBS" --timeout 900 --output-on-failure "$@"
