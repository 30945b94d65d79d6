// frelm benchmarks: stylesheet parsing (time per rule), match + cascade over the bootstrap
// page (bench/pages: 5,000 elements; CPU time per element), restyles after a :hover toggle
// and a root class change, and a full restyle on 1, 3 and 6 threads (wall time and the CPU
// time of every thread per element); all on the bootstrap distribution stylesheet.
#include "test_dom.h"
#include "pages/bootstrap_page.hpp"

#include <frelm/traversal.h>
#include <frelm/user_agent.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>

using namespace frelm;
using namespace frelm_test;

namespace {

using bench_pages::bootstrap_css;

// The time per item of `items` handled in each iteration.
benchmark::Counter time_per(const benchmark::State& state, std::size_t items) {
    return benchmark::Counter(double(items) * double(state.iterations()),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::size_t count_rules(const std::vector<CssRule>& rules) {
    std::size_t n = 0;
    for (const auto& r : rules) {
        ++n;
        if (auto* m = std::get_if<std::shared_ptr<MediaRule>>(&r.rule)) n += count_rules((*m)->rules);
    }
    return n;
}

void BM_ParseStylesheet(benchmark::State& state) {
    const std::string& css = bootstrap_css();
    if (css.empty()) return state.SkipWithError(bench_pages::BOOTSTRAP_CSS_MISSING);
    auto lock = SharedRwLock::create();
    std::size_t rules = 0;
    for (auto _ : state) {
        ParseOptions o;
        o.lock = lock;
        auto sheet = Stylesheet::parse(css, o);
        ReadGuard g(lock);
        rules = count_rules(sheet->rules(g));
        benchmark::DoNotOptimize(sheet);
    }
    state.counters["rules"] = double(rules);
    state.counters["time_per_rule"] = time_per(state, rules);
    state.SetBytesProcessed(std::int64_t(css.size()) * state.iterations());
}
BENCHMARK(BM_ParseStylesheet)->Unit(benchmark::kMillisecond);

// The bootstrap page (bench/pages/bootstrap_page.hpp) as a test tree.
std::unique_ptr<TestElement> build_document(std::size_t& count) {
    const auto page = bench_pages::bootstrap_page();
    std::vector<TestElement*> made;
    auto root = std::make_unique<TestElement>(page[0].tag);
    made.push_back(root.get());
    for (std::size_t i = 1; i < page.size(); ++i) {
        const auto& e = page[i];
        std::vector<std::pair<std::string, std::string>> attrs;
        if (*e.cls) attrs.push_back({"class", e.cls});
        TestElement& el = made[std::size_t(e.parent)]->add(e.tag, std::move(attrs));
        if (e.text) el.text();
        made.push_back(&el);
    }
    count = page.size();
    return root;
}

// The page under the user agent's sheet and bootstrap's.
struct Page {
    Styler styler;
    std::size_t elements = 0;
    std::unique_ptr<TestElement> doc = build_document(elements);
    Page() {
        styler.add_sheet(user_agent_stylesheet(), Origin::UserAgent);
        styler.add_sheet(bootstrap_css(), Origin::Author);
    }
};

void BM_MatchAndCascade(benchmark::State& state) {
    if (bootstrap_css().empty()) return state.SkipWithError(bench_pages::BOOTSTRAP_CSS_MISSING);
    Page page;
    Styler& styler = page.styler;
    ReadGuard guard(styler.lock());
    styler.stylist().flush(guard);
    StyleCache::Stats stats;
    for (auto _ : state) {
        StyleCache cache;  // one style pass
        std::function<void(const TestElement&, const ComputedStyle&)> walk = [&](const TestElement& e,
                                                                                const ComputedStyle& parent) {
            auto styles = styler.stylist().resolve_style(e, parent, guard, cache);
            for (const auto& c : e.children()) walk(*c, styles.primary);
        };
        walk(*page.doc, nullptr);
        stats = cache.stats();
    }
    state.counters["elements"] = double(page.elements);
    state.counters["page"] = double(bench_pages::page_digest(bench_pages::bootstrap_page()));
    state.counters["shared"] = double(stats.shared);
    state.counters["matched"] = double(stats.matched);
    state.counters["cascaded"] = double(stats.cascaded);
    state.counters["time_per_element"] = time_per(state, page.elements);
}
BENCHMARK(BM_MatchAndCascade)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The page styled once, then restyled after one change per iteration.
struct StyledPage : Page {
    StyledPage() { pass(nullptr); }
    TraversalStats pass(StylePool* pool, const std::vector<std::pair<TestElement*, ElementSnapshot>>& snaps = {}) {
        ReadGuard g(styler.lock());
        if (styler.stylist().flush(g)) invalidate_all(*doc);
        std::vector<SnapshotEntry> entries;
        for (auto& [e, s] : snaps) entries.push_back({e, &s});
        invalidate_snapshots(styler.stylist(), entries);
        RestyleContext ctx;
        ctx.stylist = &styler.stylist();
        ctx.guard = &g;
        ctx.pool = pool;
        if (!needs_traversal(*doc)) return {};
        return restyle_subtree(*doc, ctx);
    }
};

void BM_RestyleAfterHover(benchmark::State& state) {
    if (bootstrap_css().empty()) return state.SkipWithError(bench_pages::BOOTSTRAP_CSS_MISSING);
    StyledPage page;
    // a button deep in the page
    TestElement* button = nullptr;
    for (auto* e : page.doc->subtree())
        if (e->attribute_value(Atom("class")).value_or("").find("btn btn-primary") == 0) { button = e; break; }
    bool on = false;
    std::size_t restyled = 0;
    for (auto _ : state) {
        ElementSnapshot snap;
        snap.state = button->element_state();
        button->set_state(ElementState::HOVER, on = !on);
        restyled = page.pass(nullptr, {{button, snap}}).restyled;
    }
    state.counters["restyled"] = double(restyled);
}
BENCHMARK(BM_RestyleAfterHover)->Unit(benchmark::kMicrosecond);

void BM_RestyleAfterRootClass(benchmark::State& state) {
    if (bootstrap_css().empty()) return state.SkipWithError(bench_pages::BOOTSTRAP_CSS_MISSING);
    StyledPage page;
    // a theme class on the root that a descendant selector reads: the whole page restyles
    page.styler.add_sheet(".theme-dark p, .theme-dark div { color: #eee }");
    page.pass(nullptr);
    TestElement& root = *page.doc;
    bool on = false;
    std::size_t restyled = 0;
    for (auto _ : state) {
        ElementSnapshot snap;
        snap.attributes.emplace();
        if (auto old = root.attribute_value(Atom("class")))
            snap.attributes->push_back({Atom("class"), Atom(""), {SnapshotAttrValue::Kind::Plain, *old, {}, {}}});
        snap.changed_attributes.push_back(Atom("class"));
        root.set_attribute("class", (on = !on) ? "theme-dark" : "");
        restyled = page.pass(nullptr, {{&root, snap}}).restyled;
    }
    state.counters["restyled"] = double(restyled);
    state.counters["time_per_element"] = time_per(state, page.elements);
}
BENCHMARK(BM_RestyleAfterRootClass)->Unit(benchmark::kMillisecond);

// CPU time of the whole process, every thread's (the style pool's too), in seconds.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Full restyle of the page on a pool of 1 (no pool), 3 and 6 threads: wall time per
// element, and the CPU time of all threads per element.
void BM_PoolScaling(benchmark::State& state) {
    if (bootstrap_css().empty()) return state.SkipWithError(bench_pages::BOOTSTRAP_CSS_MISSING);
    StyledPage page;
    unsigned threads = unsigned(state.range(0));
    std::unique_ptr<StylePool> pool = threads >= 2 ? std::make_unique<StylePool>(threads) : nullptr;
    double cpu = 0;
    for (auto _ : state) {
        invalidate_all(*page.doc);
        const double start = process_cpu_seconds();
        page.pass(pool.get());
        cpu += process_cpu_seconds() - start;
    }
    state.counters["time_per_element"] = time_per(state, page.elements);
    state.counters["cpu_per_element_us"] = cpu * 1e6 / (double(page.elements) * double(state.iterations()));
}
BENCHMARK(BM_PoolScaling)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
