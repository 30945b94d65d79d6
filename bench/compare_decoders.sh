#!/usr/bin/env bash
# Side-by-side timings: our decoders (Google Benchmark) and the system tools on the same
# inputs. Usage: compare_decoders.sh BUILD_DIR   (a build with TROVANE_BENCHMARKS=ON)
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
data="$build/bench-data"
bash "$root/bench/make_decode_inputs.sh" "$data" "$root/build/fonts"
cd "$data"

# Mean wall time of N runs of a command, in milliseconds.
time_ms() {
  local n=$1; shift
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$n"); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo "scale=2; ($end - $start) / $n / 1000000" | bc
}

echo "== ours"
"$build/bench/quarn_dom_decode_bench" --benchmark_min_time=1 2>/dev/null | grep -E "^(decode|BM)" || true
"$build/bench/svg_tree_bench" --benchmark_min_time=1 2>/dev/null | grep -E "^parse" || true
echo "== tools (mean wall time per run, process start included)"
echo "djpeg picture.jpg          $(time_ms 20 djpeg -outfile /dev/null picture.jpg) ms"
echo "dwebp picture.webp         $(time_ms 20 dwebp picture.webp -ppm -o /dev/null) ms"
echo "convert picture.jpg rgba   $(time_ms 10 convert picture.jpg rgba:/dev/null) ms"
echo "convert picture.png rgba   $(time_ms 10 convert picture.png rgba:/dev/null) ms"
echo "convert picture.webp rgba  $(time_ms 10 convert picture.webp rgba:/dev/null) ms"
cp Outfit.woff2 /tmp/bench-outfit.woff2
echo "woff2_decompress Outfit    $(time_ms 20 woff2_decompress /tmp/bench-outfit.woff2) ms"
echo "rsvg-convert icons.svg     $(time_ms 10 rsvg-convert icons.svg -o /tmp/bench-icons.png) ms"
echo "true (process start)       $(time_ms 20 true) ms"
