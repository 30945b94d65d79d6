// frelm benchmarks: stylesheet parsing (time per rule) and match + cascade over a
// 5,000-element document (time per element), on the bootstrap distribution stylesheet.
#include "test_dom.h"

#include <frelm/user_agent.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace frelm;
using namespace frelm_test;

namespace {

const std::string& bootstrap_css() {
    static const std::string css = [] {
        std::ifstream f(FRELM_BUILD_DATA "/bootstrap.css", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    return css;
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
    if (css.empty()) {
        state.SkipWithError("bootstrap.css missing: run packages/frelm/tests/data/fetch-bootstrap.sh");
        return;
    }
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
    state.counters["time_per_rule"] =
        benchmark::Counter(double(rules) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
    state.SetBytesProcessed(std::int64_t(css.size()) * state.iterations());
}
BENCHMARK(BM_ParseStylesheet)->Unit(benchmark::kMillisecond);

// A page-like tree of 5,000 elements carrying bootstrap's classes.
std::unique_ptr<TestElement> build_document(std::size_t& count) {
    static const std::vector<std::pair<const char*, const char*>> kinds = {
        {"div", "container"}, {"div", "row g-3"}, {"div", "col-md-4 col-sm-6"}, {"div", "card shadow-sm"},
        {"div", "card-body"}, {"h5", "card-title"}, {"p", "card-text text-muted"}, {"a", "btn btn-primary btn-sm"},
        {"button", "btn btn-outline-secondary"}, {"span", "badge bg-success"}, {"ul", "nav nav-tabs"},
        {"li", "nav-item"}, {"a", "nav-link active"}, {"input", "form-control"}, {"label", "form-label"},
        {"div", "d-flex justify-content-between align-items-center"}, {"table", "table table-striped"},
        {"div", "alert alert-warning"}, {"small", "text-body-secondary"}, {"div", "mb-3 p-2 border rounded"},
    };
    auto root = std::make_unique<TestElement>("html");
    TestElement& body = root->add("body");
    count = 2;
    std::size_t k = 0;
    std::function<void(TestElement&, int)> fill = [&](TestElement& parent, int depth) {
        for (int i = 0; i < 5 && count < 5000; ++i) {
            const auto& [tag, cls] = kinds[k++ % kinds.size()];
            TestElement& e = parent.add(tag, {{"class", cls}});
            ++count;
            if (depth < 5) fill(e, depth + 1);
            else e.text();
        }
    };
    while (count < 5000) fill(body, 0);
    return root;
}

void BM_MatchAndCascade(benchmark::State& state) {
    const std::string& css = bootstrap_css();
    if (css.empty()) {
        state.SkipWithError("bootstrap.css missing: run packages/frelm/tests/data/fetch-bootstrap.sh");
        return;
    }
    Styler styler;
    styler.add_sheet(user_agent_stylesheet(), Origin::UserAgent);
    styler.add_sheet(css, Origin::Author);
    std::size_t elements = 0;
    auto doc = build_document(elements);
    ReadGuard guard(styler.lock());
    styler.stylist().flush(guard);
    for (auto _ : state) {
        std::function<void(const TestElement&, const ComputedValues*)> walk = [&](const TestElement& e,
                                                                                  const ComputedValues* parent) {
            auto styles = styler.stylist().resolve_style(e, parent, guard);
            for (const auto& c : e.children()) walk(*c, styles.primary.get());
        };
        walk(*doc, nullptr);
    }
    state.counters["elements"] = double(elements);
    state.counters["time_per_element"] =
        benchmark::Counter(double(elements) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchAndCascade)->Unit(benchmark::kMillisecond);

}  // namespace
