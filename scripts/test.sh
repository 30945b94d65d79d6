#!/usr/bin/env bash
# Sets up, builds and runs every test: a Release build (its benchmarks run once each),
# a clang build with AddressSanitizer + UndefinedBehaviorSanitizer that runs every
# native test and the libFuzzer targets, a ThreadSanitizer build of the thread-using
# tests, and the Windows cross build whose tests run under Wine (those two build in the
# background while the native steps run). Every test step runs even when an earlier one
# failed; a failed background build counts as one failed case and only the steps that
# need it are left out; a failed foreground build stops the command. The last line,
# printed on every exit, counts test cases: "N passed, N failed, N skipped" (a stop
# counts as one failed case, named above it), and the command fails when any case failed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

TOTAL_PASSED=0
TOTAL_FAILED=0
TOTAL_SKIPPED=0
FAILED_CASES=()

# count_cases PASSED FAILED SKIPPED [failed case names...] : adds to the totals.
count_cases() {
  TOTAL_PASSED=$((TOTAL_PASSED + $1))
  TOTAL_FAILED=$((TOTAL_FAILED + $2))
  TOTAL_SKIPPED=$((TOTAL_SKIPPED + $3))
  shift 3
  FAILED_CASES+=("$@")
}

# The totals on every exit. STAGE names what runs in front; an exit before the end (a
# failed build or set-up, a signal) counts it as a failed case.
STAGE="set-up (scripts/install-deps.sh)"
FINISHED=0
LANE_PIDS=()
stop_lanes() {
  local pid
  for pid in "${LANE_PIDS[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  kill "${TROVANE_XVFB_PID:-}" 2>/dev/null || true
}
on_exit() {
  local status=$?
  stop_lanes
  if [ "$FINISHED" -eq 0 ]; then
    local how="failed (exit status $status)"
    [ "$status" -le 128 ] || how="interrupted (signal $((status - 128)))"
    echo "== stopped: $STAGE $how; the steps after it did not run"
    count_cases 0 1 0 "$STAGE: $how, the command stopped there"
  fi
  if [ "$TOTAL_FAILED" -gt 0 ]; then
    echo "Failed:"
    printf '  %s\n' "${FAILED_CASES[@]}"
  fi
  echo "$TOTAL_PASSED passed, $TOTAL_FAILED failed, $TOTAL_SKIPPED skipped"
  if [ "$FINISHED" -eq 0 ] && [ "$status" -eq 0 ]; then exit 1; fi
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash scripts/install-deps.sh build

STAGE="set-up (Xvfb)"
JOBS=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CTEST_OUTPUT_ON_FAILURE=1
source scripts/xvfb.sh
# xvfb.sh set a trap of its own: on_exit stops Xvfb too.
trap on_exit EXIT
# Tests that need a display fail, rather than skip, when they have none.
export TROVANE_REQUIRE_DISPLAY=1

# run_ctest NAME [ctest arguments...] : runs one ctest suite and counts its test cases
# from the GoogleTest reports. Set GTEST_XML_PREFIX (e.g. "Z:" under Wine) when the
# test programs see the file system through a drive letter.
run_ctest() {
  local name=$1
  shift
  run_ctest_command "$name" ctest "$@"
}
# run_ctest_command NAME COMMAND... : the same for a command that ends in a ctest run
# and hands that run the arguments it is given after its own (scripts/test-tsan.sh).
run_ctest_command() {
  local name=$1
  shift
  local dir
  dir=$(mktemp -d)
  { GTEST_OUTPUT="xml:${GTEST_XML_PREFIX:-}$dir/" "$@" --output-junit "$dir/ctest-junit.xml" 2>&1 ||
    echo "$?" >"$dir/status"; } | tee "$dir/ctest.log"
  local status
  status=$(cat "$dir/status" 2>/dev/null || echo 0)
  # With --repeat until-pass:N a failed program runs again and counts by its last run;
  # the programs that failed first and then passed are named.
  local again=() program
  while read -r program; do
    grep -qE "Test +#[0-9]+: $program \.+ +Passed" "$dir/ctest.log" && again+=("$program")
  done < <(sed -nE 's/.*Test +#[0-9]+: ([^ ]+) \.+\*\*\*.*/\1/p' "$dir/ctest.log" | sort -u)
  [ "${#again[@]}" -eq 0 ] || echo "== $name: passed only when run again: ${again[*]}"
  local counts passed failed skipped
  counts=$(python3 "$ROOT/scripts/count-test-cases.py" "$dir/ctest-junit.xml" "$dir" 2>"$dir/failed.txt")
  read -r passed failed skipped <<<"$counts"
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
    echo "FAILED ctest exited with $status" >>"$dir/failed.txt"
  fi
  local names=()
  mapfile -t names <"$dir/failed.txt"
  count_cases "$passed" "$failed" "$skipped" "${names[@]/#FAILED /$name: }"
  echo "== $name: $passed passed, $failed failed, $skipped skipped"
  rm -rf "$dir"
}

# run_step NAME COMMAND... : runs a command that is one case (passes when it exits 0);
# its output is shown only when it fails.
run_step() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    count_cases 1 0 0
  else
    local status=$?
    tail -n 40 "$log"
    echo "== $name: exited with $status"
    count_cases 0 1 0 "$name"
  fi
  rm -f "$log"
}

# Builds that need nothing from the native ones run in the background at the lowest
# priority, from the start, each in a lane of its own: the Windows libraries and cross
# build; oneTBB with ThreadSanitizer, then (once the Windows lane has ended, so that
# the Windows build, needed first, has the idle CPU to itself) the ThreadSanitizer
# build; and the Wine prefix. They take the CPU the steps in front leave idle
# (downloads, configure scripts, tests that wait on windows, servers and time-outs)
# and give it back whenever those want it; the step that needs a result waits for it
# there. A failed lane leaves out only the steps that need it.
STAGE="set-up (background lanes)"
mkdir -p build/ci-logs
rm -f build/ci-logs/*.ok build/ci-logs/*.ended
declare -A LANE_PID_OF
# start_lane NAME COMMAND... : runs a command in the background at the lowest priority,
# its output in build/ci-logs/NAME.log.
start_lane() {
  local name=$1
  shift
  # A process group of its own (job control on for the start), so that an early exit
  # stops the whole lane; the same session, so that its low priority counts against the
  # steps in front (a new session would be scheduled as a group of equal weight).
  # build/ci-logs/NAME.ended marks its end, for a lane that waits for another, and
  # holds its exit status.
  set -m
  nice -n 19 bash -c '"${@:2}"; status=$?; echo "$status" >"build/ci-logs/$1.ended"; exit $status' lane "$name" "$@" \
    >"build/ci-logs/$name.log" 2>&1 &
  LANE_PID_OF[$name]=$!
  set +m
  LANE_PIDS+=("${LANE_PID_OF[$name]}")
}
# join_lane NAME WHAT : waits for a lane. A failed lane shows the end of its log and
# counts as one failed case, saying that WHAT did not run; join_lane then fails.
join_lane() {
  local status=0
  wait "${LANE_PID_OF[$1]}" 2>/dev/null || status=$?
  # The status the lane wrote stands: bash forgets a finished background job once a
  # later child of this shell gets its process id (ids wrap around on a busy machine),
  # and wait then says 127 for a lane that passed.
  [ ! -s "build/ci-logs/$1.ended" ] || status=$(<"build/ci-logs/$1.ended")
  [ "$status" -ne 0 ] || return 0
  tail -n 60 "build/ci-logs/$1.log"
  echo "== $1 lane: exited with $status (its log: build/ci-logs/$1.log); $2 did not run"
  count_cases 0 1 0 "$1 lane: exited with $status (build/ci-logs/$1.log); $2 did not run"
  return 1
}

export WINEPREFIX="$ROOT/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A prefix left half-made by an interrupted run has no system folder: it is made anew.
[ -d "$WINEPREFIX/drive_c/windows/system32" ] || rm -rf "$WINEPREFIX"
start_lane wineprefix bash scripts/wine-prefix.sh
start_lane windows bash scripts/windows-build.sh
start_lane tsan sh -c 'bash scripts/build-tsan-tbb.sh >/dev/null &&
  while [ ! -e build/ci-logs/windows.ended ]; do sleep 1; done &&
  bash scripts/test-tsan.sh --build-only'

# Every build is a unity build (several sources per compiler run): the compile of a
# cold CI machine is mostly the parsing of the same headers, which this does once per
# batch. A developer's own build dirs are unaffected.
UNITY=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)

echo "== Release build (what a user or packager builds), its benchmarks run once each"
STAGE="Release build (build/ci-release)"
cmake -S . -B build/ci-release -G Ninja -DCMAKE_BUILD_TYPE=Release "${UNITY[@]}" \
  -DTROVANE_BENCHMARKS=ON >/dev/null
cmake --build build/ci-release -j "$JOBS"
# Real-world CSS for the style engine's tests and benchmarks (npm registry; never committed).
STAGE="bootstrap.css fetch (packages/frelm/tests/data/fetch-bootstrap.sh)"
bash packages/frelm/tests/data/fetch-bootstrap.sh build/ci-release
STAGE="benchmarks"
benches=0
for bench in build/ci-release/bench/*_bench; do
  [ -x "$bench" ] || continue
  benches=$((benches + 1))
  run_step "$(basename "$bench")" env TROVANE_BENCH_SMOKE=1 "$bench" --benchmark_min_time=0.001
done
if [ "$benches" -eq 0 ]; then
  echo "== benchmarks: no build/ci-release/bench/*_bench program was found"
  count_cases 0 1 0 "benchmarks: none found in build/ci-release/bench"
fi

# The sanitizer build is clang's: it compiles it in about two thirds of GCC's time,
# and the libFuzzer targets build in the same tree (their libraries carry the
# fuzzer's coverage tables; the other programs ignore them). The libraries are
# optimised (-O1), the test programs themselves not (-O0: a third of the compile,
# and the tests' time is spent in the libraries); lld links in a fifth of ld's time.
echo "== sanitizer build (clang; ASan + UBSan, the libFuzzer targets in it): every native test"
STAGE="sanitizer build (build/asan)"
mapfile -t FUZZ_OPTIONS < <(bash scripts/test-fuzz.sh --cmake-options)
# A build dir keeps the compiler it was made with: one made by GCC is made anew.
if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang' build/asan/CMakeCache.txt; then
  rm -rf build/asan
fi
CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_C_FLAGS="-O1 -g1" "${UNITY[@]}" -DTROVANE_SANITIZE=ON \
  -DTROVANE_TEST_COMPILE_OPTIONS=-O0 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DTROVANE_BENCHMARKS=OFF "${FUZZ_OPTIONS[@]}" >/dev/null
cmake --build build/asan -j "$JOBS"
STAGE="sanitizer tests"
mkdir -p build/asan/frelm-data && cp build/ci-release/frelm-data/bootstrap.css build/asan/frelm-data/
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest asan --test-dir build/asan -j "$JOBS" --timeout 900

echo "== libFuzzer targets, each over its seeds and a few mutations"
run_step fuzz bash scripts/test-fuzz.sh --build build/asan

echo "== Windows cross build under Wine"
STAGE="Windows steps"
if join_lane windows "the Windows steps (wine, windows-imports, wine-core, wine-e2e, wine-dpi)"; then
  run_step windows-imports bash scripts/check-windows-imports.sh build/mingw
  if join_lane wineprefix "the Wine steps (wine, wine-core, wine-e2e, wine-dpi)"; then
    mkdir -p build/mingw/frelm-data && cp build/ci-release/frelm-data/bootstrap.css build/mingw/frelm-data/
    # Wine now and then fails a program as it starts: on otherwise passing runs one
    # ended after 0.02 s with no output, and one CreateProcess failed with Wine's
    # internal error (1359), where the same programs passed hundreds of times in a row
    # alone and on busy cores. A failed program runs once more: the first failure stays
    # in the log above, and the programs that passed only then are named.
    GTEST_XML_PREFIX="Z:" run_ctest wine --test-dir build/mingw -j 2 --timeout 600 --repeat until-pass:2
    run_step wine-core bash scripts/test-wine-core.sh build/ci-release build/mingw
    run_step wine-e2e bash scripts/test-wine-e2e.sh build/ci-release build/mingw
    run_step wine-dpi bash scripts/test-wine-dpi.sh build/ci-release build/mingw
    wineserver -k >/dev/null 2>&1 || true
  fi
fi

echo "== ThreadSanitizer build of the thread-using tests"
STAGE="ThreadSanitizer steps"
if join_lane tsan "the ThreadSanitizer tests"; then
  mkdir -p build/tsan/frelm-data && cp build/ci-release/frelm-data/bootstrap.css build/tsan/frelm-data/
  run_ctest_command tsan bash scripts/test-tsan.sh
fi

FINISHED=1
[ "$TOTAL_FAILED" -eq 0 ]
