// The pages of tests/pixels/pages.json drawn by the view (mutator, resolve, painter,
// scene painter, GL) in a real window and compared with the browser's rendering of the
// same pages (tests/pixels/<name>.png, made by tests/pixels/generate.js), pixel by pixel
// in place, with a tolerance on colour and room for anti-aliasing only along the
// reference's edges (<trovane_test/browser_pixels.hpp> has the rules; "box" pages use the
// shape rule, "text" pages the text rule). The comparison itself must fail on our own
// rendering moved by one pixel, and on text pages on our word mirrored.

#include <quarn_shell_tarnwick/view.hpp>

#include <quarn_dom/mutator.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <trovane_test/browser_pixels.hpp>
#include <trovane_test/display.hpp>
#include <trovane_test/gl_window.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quarn_shell_tarnwick;
using quarn_dom::NodeId;

constexpr int WINDOW_W = 200;
constexpr int WINDOW_H = 120;

using trovane_test::EdgeRule;
using trovane_test::Image;
using trovane_test::shifted;

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Page {
    std::string name, compare, css;
    int width = 0, height = 0;
    nlohmann::json body;
};

std::vector<Page> pages() {
    std::ifstream in(std::string(PIXELS_DIR) + "/pages.json");
    const nlohmann::json all = nlohmann::json::parse(in);
    std::vector<Page> out;
    for (const auto& p : all) {
        out.push_back({p.at("name"), p.at("compare"), p.at("css"), p.at("width"), p.at("height"), p.at("body")});
    }
    return out;
}

// The page as a document: the generator's sheet and the element tree through the mutator.
std::unique_ptr<quarn_dom::BaseDocument> make_document(const Page& page) {
    text::FontContext fc{text::CollectionOptions{false}};
    for (const char* f : {"Outfit_400Regular.ttf", "Outfit_600SemiBold.ttf"}) {
        fc.collection.register_fonts(text::Blob::from_vector(read_file(std::string(TROVANE_FONT_DIR) + "/" + f)));
    }
    quarn_dom::DocumentOptions o;
    o.font_context = text::SharedFontContext(std::move(fc));
    auto doc = quarn_dom::BaseDocument::make(std::move(o));
    doc->add_user_agent_stylesheet("html { font-family: Outfit; font-size: 16px; background: white } "
                                   "body { margin: 0 } " + page.css);
    quarn_dom::DocumentMutator m(*doc);
    const auto element = [&](const auto& self, const nlohmann::json& spec) -> NodeId {
        std::vector<quarn_dom::Attribute> attrs;
        if (spec.contains("id")) attrs.push_back({quarn_dom::QualName::html("id"), spec.at("id").get<std::string>()});
        const NodeId id = m.create_element(quarn_dom::QualName::html(spec.at("tag").get<std::string>()), attrs);
        if (spec.contains("text")) m.append_children(id, {m.create_text_node(spec.at("text").get<std::string>())});
        if (spec.contains("children")) {
            for (const auto& c : spec.at("children")) m.append_children(id, {self(self, c)});
        }
        return id;
    };
    const NodeId html = m.create_element(quarn_dom::QualName::html("html"), {});
    const NodeId body = m.create_element(quarn_dom::QualName::html("body"), {});
    for (const auto& c : page.body) m.append_children(body, {element(element, c)});
    m.append_children(html, {body});
    m.append_children(0, {html});
    return doc;
}

const std::map<std::string, Image>& drawn() {
    static std::map<std::string, Image> result;
    static bool ran = false;
    if (ran) return result;
    ran = true;
    std::vector<Page> todo = pages();
    trovane_test::run_gl_window({"page pixels test", WINDOW_W, WINDOW_H}, [&](tarnwick::GpuBackend& gpu) {
        if (todo.empty()) return false;
        const Page page = todo.front();
        todo.erase(todo.begin());
        auto [tx, rx] = shell_event_channel();
        ViewPlatform platform;
        platform.dpi_scale = [] { return 1.0f; };
        QuarnView view(make_document(page), tx, rx, gpu, std::uint32_t(page.width), std::uint32_t(page.height),
                       platform);
        // Magenta behind the page: a canvas left unpainted shows.
        gpu.begin_default_pass(tarnwick::PassAction::clear_color(1, 0, 1, 1));
        gpu.end_render_pass();
        view.draw_with_ctx_at(gpu, 0, 0);
        trovane_test::Capture c = trovane_test::read_back(page.width, page.height, WINDOW_H);
        result[page.name] = Image{c.width, c.height, std::move(c.rgba)};
        gpu.commit_frame();
        return true;
    });
    return result;
}

EdgeRule rule_of(const Page& page) { return page.compare == "text" ? EdgeRule::Text : EdgeRule::Shapes; }

std::size_t mismatch_count(const Image& ours, const Image& ref, EdgeRule rule) {
    std::size_t count = 0;
    trovane_test::browser_mismatches(ours, ref, rule, {}, &count);
    return count;
}

// Our rendering with the columns of its ink mirrored in place (a mirrored word where the word was).
Image mirrored_ink(const Image& img) {
    int x0 = img.width, x1 = -1;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.at(x, y);
            if (255 - std::min({p[0], p[1], p[2]}) >= 64) x0 = std::min(x0, x), x1 = std::max(x1, x);
        }
    }
    Image out = img;
    for (int y = 0; y < img.height; ++y)
        for (int x = x0; x <= x1; ++x) std::copy_n(img.at(x0 + x1 - x, y), 4, out.at(x, y));
    return out;
}

const Image& reference_of(const std::string& name) {
    static std::map<std::string, Image> refs;
    if (!refs.contains(name)) {
        std::optional<Image> ref = trovane_test::read_png(std::string(PIXELS_DIR) + "/" + name + ".png");
        refs[name] = ref ? std::move(*ref) : Image{};
    }
    return refs.at(name);
}

Page page_named(const std::string& name) {
    const auto all = pages();
    return *std::find_if(all.begin(), all.end(), [&](const Page& p) { return p.name == name; });
}

class PagePixels : public ::testing::TestWithParam<std::string> {};

TEST_P(PagePixels, MatchesTheBrowser) {
    TROVANE_REQUIRE_DISPLAY();
    const std::string name = GetParam();
    const Page page = page_named(name);
    const Image& ref = reference_of(name);
    ASSERT_FALSE(ref.rgba.empty()) << "no reference image for " << name;
    ASSERT_EQ(ref.width, page.width);
    ASSERT_EQ(ref.height, page.height);
    ASSERT_TRUE(drawn().contains(name)) << "page not drawn";
    const Image& ours = drawn().at(name);
    // Our rendering next to the test binary, for a look when the comparison fails.
    trovane_test::write_png(::testing::TempDir() + "quarn-pixels-" + name + ".png", ours);
    std::size_t count = 0;
    const std::vector<std::string> bad = trovane_test::browser_mismatches(ours, ref, rule_of(page), {}, &count);
    std::string first;
    for (const std::string& b : bad) first += "\n  " + b;
    EXPECT_EQ(count, 0u) << "pixels differ (ours: " << ::testing::TempDir() << "quarn-pixels-" << name
                         << ".png):" << first;
}

// The comparison is worth as much as what it refuses: our own rendering moved by one pixel
// in any direction, and a word mirrored in place.
TEST_P(PagePixels, RefusesOurPageMovedOrMirrored) {
    TROVANE_REQUIRE_DISPLAY();
    const std::string name = GetParam();
    const Page page = page_named(name);
    const Image& ref = reference_of(name);
    ASSERT_FALSE(ref.rgba.empty()) << "no reference image for " << name;
    ASSERT_TRUE(drawn().contains(name)) << "page not drawn";
    const Image& ours = drawn().at(name);
    if (mismatch_count(ours, ref, rule_of(page)) != 0) {
        GTEST_SKIP() << "the page itself differs (see MatchesTheBrowser)";
    }
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        EXPECT_GT(mismatch_count(shifted(ours, dx, dy), ref, rule_of(page)), 0u) << "moved by " << dx << "," << dy;
    }
    if (page.compare == "text") {
        EXPECT_GT(mismatch_count(mirrored_ink(ours), ref, EdgeRule::Text), 0u) << "mirrored";
    }
}

std::vector<std::string> page_names() {
    std::vector<std::string> names;
    for (const Page& p : pages()) names.push_back(p.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Pages, PagePixels, ::testing::ValuesIn(page_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
