// The whole pipeline (style, boxes, inline layout, layout) over the bootstrap page
// (bench/pages: 5,000 elements under bootstrap's stylesheet, Outfit text, 800 x 600), cold:
// the first resolve after the page is built. The time is the CPU time of the whole
// process, every thread's (the style pool's too); per element over the page's elements.
// The browser engine's figures for the same page: bench/pages/chromium_style_times.mjs.
#include "pages/bootstrap_page.hpp"
#include "resolve_cold.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>
#include <quarn_dom_testing/support.hpp>

#include <benchmark/benchmark.h>


using namespace quarn_dom;

namespace {

using bench_pages::bootstrap_css;

struct Page {
    std::unique_ptr<BaseDocument> doc;
    std::size_t elements = 0;

    Page() {
        DocumentOptions o;
        o.font_context = quarn_dom::testing::test_fonts();
        o.viewport = ViewportInfo{bench_pages::PAGE_WIDTH, bench_pages::PAGE_HEIGHT, 1.0f, 1.0f, 0};
        doc = BaseDocument::make(std::move(o));
        DocumentMutator m(*doc);
        const auto page = bench_pages::bootstrap_page();
        std::vector<NodeId> made;
        for (const auto& e : page) {
            std::vector<Attribute> attrs;
            if (*e.cls) attrs.push_back(Attribute{QualName::html("class"), e.cls});
            made.push_back(m.create_element(QualName::html(e.tag), std::move(attrs)));
            if (e.text) m.append_children(made.back(), {m.create_text_node(bench_pages::PAGE_TEXT)});
        }
        // bootstrap and the page's own rules, as style elements in the head
        const NodeId head = m.create_element(QualName::html("head"), {});
        for (const std::string& css : {bootstrap_css(), std::string(bench_pages::PAGE_EXTRA_CSS)}) {
            const NodeId style = m.create_element(QualName::html("style"), {});
            m.append_children(style, {m.create_text_node(css)});
            m.append_children(head, {style});
        }
        m.append_children(made[0], {head});
        for (std::size_t i = 1; i < page.size(); ++i) m.append_children(made[std::size_t(page[i].parent)], {made[i]});
        m.append_children(0, {made[0]});
        elements = page.size();
    }
};

void BM_BootstrapPipelineCold(benchmark::State& state) {
    if (bootstrap_css().empty()) return state.SkipWithError(bench_pages::BOOTSTRAP_CSS_MISSING);
    // per element of the page (the head and its style elements not counted)
    bench_resolve::resolve_cold(state, [] { return std::make_unique<Page>(); },
                                [](const Page& page) { return page.elements; });
    state.counters["page"] = double(bench_pages::page_digest(bench_pages::bootstrap_page()));
}
BENCHMARK(BM_BootstrapPipelineCold)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
