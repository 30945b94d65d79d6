// Style and layout of whole pages through resolve: a page of about 500 and one of about 5,000
// elements (text, flex rows, grids, a table) at 620 x 330, cold (the first resolve after the
// page is built) and after one text change; the same text change on a page of about 5,000
// elements under bootstrap's stylesheet at 1200 x 800 (bench/pages/pages.py writes both pages'
// markup; bench/pages/chromium_relayout.js times the same change in Chromium). Beside it, the
// same HTML and CSS through litehtml with fixed text metrics (every character 0.55 em wide),
// cold and re-rendered; litehtml has no incremental layout, so a text change there costs a
// full render.
// The conversion of computed styles alone is BM_ToLayoutStylePerNode in frelm_plokk_bench.
// --style_threads=N fixes the style pool for the whole run (1: no pool, every style pass on the
// calling thread); without it the pool's size comes from the processor count, as in the launcher.
// Each benchmark reports the size as the counter "style_threads".
#include "pages/bootstrap_page.hpp"
#include "resolve_cold.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>
#include <quarn_dom_testing/support.hpp>

#include <frelm/prefs.h>
#include <frelm/traversal.h>

#include <benchmark/benchmark.h>

#ifdef WITH_LITEHTML
#include <litehtml.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace quarn_dom;

namespace {

using bench_resolve::count_elements;
using bench_resolve::per_element;
using bench_resolve::resolve_cold;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

/// Builds the markup bench/pages/pages.py writes (tags with class and id attributes, and
/// text; nothing else) under `parent`; returns the element with id "target", if any.
std::optional<NodeId> build_markup(DocumentMutator& m, NodeId parent, std::string_view markup) {
    std::vector<NodeId> open{parent};
    std::vector<std::vector<NodeId>> kids(1);
    std::optional<NodeId> target;
    std::size_t i = 0;
    while (i < markup.size()) {
        if (markup[i] != '<') {
            const std::size_t end = std::min(markup.find('<', i), markup.size());
            std::string_view text = markup.substr(i, end - i);
            if (!(text.size() == 1 && text[0] == '\n')) kids.back().push_back(m.create_text_node(text));
            i = end;
            continue;
        }
        const std::size_t close = markup.find('>', i);
        std::string_view tag = markup.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.front() == '/') {
            const NodeId id = open.back();
            if (!kids.back().empty()) m.append_children(id, std::span<const NodeId>(kids.back()));
            open.pop_back();
            kids.pop_back();
            kids.back().push_back(id);
            continue;
        }
        const std::string_view name = tag.substr(0, tag.find(' '));
        std::vector<Attribute> attrs;
        for (std::string_view attr : {std::string_view("class"), std::string_view("id")}) {
            const std::string key = " " + std::string(attr) + "=\"";
            const std::size_t at = tag.find(key);
            if (at == std::string_view::npos) continue;
            const std::size_t from = at + key.size();
            attrs.push_back(Attribute{QualName::html(attr), std::string(tag.substr(from, tag.find('"', from) - from))});
        }
        const bool is_target = tag.find(" id=\"target\"") != std::string_view::npos;
        const NodeId id = m.create_element(QualName::html(name), std::move(attrs));
        if (is_target) target = id;
        open.push_back(id);
        kids.emplace_back();
    }
    if (!kids.back().empty()) m.append_children(parent, std::span<const NodeId>(kids.back()));
    return target;
}

/// Where a page's style sheet goes: a style element in the head, or after the user agent's
/// sheet (the card page's benchmarks that compare with litehtml, which has no head).
enum class Sheet { StyleElement, UserAgent };

/// A page of bench/pages/pages.py in a document at `width` x `height`, with its style sheet;
/// empty when a file is missing.
struct MarkupPage {
    std::unique_ptr<BaseDocument> doc;
    std::optional<NodeId> target;

    MarkupPage(const std::string& markup, const std::string& css, std::uint32_t width, std::uint32_t height,
               Sheet sheet = Sheet::StyleElement) {
        DocumentOptions o;
        o.font_context = quarn_dom::testing::test_fonts();
        o.viewport = ViewportInfo{width, height, 1.0f, 1.0f, 0};
        doc = BaseDocument::make(std::move(o));
        if (sheet == Sheet::UserAgent) doc->add_user_agent_stylesheet(css);
        DocumentMutator m(*doc);
        const NodeId html = m.create_element(QualName::html("html"), {});
        std::optional<NodeId> head, style;
        if (sheet == Sheet::StyleElement) {
            head = m.create_element(QualName::html("head"), {});
            style = m.create_element(QualName::html("style"), {});
        }
        const NodeId body = m.create_element(QualName::html("body"), {});
        if (head) {
            m.append_children(*style, {m.create_text_node(css)});
            m.append_children(*head, {*style});
            m.append_children(html, {*head, body});
        } else {
            m.append_children(html, {body});
        }
        m.append_children(0, {html});
        target = build_markup(m, body, markup);
    }
};

/// The card page of pages.py with about `elements` elements (the bench_pages target writes
/// cards.html, about 5,000, and cards-500.html), and its style sheet.
std::string card_markup(int elements) {
    return read_file(std::string(BENCH_PAGES) +
                     (elements == 5000 ? "/cards.html" : "/cards-" + std::to_string(elements) + ".html"));
}
std::string card_css() { return read_file(BENCH_PAGES "/cards.css"); }
const char* CARDS_MISSING = "the card page is missing: build the bench_pages target";

/// The card page at 620 x 330 with its sheet after the user agent's, as the comparison with
/// litehtml lays it out.
std::unique_ptr<MarkupPage> card_page(const std::string& markup, const std::string& css) {
    return std::make_unique<MarkupPage>(markup, css, 620, 330, Sheet::UserAgent);
}

/// The threads the style passes run on: the shared pool's size, or 1 without a pool.
unsigned style_threads() {
    const frelm::StylePool::Shared shared = frelm::StylePool::shared();
    return shared.pool ? shared.pool->size() : 1;
}

/// One text change in the target paragraph of a page, then resolve.
void relayout_after_text_change(benchmark::State& state, MarkupPage& page) {
    if (!page.target) return state.SkipWithError("the page has no target paragraph");
    resolve(*page.doc, 0);
    const NodeId text = page.doc->node(*page.target).children.front();
    state.counters["elements"] = double(count_elements(*page.doc));
    state.counters["style_threads"] = double(style_threads());
    int k = 0;
    for (auto _ : state) {
        DocumentMutator(*page.doc).set_node_text(text, (k++ & 1) ? "Changed words that wrap differently now"
                                                                  : "Some other words");
        resolve(*page.doc, 0);
    }
}

void BM_ResolveCold(benchmark::State& state) {
    const std::string markup = card_markup(int(state.range(0))), css = card_css();
    if (markup.empty()) return state.SkipWithError(CARDS_MISSING);
    resolve_cold(state, [&] { return card_page(markup, css); });
}
BENCHMARK(BM_ResolveCold)->Arg(500)->Arg(5000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// One text change in the paragraph in the middle of the card page.
void BM_ResolveAfterOneTextChange(benchmark::State& state) {
    const std::string markup = card_markup(int(state.range(0)));
    if (markup.empty()) return state.SkipWithError(CARDS_MISSING);
    relayout_after_text_change(state, *card_page(markup, card_css()));
}
BENCHMARK(BM_ResolveAfterOneTextChange)->Arg(500)->Arg(5000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The fonts of the comparison: Outfit everywhere, in both engines.
const char* BOOTSTRAP_FONTS = ":root { --bs-body-font-family: Outfit; --bs-font-sans-serif: Outfit } body { font-family: Outfit }";

/// The bootstrap page of pages.py (the bench_pages target writes bootstrap.html), and its
/// sheet: bootstrap's, then the comparison's fonts; empty when a file is missing.
std::string bootstrap_markup() { return read_file(BENCH_PAGES "/bootstrap.html"); }
std::string bootstrap_sheet() {
    const std::string& css = bench_pages::bootstrap_css();
    return css.empty() ? css : css + BOOTSTRAP_FONTS;
}
const char* BOOTSTRAP_MISSING = "bootstrap.html or bootstrap.css missing: build the bench_pages target and run "
                                "packages/frelm/tests/data/fetch-bootstrap.sh";

/// The bootstrap page at 1200 x 800 with its sheet in a style element.
std::unique_ptr<MarkupPage> bootstrap_page(const std::string& markup, const std::string& css) {
    return std::make_unique<MarkupPage>(markup, css, 1200, 800);
}

void BM_RelayoutAfterTextChangeCards(benchmark::State& state) {
    const std::string markup = card_markup(5000);
    if (markup.empty()) return state.SkipWithError(CARDS_MISSING);
    MarkupPage page(markup, card_css(), 620, 330);
    relayout_after_text_change(state, page);
}
BENCHMARK(BM_RelayoutAfterTextChangeCards)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_RelayoutAfterTextChangeBootstrap(benchmark::State& state) {
    const std::string markup = bootstrap_markup(), css = bootstrap_sheet();
    if (markup.empty() || css.empty()) return state.SkipWithError(BOOTSTRAP_MISSING);
    relayout_after_text_change(state, *bootstrap_page(markup, css));
}
BENCHMARK(BM_RelayoutAfterTextChangeBootstrap)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_ResolveColdBootstrap(benchmark::State& state) {
    const std::string markup = bootstrap_markup(), css = bootstrap_sheet();
    if (markup.empty() || css.empty()) return state.SkipWithError(BOOTSTRAP_MISSING);
    resolve_cold(state, [&] { return bootstrap_page(markup, css); });
}
BENCHMARK(BM_ResolveColdBootstrap)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

#ifdef WITH_LITEHTML

/// Fixed metrics: every character 0.55 em wide, ascent 0.8 em, descent 0.2 em.
class FixedMetrics final : public litehtml::document_container {
public:
    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style, unsigned int,
                                   litehtml::font_metrics* fm) override {
        if (fm) {
            fm->ascent = size * 4 / 5;
            fm->descent = size / 5;
            fm->height = size;
            fm->x_height = size / 2;
        }
        return litehtml::uint_ptr(size);
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
        int chars = 0;
        for (const char* c = text; *c; ++c)
            if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++chars;
        return int(float(chars) * float(font) * 0.55f);
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override {}
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "Outfit"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
        sz.width = sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, 620, 330); }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = 620;
        media.height = media.device_height = 330;
        media.color = 8;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }
};

// The default display of the elements the page uses (litehtml's own master sheet is not
// shipped with the library).
const char* LITEHTML_MASTER = R"(
html, body, div, p, h3, table { display: block }
table { display: table } tbody { display: table-row-group } tr { display: table-row }
td { display: table-cell } span, b { display: inline } b { font-weight: bold }
head, style { display: none }
)";

/// The card page as a litehtml document's HTML, with the container and context it is read with.
struct LitehtmlCards {
    FixedMetrics container;
    litehtml::context ctx;
    std::string markup, html;

    explicit LitehtmlCards(int elements) : markup(card_markup(elements)) {
        ctx.load_master_stylesheet(LITEHTML_MASTER);
        html = "<html><head><style>" + card_css() + "</style></head><body>" + markup + "</body></html>";
    }
    litehtml::document::ptr read() { return litehtml::document::createFromString(html.c_str(), &container, &ctx); }
};

void BM_LitehtmlCold(benchmark::State& state) {
    LitehtmlCards page(int(state.range(0)));
    if (page.markup.empty()) return state.SkipWithError(CARDS_MISSING);
    for (auto _ : state) {
        auto doc = page.read();
        benchmark::DoNotOptimize(doc->render(620));
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    per_element(state, count_elements(*card_page(page.markup, card_css())->doc));
}
BENCHMARK(BM_LitehtmlCold)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_LitehtmlRender(benchmark::State& state) {
    LitehtmlCards page(int(state.range(0)));
    if (page.markup.empty()) return state.SkipWithError(CARDS_MISSING);
    auto doc = page.read();
    doc->render(620);
    for (auto _ : state) benchmark::DoNotOptimize(doc->render(620));
}
BENCHMARK(BM_LitehtmlRender)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

int main(int argc, char** argv) {
    // --style_threads=N: the style pool is made here, before any document asks for it, from
    // "layout.threads" = N, and stays for the whole process.
    const char* const flag = "--style_threads=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(argv[i] + std::strlen(flag), &end, 10);
        if (end == argv[i] + std::strlen(flag) || *end != '\0' || n < 1 || n > 64) {
            std::cerr << "--style_threads wants a number from 1 to 64\n";
            return 1;
        }
        frelm::set_pref("layout.threads", std::int32_t(n));
        (void)frelm::StylePool::shared();
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
