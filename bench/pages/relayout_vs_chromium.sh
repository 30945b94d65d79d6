#!/usr/bin/env bash
# Relayout after one text change, ours against Chromium's, measured in one run on this machine:
# the card page (5,430 elements) and the bootstrap page (5,035 elements) of pages.py.
#   bench/pages/relayout_vs_chromium.sh [build dir] [rounds]
# The build dir (default build/release) is a Release build with -DTROVANE_BENCHMARKS=ON;
# bootstrap.css is fetched into it when missing. BENCH=<quarn_dom_layout_bench binary> measures
# another build of ours against the same pages.
#
# Each round measures, one after the other:
#   - ours on one thread: BM_RelayoutAfterTextChange{Cards,Bootstrap} of quarn_dom_layout_bench
#     with --style_threads=1 (every style pass on the calling thread);
#   - ours with the style pool the launcher gets on this machine (the size is in the table);
#   - Chromium: chromium_relayout.js (the same text changes, each followed by a forced style
#     and layout).
# Ours: the medians of 9 repetitions of the process's CPU time (every thread) and the wall time
# per change. Chromium: the medians of 9 repetitions of the CPU time of every thread of every
# Chromium process and of the wall time of the page's loop per change (and, for reference, of
# its renderer main thread's CPU time, which does the style and layout).
# The headline is the CPU ratio (ours / Chromium's, all threads): it counts the work a thread
# pool spends, spinning included, and is the steadier figure on a busy machine. The wall ratio
# stands beside it. With several rounds the table gives the medians over the rounds.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
ROUNDS="${2:-1}"
bash "$ROOT/packages/frelm/tests/data/fetch-bootstrap.sh" "$BUILD" >/dev/null
if [ -z "${BENCH:-}" ]; then
  cmake --build "$BUILD" --target quarn_dom_layout_bench >/dev/null
  BENCH="$BUILD/bench/quarn_dom_layout_bench"
fi
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
LOAD_START="$(load)"
for round in $(seq 1 "$ROUNDS"); do
  for threads in one pool; do
    flag=()
    [ "$threads" = one ] && flag=(--style_threads=1)
    "$BENCH" "${flag[@]}" --benchmark_filter='BM_RelayoutAfterTextChange' --benchmark_repetitions=9 \
      --benchmark_report_aggregates_only=true --benchmark_format=json >"$OUT/ours-$threads-$round.json"
  done
  node "$ROOT/bench/pages/chromium_relayout.js" "$BUILD" >"$OUT/chromium-$round.json"
done
LOAD_END="$(load)"

python3 - "$OUT" "$ROUNDS" "$(nproc)" "$LOAD_START" "$LOAD_END" <<'PY'
import json, statistics, sys
out, rounds, cpus, load_start, load_end = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
median = statistics.median
ours = {}  # (page, threads) -> lists over the rounds
chromium = {}
for r in range(1, rounds + 1):
    for threads in ("one", "pool"):
        for b in json.load(open(f"{out}/ours-{threads}-{r}.json"))["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            page = "cards" if "Cards" in b["run_name"] else "bootstrap"
            unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            o = ours.setdefault((page, threads), {"cpu": [], "wall": [], "elements": 0, "threads": 0})
            o["cpu"].append(b["cpu_time"] * unit)
            o["wall"].append(b["real_time"] * unit)
            o["elements"] = int(b.get("elements", 0))
            o["threads"] = int(b.get("style_threads", 0))
    for line in open(f"{out}/chromium-{r}.json"):
        c = json.loads(line)
        e = chromium.setdefault(c["page"], {"cpu": [], "wall": [], "main": [], "version": c["chromium"]})
        for k in ("cpu", "wall", "main"):
            e[k].append(c[k + "_us"])
print(f"{cpus} logical processors; load average {load_start} at the start, {load_end} at the end; "
      f"{rounds} round(s); {next(iter(chromium.values()))['version']}")
print()
print("| page | ours on | CPU ratio | ours, CPU | Chromium, CPU | wall ratio | ours, wall | Chromium, wall "
      "| Chromium main thread, CPU |")
print("|---|---|---|---|---|---|---|---|---|")
for page in ("cards", "bootstrap"):
    c = {k: median(v) for k, v in chromium[page].items() if k != "version"}
    for threads in ("one", "pool"):
        o = ours[(page, threads)]
        cpu, wall = median(o["cpu"]), median(o["wall"])
        on = "1 thread" if o["threads"] <= 1 else f"pool of {o['threads']}"
        print(f"| {page} ({o['elements']} elements) | {on} | **{cpu / c['cpu']:.2f}** | {cpu:.0f} us | {c['cpu']:.0f} us "
              f"| {wall / c['wall']:.2f} | {wall:.0f} us | {c['wall']:.0f} us | {c['main']:.0f} us |")
print()
print("CPU: every thread of our benchmark process / of every Chromium process, per change; ratios are ours / Chromium's.")
PY
