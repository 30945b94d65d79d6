// Font metrics for font-relative units, over fonts with known metrics made at build time and
// the Outfit font: family order and fallback, absent fields, the query's attributes, threads.
#include "test_doc.hpp"

#include <quarn_dom/font_metrics.hpp>

#include <frelm/computed.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace quarn_dom::testing {
namespace {

// Builds a closed set of fonts with known metrics, asks QuarnFontMetricsProvider about them and
// compares the answers with worked numbers. test_fonts loads the files through read_font, while
// named, generic and font_of shape the computed style a query takes. Two tests query the provider
// directly, one of them from several threads. Another checks how raw font fields become query
// attributes, and the last goes through a styled document, so that ex, ch and ic are checked end
// to end.
text::Blob read_font(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << path;
    return text::Blob::from_vector(std::move(bytes));
}

/// No system fonts: the two test fonts and Outfit, with sans-serif falling back to "Metrics NoX".
text::SharedFontContext test_fonts() {
    text::FontContext fc{text::CollectionOptions{false}};
    fc.collection.register_fonts(read_font(std::string(QUARN_TEST_FONT_DIR) + "/metrics_known.otf"));
    fc.collection.register_fonts(read_font(std::string(QUARN_TEST_FONT_DIR) + "/metrics_nox.otf"));
    fc.collection.register_fonts(read_font(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf"));
    // The lookup needs the font registered above, since its result is dereferenced at once. The
    // sans-serif cases below rest on this mapping.
    fc.collection.set_generic_families(text::GenericFamily::SansSerif, {*fc.collection.family_by_name("Metrics NoX")});
    return text::SharedFontContext(std::move(fc));
}

frelm::FontFamily named(const char* name) { return {frelm::Atom(name), frelm::GenericFamily::None}; }
frelm::FontFamily generic(frelm::GenericFamily g) { return {frelm::Atom(), g}; }

frelm::ComputedValues font_of(std::vector<frelm::FontFamily> families) {
    frelm::ComputedValues v;
    v.font_family = std::move(families);
    return v;
}

constexpr float NONE = -1;  // expected absent

void expect_field(std::optional<float> got, float want, const char* field, const std::string& name) {
    if (want == NONE) {
        EXPECT_FALSE(got.has_value()) << name << " " << field << " = " << got.value_or(0);
    } else {
        // ASSERT leaves this helper when the value is absent, so the dereference below is not
        // reached; the calling test goes on with its next field.
        ASSERT_TRUE(got.has_value()) << name << " " << field;
        EXPECT_NEAR(*got, want, 1e-3) << name << " " << field;
    }
}

// The first family found supplies x-height, cap height and ascent, while a glyph it lacks is
// sought in the families after it: the first case keeps 9.6 from Metrics Known and takes its ic
// width of 20 from Metrics NoX. Names match without regard to letter case.
TEST(FontMetrics, FamiliesInOrderWithFallbackPerCharacter) {
    const QuarnFontMetricsProvider provider(test_fonts());
    using G = frelm::GenericFamily;
    // For the known font, 480 units of x-height give 480 / 1000 * 20 = 9.6. Ascent is not
    // optional: with no font found it is 0, where the other fields are absent.
    struct Case {
        const char* name;
        std::vector<frelm::FontFamily> families;
        float x_height, cap_height, ascent, zero, ic;
    };
    // at 20 px: values are units / 1000 * 20
    const Case cases[] = {
        {"known then sans-serif: ic from the fallback", {named("Metrics Known"), generic(G::SansSerif)},
         9.6f, 13.8f, 16, 11, 20},
        {"no font has U+6C34", {named("Metrics Known")}, 9.6f, 13.8f, 16, 11, NONE},
        {"x-height 0 counts as absent", {named("Metrics NoX")}, NONE, 14, 18, 10, 20},
        {"unknown names are skipped", {named("Nope"), named("metrics known")}, 9.6f, 13.8f, 16, 11, NONE},
        {"only unknown families", {named("Nope"), named("Neither")}, NONE, NONE, 0, NONE, NONE},
        {"generic none is sans-serif", {generic(G::None)}, NONE, 14, 18, 10, 20},
        {"Outfit", {named("Outfit")}, 9.5f, 13.88f, 20, 13.12f, NONE},
    };
    for (const Case& c : cases) {
        const frelm::FontMetrics m = provider.query_font_metrics(false, font_of(c.families), 20, 0);
        expect_field(m.x_height, c.x_height, "x-height", c.name);
        expect_field(m.cap_height, c.cap_height, "cap height", c.name);
        EXPECT_NEAR(m.ascent, c.ascent, 1e-3) << c.name;
        expect_field(m.zero_advance_measure, c.zero, "zero advance", c.name);
        expect_field(m.ic_width, c.ic, "ic width", c.name);
        EXPECT_FALSE(m.script_percent_scale_down || m.script_script_percent_scale_down) << c.name;
    }
    EXPECT_EQ(provider.debug_name(), "QuarnFontMetricsProvider");
    EXPECT_EQ(provider.base_size_for_generic(G::Monospace), 13.0f);
    EXPECT_EQ(provider.base_size_for_generic(G::Serif), 16.0f);
    EXPECT_EQ(provider.base_size_for_generic(G::None), 16.0f);
}

// The raw fields are fixed-point with 6 fractional bits, so they are divided by 64: weight 45696
// gives 714, style 3840 gives 15 degrees. Stretch then goes from percent to a ratio: 8000 / 64 =
// 125, hence 1.25. Style 25600 stands for italic, not for an angle of 400.
TEST(FontMetrics, QueryAttributesFromTheComputedFont) {
    struct Case {
        std::int16_t style;
        std::uint16_t weight, stretch;
        text::FontAttributes want;
    };
    const Case cases[] = {
        {25600, 25600, 6400, {1.0f, 400.0f, text::FontStyle::italic()}},
        {0, 45696, 6400, {1.0f, 714.0f, text::FontStyle::normal()}},
        {3840, 25600, 8000, {1.25f, 400.0f, text::FontStyle::oblique(15.0f)}},
        {-2560, 64, 3200, {0.5f, 1.0f, text::FontStyle::oblique(-10.0f)}},
    };
    for (const Case& c : cases) {
        frelm::ComputedValues v;
        v.font_style.raw = c.style;
        v.font_weight.raw = c.weight;
        v.font_stretch.raw = c.stretch;
        EXPECT_EQ(font_query_attributes(v), c.want) << c.style << " " << c.weight << " " << c.stretch;
    }
}

TEST(FontMetrics, ConcurrentCallersGetTheSameAnswers) {
    const QuarnFontMetricsProvider provider(test_fonts());
    const frelm::ComputedValues font = font_of({named("Metrics Known"), generic(frelm::GenericFamily::SansSerif)});
    const frelm::FontMetrics ref = provider.query_font_metrics(false, font, 16, 0);
    std::vector<std::thread> threads;
    // Threads count differences here instead of asserting, so the one assertion runs on the main
    // thread after the joins.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const frelm::FontMetrics m = provider.query_font_metrics(false, font, 16, 0);
                // Compared exactly, since the same query over the same fonts must repeat its
                // values; two absent optionals also count as equal.
                if (m.x_height != ref.x_height || m.ic_width != ref.ic_width || m.ascent != ref.ascent ||
                    m.zero_advance_measure != ref.zero_advance_measure)
                    ++mismatches;
            }
        });
    // The threads hold references to the locals above, so they must end before the test returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(FontMetrics, FontRelativeUnitsUseTheDocumentsFonts) {
    DocumentOptions o;
    o.font_context = test_fonts();
    o.user_agent_stylesheets = std::vector<std::string>{
        "div { font-family: 'Metrics Known', sans-serif; font-size: 20px; width: 10ex; height: 2ch;"
        "      padding-left: 1ic }"
        "p { font-family: Nope; font-size: 20px; width: 10ex; height: 2ch }"};
    o.viewport = ViewportInfo{800, 600, 1.0f, 1.0f, 0};
    auto doc = BaseDocument::make(std::move(o));
    DocumentMutator m(*doc);
    auto [html, body] = add_skeleton(m);
    (void)html;
    NodeId div = m.create_element(q("div"), {});
    NodeId p = m.create_element(q("p"), {});
    m.append_children(body, {div, p});
    // Styles must be computed before computed_style is dereferenced below.
    style_all(*doc);
    const frelm::ComputedValues& d = *doc->node(div).computed_style();
    // 10ex is 10 * 9.6 and 2ch is 2 * 11. 1ic is 20 from the sans-serif fallback, as Metrics Known
    // has no U+6C34.
    EXPECT_NEAR(d.width.lp.value, 96, 1e-3);
    EXPECT_NEAR(d.height.lp.value, 22, 1e-3);
    EXPECT_NEAR(d.padding_left.value, 20, 1e-3);
    // no font at all: the engine's own fallbacks (half an em)
    const frelm::ComputedValues& f = *doc->node(p).computed_style();
    // Half an em at 20 px is 10, so 10ex is 100 and 2ch is 20.
    EXPECT_NEAR(f.width.lp.value, 100, 1e-3);
    EXPECT_NEAR(f.height.lp.value, 20, 1e-3);
}

}  // namespace
}  // namespace quarn_dom::testing
