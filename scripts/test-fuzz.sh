#!/usr/bin/env bash
# Runs every libFuzzer target of the tree over its seed corpus (scripts/fuzz-seeds.py)
# and a short, fixed number of mutations. Fails when a target does not build, has no
# seeds, or crashes. The targets are found, not listed: every *_LIBFUZZER option
# of the CMake files is turned on, and every executable linked as a fuzzer is built.
# Usage: scripts/test-fuzz.sh [--build DIR] [RUNS]   (mutations per target, default 2000)
#   --build DIR   use a clang build dir configured with the options that
#                 `scripts/test-fuzz.sh --cmake-options` prints (the test command's
#                 sanitizer build); without it the targets get a build dir of their own,
#                 build/fuzz, with clang and AddressSanitizer.
#   --cmake-options   print those options, one per line, and exit.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
BUILD=
case "${1:-}" in
--cmake-options)
  mapfile -t options < <(grep -rhoE 'option\([A-Z_]+_LIBFUZZER' --include=CMakeLists.txt --include='*.cmake' \
    packages trovane_launcher cmake | sed 's/option(//' | sort -u)
  [ ${#options[@]} -gt 0 ] || { echo "no libFuzzer options found" >&2; exit 1; }
  printf -- '-D%s=ON\n' "${options[@]}"
  exit 0
  ;;
--build)
  BUILD=$2
  shift 2
  ;;
esac
RUNS=${1:-2000}
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

if [ -z "$BUILD" ]; then
  BUILD=build/fuzz
  mapfile -t defines < <(bash "$0" --cmake-options)
  # Only the packages the targets need; -O1 without debug info keeps the compile small.
  FLAGS="-O1 -fsanitize=address -fno-omit-frame-pointer"
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address \
    -DTROVANE_BENCHMARKS=OFF \
    -DTROVANE_PACKAGES="profiler;url;geom;text;frelm;plokk;frelm_plokk;svg-tree;quarn-dom;trovane_launcher" \
    "${defines[@]}" >/dev/null
fi

# Executables whose link flags make them fuzzers ("-fsanitize=fuzzer", not "-fsanitize=fuzzer-no-link").
mapfile -t targets < <(awk '
  /^build [^ ]+: CXX_EXECUTABLE_LINKER__/ { exe = $2; sub(":$", "", exe); next }
  exe != "" && /^ *LINK_FLAGS = / { if ($0 ~ /-fsanitize=fuzzer( |$)/) print exe; exe = "" }
  /^$/ { exe = "" }' "$BUILD/build.ninja" | sort)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets configured"; exit 1; }
echo "fuzz targets: ${targets[*]##*/}"
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]##*/}"

# Seeds: the decoder samples made by their own encoders, then every target's corpus.
SAMPLES="$ROOT/$BUILD/samples"
bash packages/quarn-dom/tests/decode_make_samples.sh "$SAMPLES" "$ROOT/build/fonts" >/dev/null
rm -rf "$BUILD/seeds" "$BUILD/found"
python3 scripts/fuzz-seeds.py "$BUILD/seeds" "$SAMPLES"

# Mutations per target: the launcher's zip entry installs each input from a
# loopback server, so it gets fewer.
declare -A runs_of=([launcher_fuzz_zip]=$((RUNS / 10)))
failed=()
for target in "${targets[@]}"; do
  name=${target##*/}
  seeds="$BUILD/seeds/$name"
  if [ ! -d "$seeds" ]; then
    echo "== $name: no seed corpus (add one to scripts/fuzz-seeds.py)"
    failed+=("$name")
    continue
  fi
  # New inputs go to a scratch folder; the seed folder stays as generated.
  mkdir -p "$BUILD/found/$name"
  log="$BUILD/found/$name.log"
  if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "$BUILD/$target" -runs="${runs_of[$name]:-$RUNS}" -seed=1 \
      -timeout=60 -rss_limit_mb=2560 -print_final_stats=1 "$BUILD/found/$name" "$seeds" >"$log" 2>&1; then
    echo "== $name: $(find "$seeds" -type f | wc -l) seeds, $(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$') inputs run"
  else
    tail -n 40 "$log"
    echo "== $name: FAILED"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed fuzz targets: ${failed[*]}"
  exit 1
fi
