// to_layout_style per node: the computed styles of a 5,000-element page (text blocks, flex
// rows, a grid with templates and placements, calc() sizes, a table) converted once per
// iteration, as the style flush does after a full restyle.
#include "style_doc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace frelm_plokk_test;

namespace {

const char* const PAGE_CSS = R"(
body { margin: 8px; font-size: 14px; }
.row { display: flex; gap: 8px; padding: 4px 8px; align-items: center; justify-content: space-between; }
.cell { flex: 1 1 0; min-width: 0; border: 1px solid #ccc; margin: 2px auto; }
.grid { display: grid; grid-template-columns: [a] 100px repeat(3, [c] minmax(50px, 1fr)) [z];
        grid-template-areas: "h h h h" "s m m m"; grid-auto-rows: minmax(20px, auto); gap: 4px 6px; }
.grid > p { grid-column: span 2; grid-row: 2 / -1; }
.wide { width: calc(100% - 24px); max-width: 600px; aspect-ratio: 16 / 9; }
.abs { position: absolute; top: 10px; right: 5%; overflow: hidden; }
)";

struct Page {
    Node root{"html"};
    std::vector<frelm::ComputedStyle> styles;
};

Page& page() {
    static Page p = [] {
        Page page;
        Node& body = page.root.add("body");
        int made = 2;
        while (made < 5000) {
            Node& row = body.add("div", "row");
            for (int i = 0; i < 4; ++i) row.add("span", i == 3 ? "cell abs" : "cell").add("b");
            Node& grid = body.add("section", "grid");
            for (int i = 0; i < 6; ++i) grid.add(i % 2 ? "p" : "div", i == 0 ? "wide" : "");
            Node& table = body.add("table");
            Node& tr = table.add("tbody").add("tr");
            for (int i = 0; i < 3; ++i) tr.add("td");
            body.add("p").add("a");
            made += 1 + 8 + 1 + 6 + 1 + 2 + 3 + 2;
        }
        Styler styler(PAGE_CSS);
        styler.style_tree(page.root, [&](const Node&, const frelm::ComputedStyle& s) { page.styles.push_back(s); });
        return page;
    }();
    return p;
}

// The argument is how many of the page's styles are converted: the first 250 stay in the
// cache between iterations, all 5,000 (several MB of computed values) do not.
void BM_ToLayoutStylePerNode(benchmark::State& state) {
    const auto& all = page().styles;
    const std::vector<frelm::ComputedStyle> styles(all.begin(),
                                                   all.begin() + std::min<std::ptrdiff_t>(state.range(0), all.size()));
    for (auto _ : state) {
        for (const auto& s : styles) {
            plokk::LayoutStyle out = frelm_plokk::to_layout_style(*s);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["nodes"] = double(styles.size());
    state.counters["time_per_node"] = benchmark::Counter(double(styles.size()) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToLayoutStylePerNode)->Arg(250)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
