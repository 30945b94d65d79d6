// The per-frame pipeline on a launcher-sized page (620 x 330, about 150 elements, Outfit):
// an idle frame (nothing changed) and a frame after one hover change.
#include <quarn_dom/document.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>
#include <quarn_dom_testing/support.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarn_dom;

// The order of the rules matters: .btn.primary and .btn:hover have equal specificity, so the later
// one wins. Hovering the Play button therefore turns its background from #6a5acd to #4a4a62, while
// its weight stays 600. With the hover rule first, the state change would leave the button's look
// as it was.
constexpr const char* PAGE_CSS = R"(
html { font-family: Outfit, sans-serif; font-size: 14px; color: #e8e8f0; background: #15151c }
body { margin: 0; display: flex; flex-direction: column; height: 100vh }
.top { display: flex; align-items: center; gap: 12px; padding: 10px 16px; background: #1e1e28 }
.logo { width: 32px; height: 32px; border-radius: 6px; background: linear-gradient(#6a5acd, #483d8b) }
.title { font-weight: 600; font-size: 16px; flex: 1 }
.main { display: flex; flex: 1; min-height: 0 }
.news { flex: 1; overflow-y: auto; padding: 8px 16px }
.item { display: flex; gap: 8px; padding: 6px 0; border-bottom: 1px solid #2a2a36 }
.item:hover { background: #22222e }
.date { color: #9a9ab0; width: 64px; flex: none }
.side { width: 180px; padding: 12px; display: flex; flex-direction: column; gap: 8px }
.btn { padding: 8px 12px; border-radius: 4px; background: #3b3b4f; text-align: center }
.btn.primary { background: #6a5acd; font-weight: 600 }
.btn:hover { background: #4a4a62 }
.bar { height: 6px; border-radius: 3px; background: #2a2a36; position: relative }
.fill { position: absolute; left: 0; top: 0; bottom: 0; width: 40%; background: #6a5acd; border-radius: 3px }
.status { padding: 6px 16px; font-size: 12px; color: #9a9ab0; background: #1e1e28 }
)";

struct Page {
    std::unique_ptr<BaseDocument> doc;
    // Id within `doc` only. The 0 is a placeholder until make_page sets it, since node 0 is the
    // document root that html is appended to.
    NodeId button = 0;
};

Page make_page() {
    DocumentOptions o;
    o.font_context = quarn_dom::testing::test_fonts();
    o.viewport = ViewportInfo{620, 330, 1.0f, 1.0f, 0};
    Page p;
    p.doc = BaseDocument::make(std::move(o));
    BaseDocument& doc = *p.doc;
    {
        // Scoped to this block so that its destructor has run before the first resolve below.
        DocumentMutator m(doc);
        // Builds bottom-up: the `kids` argument is evaluated before the call, so children exist
        // before their parent. An empty `cls` yields an element with no class attribute.
        const auto el = [&](const char* name, const char* cls, std::vector<NodeId> kids = {}) {
            std::vector<Attribute> attrs;
            if (*cls) attrs.push_back(Attribute{QualName::html("class"), cls});
            NodeId id = m.create_element(QualName::html(name), std::move(attrs));
            m.append_children(id, kids);
            return id;
        };
        const auto txt = [&](const std::string& s) { return m.create_text_node(s); };
        NodeId style = el("style", "", {txt(PAGE_CSS)});
        NodeId head = el("head", "", {style});
        NodeId top = el("div", "top", {el("div", "logo"), el("div", "title", {txt("Trovane")}), el("span", "", {txt("v1.4.2")})});
        std::vector<NodeId> items;
        // Each row adds three elements and two text nodes, so the 24 rows make up 120 of the
        // page's 146 nodes. They run from "Dec 1" with build 400 to "Dec 24" with build 423.
        for (int i = 0; i < 24; ++i)
            items.push_back(el("div", "item", {el("span", "date", {txt("Dec " + std::to_string(i + 1))}),
                                               el("span", "", {txt("Patch notes and fixes for build " + std::to_string(400 + i))})}));
        NodeId news = el("div", "news", items);
        p.button = el("div", "btn primary", {txt("Play")});
        NodeId side = el("div", "side", {p.button, el("div", "btn", {txt("Check for updates")}),
                                         el("div", "btn", {txt("Open folder")}), el("div", "bar", {el("div", "fill")}),
                                         el("span", "", {txt("Downloading 40 %")})});
        NodeId main = el("div", "main", {news, side});
        NodeId body = el("body", "", {top, main, el("div", "status", {txt("Ready")})});
        NodeId html = el("html", "", {head, body});
        // Attaches the finished tree to the document root in one step; until here none of it hangs
        // off node 0.
        m.append_children(0, {html});
    }  // the finishing pass reads the style element
    // Both passes run before any timed loop, which keeps the page's first styling and layout out
    // of the figures. Time 0 is also where the benchmarks' own clocks start.
    resolve(doc, 0);
    resolve(doc, 0);
    return p;
}

/// A page whose button got no box was not styled or laid out: nothing to measure.
bool laid_out(benchmark::State& state, const Page& p) {
    // With content-box sizing the side column is 180 + 2 * 12 = 204 px wide, so it starts at 416
    // and the button at 428, past the limit of 400. An unstyled block would sit near the left edge
    // and fail.
    const Node& button = p.doc->node(p.button);
    const plokk::Layout& l = button.final_layout;
    // the side column is 180 px wide at the right edge of the 620 px window
    if (l.size.width > 100 && l.size.height > 0 && absolute_position(button, 0, 0).first > 400) return true;
    // SkipWithError only marks the run as failed and does not leave the function, so the callers
    // must return on false.
    state.SkipWithError("the page was not laid out");
    return false;
}

void BM_ResolveIdle(benchmark::State& state) {
    Page p = make_page();
    if (!laid_out(state, p)) return;
    double now = 0;
    for (auto _ : state) {
        // A simulated 60 Hz clock: time moves on by the same step per iteration however long the
        // resolve took.
        now += 1.0 / 60;
        resolve(*p.doc, now);
    }
}
BENCHMARK(BM_ResolveIdle)->Unit(benchmark::kMicrosecond);

// Each frame the pointer enters or leaves the Play button: a restyle of one element, its
// damage and a layout of the page.
void BM_ResolveAfterHover(benchmark::State& state) {
    Page p = make_page();
    if (!laid_out(state, p)) return;
    double now = 0;
    bool on = false;
    for (auto _ : state) {
        // Flipping first makes the opening iteration add HOVER and the next remove it, so no
        // iteration repeats the state before it. The state change is timed together with the
        // resolve.
        on = !on;
        if (on)
            p.doc->change_state(p.button, quarn_dom::state::HOVER, 0);
        else
            p.doc->change_state(p.button, 0, quarn_dom::state::HOVER);
        now += 1.0 / 60;
        resolve(*p.doc, now);
    }
}
BENCHMARK(BM_ResolveAfterHover)->Unit(benchmark::kMicrosecond);

}  // namespace
