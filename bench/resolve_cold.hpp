// The first resolve of a whole page, timed alone, and its figure per element: shared by the
// page benchmarks of quarn-dom (quarn_dom_layout_bench, quarn_dom_bootstrap_bench).
#pragma once

#include <quarn_dom/document.hpp>
#include <quarn_dom/resolve.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>

namespace bench_resolve {

/// The elements of a built document (anonymous blocks and pseudo-elements not counted).
inline std::size_t count_elements(const quarn_dom::BaseDocument& doc) {
    std::size_t n = 0;
    doc.nodes->for_each([&](const quarn_dom::Node& node) { n += node.is_element() ? 1 : 0; });
    return n;
}

/// The counters of a page of `elements` elements: their number, and the time per element
/// in microseconds.
inline void per_element(benchmark::State& state, std::size_t elements) {
    state.counters["elements"] = double(elements);
    state.counters["per_element_us"] = benchmark::Counter(double(state.iterations()) * double(elements) * 1e-6,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// The first resolve of a page that `make` builds anew for each run (a pointer to something
/// with a `doc`, built and dropped outside the timing); `elements(page)` is what the time per
/// element counts.
template <typename Make, typename Elements>
void resolve_cold(benchmark::State& state, Make make, Elements elements) {
    std::size_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = make();
        count = elements(*page);
        state.ResumeTiming();
        quarn_dom::resolve(*page->doc, 0);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    per_element(state, count);
}

/// The same, per element of the built document.
template <typename Make>
void resolve_cold(benchmark::State& state, Make make) {
    resolve_cold(state, make, [](const auto& page) { return count_elements(*page.doc); });
}

}  // namespace bench_resolve
