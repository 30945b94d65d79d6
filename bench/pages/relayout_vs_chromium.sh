#!/usr/bin/env bash
# Relayout after one text change, ours against Chromium's, measured in one run on this machine:
# the card page (5,430 elements) and the bootstrap page (5,035 elements) of pages.py.
#   bench/pages/relayout_vs_chromium.sh [build dir]   (default build/release, a Release build
#   with -DTROVANE_BENCHMARKS=ON; bootstrap.css is fetched into it when missing)
# Ours: BM_RelayoutAfterTextChange{Cards,Bootstrap} of quarn_dom_layout_bench, the medians of
# 9 repetitions, CPU time (all threads) and wall time. Chromium: chromium_relayout.js (median
# over batches of the same text changes, each followed by a forced style and layout; wall time
# of the renderer's main thread, which runs the loop). The wall-time ratio compares like with
# like on a busy machine.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
bash "$ROOT/packages/frelm/tests/data/fetch-bootstrap.sh" "$BUILD"
cmake --build "$BUILD" --target quarn_dom_layout_bench >/dev/null
OURS="$(mktemp)"
trap 'rm -f "$OURS"' EXIT
"$BUILD/bench/quarn_dom_layout_bench" --benchmark_filter='BM_RelayoutAfterTextChange' --benchmark_repetitions=9 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$OURS"
BROWSER="$(node "$ROOT/bench/pages/chromium_relayout.js" "$BUILD")"
python3 - "$OURS" "$BROWSER" <<'PY'
import json, sys
ours = json.load(open(sys.argv[1]))
medians = {}
for b in ours["benchmarks"]:
    if b.get("aggregate_name") == "median":
        page = "cards" if "Cards" in b["run_name"] else "bootstrap"
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        medians[page] = (b["cpu_time"] * unit, b["real_time"] * unit, b.get("elements", 0))
print("| page | elements | ours, CPU | ours, wall | Chromium, wall | ratio (wall) |")
print("|---|---|---|---|---|---|")
for line in sys.argv[2].splitlines():
    r = json.loads(line)
    cpu, wall, elements = medians[r["page"]]
    print("| %s | %d | %.0f us | %.0f us | %.0f us | %.2f |" % (r["page"], elements, cpu, wall, r["median_us"],
                                                           wall / r["median_us"]))
PY
