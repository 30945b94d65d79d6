#!/usr/bin/env bash
# Measures the bootstrap page in both engines in one run and prints the ratios:
# style from scratch and full restyle per element (frelm_bench: BM_MatchAndCascade,
# BM_PoolScaling/1), the whole pipeline cold (quarn_dom_bootstrap_bench), each as CPU time
# of every thread, beside headless Chromium's renderer CPU time for the same work
# (chromium_style_times.mjs). Use a Release build:
#   bench/pages/compare_bootstrap.sh <build dir> [repetitions]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?usage: compare_bootstrap.sh <build dir> [repetitions]}" && pwd)"
REPS="${2:-9}"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
bash "$ROOT/packages/frelm/tests/data/fetch-bootstrap.sh" "$BUILD"

"$BUILD/bench/frelm_bench" --benchmark_filter='BM_MatchAndCascade|BM_PoolScaling/1/' \
  --benchmark_repetitions="$REPS" --benchmark_format=json >"$OUT/frelm.json" 2>/dev/null
"$BUILD/bench/quarn_dom_bootstrap_bench" --benchmark_repetitions="$REPS" --benchmark_format=json \
  >"$OUT/pipeline.json" 2>/dev/null
node "$HERE/chromium_style_times.mjs" "$BUILD/frelm-data/bootstrap.css" "$ROOT/build/fonts" "$OUT/chromium.json" \
  "$REPS" >/dev/null 2>&1

python3 - "$OUT" <<'PY'
import json, statistics, sys
out = sys.argv[1]
def runs(path, prefix):
    data = json.load(open(f"{out}/{path}"))
    return [b for b in data["benchmarks"] if b["name"].startswith(prefix) and b.get("run_type") == "iteration"]
def median(xs):
    return statistics.median(xs)
style = runs("frelm.json", "BM_MatchAndCascade")
restyle = runs("frelm.json", "BM_PoolScaling/1/")
pipeline = runs("pipeline.json", "BM_BootstrapPipelineCold")
chromium = json.load(open(f"{out}/chromium.json"))
n = chromium["elements"]
page = {int(b["page"]) for b in style + pipeline}
if page != {chromium["page_digest"]}:
    sys.exit(f"not the same page: {page} against {chromium['page_digest']}")
ours = {
    "style from scratch, per element (us)": median(b["cpu_time"] for b in style) * 1000 / n,
    "full restyle, per element (us)": median(b["cpu_per_element_us"] for b in restyle),
    "whole pipeline cold (ms)": median(b["cpu_time"] for b in pipeline),
}
theirs = {
    "style from scratch, per element (us)": chromium["style_from_scratch"]["per_element_us"],
    "full restyle, per element (us)": chromium["full_restyle"]["per_element_us"],
    "whole pipeline cold (ms)": chromium["pipeline_cold"]["median_ms"],
}
print(f"bootstrap page, {n} elements; {chromium['chromium']}; medians of CPU time")
print(f"{'work':40} {'ours':>10} {'browser':>10} {'ratio':>7}")
for k in ours:
    print(f"{k:40} {ours[k]:10.2f} {theirs[k]:10.2f} {ours[k] / theirs[k]:7.2f}")
PY
