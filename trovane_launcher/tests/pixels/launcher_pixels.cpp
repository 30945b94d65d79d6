// The launcher's own page (the shipped component, stylesheet and fonts over the shared
// state) drawn by the document view in a real window, idle, downloading and failed, and
// compared with headless Chromium's rendering of the same page (pixels/<state>.png, made by
// pixels/generate.js from the same stylesheet and the page's markup recorded in
// pixels/pages.json).
//
// The markup the browser rendered must be the markup the page has now: each state's
// document under main#main is written out as HTML and compared with the recording (a stale
// recording fails; TROVANE_RECORD_LAUNCHER_PAGES=1 writes it anew for the generator).
//
// Pixels are compared in place with <trovane_test/browser_pixels.hpp>'s page rule: the text
// rule inside the lines of text the layout made, the shape rule elsewhere. Where the product
// knowingly draws otherwise than a browser, pages.json states it, and the generator or the
// comparison takes it into account:
// - "browser_rules": the page's background gradient has three stops, of which the painter
//   draws the first and the last; and the launcher sheet is a user-agent sheet in the
//   product, so the built-in sheet's rule for a heading in a section wins over the
//   launcher's h1 rule. The browser is given both as the product applies them.
// - "text_share": how far a pixel at a glyph edge may differ (text sits at fractional
//   heights, which the two round differently).
// - "moved": bands that the browser draws up to "rows" rows higher or lower as a whole, each
//   with its reason: compared with the reference moved by the offset that fits best.
// - "masked": regions left out, each with its reason; and the corners of every rounded box
//   (the painter draws curves without anti-aliasing).
// The comparison must still refuse our own rendering moved by one pixel, and what lies in a
// moved band changed.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <trovane_test/browser_pixels.hpp>
#include <trovane_test/display.hpp>
#include <trovane_test/gl_window.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom/resolve.hpp>
#include <quarn_shell_tarnwick/view.hpp>

#include "common/settings.hpp"
#include "main/launcher_ui.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "launcher_page_document.hpp"
#include "test_support.hpp"

namespace trovane {
namespace {

using quarn_dom::Node;
using quarn_dom::NodeId;
using trovane_test::Image;
using trovane_test::shifted;

constexpr int WIDTH = 620, HEIGHT = 330;

struct State {
    const char* name;
    LauncherStatus status;
    std::optional<std::string> installed;
};

// The states drawn, with texts of every kind the page shows in them.
const std::vector<State>& states() {
    static const std::vector<State> all = {
        {"idle", Idle{}, std::nullopt},
        {"downloading", Downloading{"2.1.0", 734003200, 1468006400}, "2.0.3"},
        {"failed", Failed{"The release folder answered 404 Not Found."}, "2.0.3"},
    };
    return all;
}

const State& state_named(const std::string& name) {
    for (const State& s : states())
        if (s.name == name) return s;
    throw std::runtime_error("no state " + name);
}

// The launcher's page over a shared state, as the main task builds it; each use gives
// the document its viewport.
struct LauncherPage : test::LauncherPageDocument {
    explicit LauncherPage(const State& state)
        : LauncherPageDocument({.release_url = STAGING_RELEASE_URL,
                                .install_dir = std::nullopt,
                                .fonts = std::nullopt,
                                .viewport = std::nullopt}) {
        shared->set_installed_version(state.installed);
        shared->set_status(state.status);
        doc->poll(nullptr);
    }
};

// The page of a state laid out at the window's size.
struct LaidOutPage : LauncherPage {
    explicit LaidOutPage(const State& state) : LauncherPage(state) {
        auto d = doc->inner_mut();
        d->apply_viewport(quarn_dom::ViewportInfo{WIDTH, HEIGHT, 1.0f, 1.0f, 0});
        quarn_dom::resolve(*d, 0.0);
    }
};

std::string escaped(const std::string& s, bool attribute) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"' && attribute) out += "&quot;";
        else out += c;
    }
    return out;
}

// The children of a node as HTML.
std::string markup(const quarn_dom::BaseDocument& doc, NodeId id) {
    std::string out;
    for (NodeId c : doc.node(id).children) {
        const Node& n = doc.node(c);
        if (n.is_text()) {
            out += escaped(*n.text_data(), false);
        } else if (n.type() == quarn_dom::NodeType::Comment) {
            out += "<!---->";
        } else if (n.is_element()) {
            const std::string tag = n.element_data()->name.local.str();
            out += "<" + tag;
            for (const quarn_dom::Attribute& a : n.element_data()->attrs.inner)
                out += " " + a.name.local.str() + "=\"" + escaped(a.value, true) + "\"";
            out += ">" + markup(doc, c) + "</" + tag + ">";
        }
    }
    return out;
}

// Where the page's text lies: each line of each inline layout, one pixel wider all round.
std::vector<trovane_test::Region> text_regions(const quarn_dom::BaseDocument& d) {
    std::vector<trovane_test::Region> out;
    d.nodes->for_each([&](const Node& n) {
        if (!n.is_inline_root() || !n.is_element_like() || !n.element_data()->inline_layout_data) return;
        const auto& data = *n.element_data()->inline_layout_data;
        const plokk::Layout& l = n.final_layout;
        const auto [x, y] = quarn_dom::absolute_position(n, 0, 0);
        const float left = x + l.border.left + l.padding.left;
        const float top = y + l.border.top + l.padding.top + data.content_top;
        for (const text::Line& line : data.layout.lines()) {
            const float x0 = left + line.metrics.offset, x1 = x0 + line.metrics.advance;
            const float y0 = top + line.metrics.min_coord, y1 = top + line.metrics.max_coord;
            const int rx = int(std::floor(x0)) - 1, ry = int(std::floor(y0)) - 1;
            out.push_back({rx, ry, int(std::ceil(x1)) + 1 - rx, int(std::ceil(y1)) + 1 - ry});
        }
    });
    return out;
}

// The corners of every rounded box: the painter draws curves without anti-aliasing, so a
// thin curved border is a solid line where the browser shows a faint one.
std::vector<trovane_test::Region> rounded_corners(const quarn_dom::BaseDocument& d) {
    std::vector<trovane_test::Region> out;
    d.nodes->for_each([&](const Node& n) {
        const frelm::ComputedValues* s = n.is_element() ? n.computed_style() : nullptr;
        const std::optional<quarn_dom::ClientRect> box = s ? d.client_rect_of(n.id) : std::nullopt;
        if (!box || box->width <= 0) return;
        const float w = float(box->width), h = float(box->height);
        const float r = std::max({s->border_top_left_radius.x.resolve(w), s->border_top_left_radius.y.resolve(h),
                                  s->border_top_right_radius.x.resolve(w), s->border_top_right_radius.y.resolve(h),
                                  s->border_bottom_left_radius.x.resolve(w), s->border_bottom_left_radius.y.resolve(h),
                                  s->border_bottom_right_radius.x.resolve(w),
                                  s->border_bottom_right_radius.y.resolve(h)});
        if (r <= 0) return;
        const int side = int(std::ceil(std::min({r, w / 2, h / 2}))) + 1;
        const int x0 = int(std::floor(box->x)) - 1, y0 = int(std::floor(box->y)) - 1;
        const int x1 = int(std::ceil(box->x + box->width)) + 1, y1 = int(std::ceil(box->y + box->height)) + 1;
        for (auto [cx, cy] : {std::pair{x0, y0}, {x1 - side, y0}, {x0, y1 - side}, {x1 - side, y1 - side}})
            out.push_back({cx, cy, side, side});
    });
    return out;
}

std::string page_markup(const State& state) {
    LauncherPage page(state);
    auto d = page.doc->inner();
    return markup(*d, page.doc->main_node());
}

nlohmann::json recording() {
    std::ifstream in(std::string(LAUNCHER_PIXELS_DIR) + "/pages.json");
    return nlohmann::json::parse(in);
}

nlohmann::json& recorded_page(nlohmann::json& all, const std::string& name) {
    for (auto& p : all.at("pages"))
        if (p.at("name") == name) return p;
    throw std::runtime_error("no recorded page " + name);
}

TEST(LauncherPixels, RecordedMarkupIsThePages) {
    nlohmann::json all = recording();
    const bool record = std::getenv("TROVANE_RECORD_LAUNCHER_PAGES") != nullptr;
    for (const State& s : states()) {
        nlohmann::json& page = recorded_page(all, s.name);
        if (record)
            page["markup"] = page_markup(s);
        else
            EXPECT_EQ(page.at("markup").get<std::string>(), page_markup(s))
                << s.name << ": the page changed since its images were made: run "
                << "trovane_launcher/tests/pixels/generate.js";
    }
    if (record) {
        std::ofstream(std::string(LAUNCHER_PIXELS_DIR) + "/pages.json") << all.dump(1) << "\n";
        GTEST_SKIP() << "recorded the markup; run pixels/generate.js for the images";
    }
}

// Each state drawn as the main task draws it: the window cleared to the launcher's
// background, then the view.
const std::map<std::string, Image>& drawn() {
    static std::map<std::string, Image> result;
    static bool ran = false;
    if (ran) return result;
    ran = true;
    std::size_t next = 0;
    trovane_test::run_gl_window({"launcher pixels test", WIDTH, HEIGHT}, [&](tarnwick::GpuBackend& gpu) {
        if (next == states().size()) return false;
        const State& state = states()[next++];
        auto page = std::make_unique<LauncherPage>(state);
        auto [tx, rx] = quarn_shell_tarnwick::shell_event_channel();
        quarn_shell_tarnwick::ViewPlatform platform;
        platform.dpi_scale = [] { return 1.0f; };
        quarn_shell_tarnwick::QuarnView view(std::move(page->doc), tx, rx, gpu, WIDTH, HEIGHT, platform);
        gpu.begin_default_pass(tarnwick::PassAction::clear_color(10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1));
        gpu.end_render_pass();
        view.draw_with_ctx_at(gpu, 0, 0);
        trovane_test::Capture c = trovane_test::read_back(WIDTH, HEIGHT, HEIGHT);
        result[state.name] = Image{c.width, c.height, std::move(c.rgba)};
        gpu.commit_frame();
        return true;
    });
    return result;
}

// A region that the browser draws up to `rows` rows higher or lower as a whole.
struct MovedBand {
    trovane_test::Region region;
    int rows = 0;
};

// Everything of a width x height image but `r`.
std::vector<trovane_test::Region> around(const trovane_test::Region& r, int width, int height) {
    return {{0, 0, width, r.y},
            {0, r.y + r.height, width, height - r.y - r.height},
            {0, r.y, r.x, r.height},
            {r.x + r.width, r.y, width - r.x - r.width, r.height}};
}

// What a state is compared with: the reference, the masked regions, the moved bands and
// the text's lines.
struct Comparison {
    Image reference;
    std::vector<trovane_test::Region> masked, text;
    std::vector<MovedBand> moved;
    int text_share = 0;

    explicit Comparison(const std::string& name) {
        nlohmann::json all = recording();
        const nlohmann::json& page = recorded_page(all, name);
        std::optional<Image> ref = trovane_test::read_png(std::string(LAUNCHER_PIXELS_DIR) + "/" + name + ".png");
        if (ref) reference = std::move(*ref);
        const LaidOutPage laid_out(state_named(name));
        auto d = laid_out.doc->inner();
        masked = rounded_corners(*d);
        for (const auto& m : page.value("masked", nlohmann::json::array()))
            masked.push_back({m.at("x"), m.at("y"), m.at("width"), m.at("height")});
        for (const auto& m : page.value("moved", nlohmann::json::array()))
            moved.push_back({{m.at("x"), m.at("y"), m.at("width"), m.at("height")}, m.at("rows")});
        text = text_regions(*d);
        text_share = all.at("text_share").get<int>();
    }

    // Outside the moved bands, each pixel against the reference in place; inside each band,
    // each pixel against the reference moved by the band's best offset (the one that leaves
    // the fewest pixels differing).
    std::size_t mismatches(const Image& ours, std::vector<std::string>* listed = nullptr) const {
        std::vector<trovane_test::Region> outside = masked;
        for (const MovedBand& b : moved) outside.push_back(b.region);
        std::size_t count = compare(ours, reference, outside, listed);
        for (const MovedBand& b : moved) {
            std::vector<trovane_test::Region> elsewhere = around(b.region, reference.width, reference.height);
            elsewhere.insert(elsewhere.end(), masked.begin(), masked.end());
            std::size_t best = SIZE_MAX;
            std::vector<std::string> best_listed;
            for (int dy = -b.rows; dy <= b.rows; ++dy) {
                std::vector<std::string> here;
                const std::size_t n = compare(ours, shifted(reference, 0, dy), elsewhere, &here);
                if (n >= best) continue;
                best = n;
                best_listed = std::move(here);
                if (n > 0) best_listed.insert(best_listed.begin(), "in the band at y " + std::to_string(b.region.y) +
                                                                       ", the reference moved by " +
                                                                       std::to_string(dy) + " rows:");
            }
            count += best;
            if (listed) listed->insert(listed->end(), best_listed.begin(), best_listed.end());
        }
        return count;
    }

private:
    std::size_t compare(const Image& ours, const Image& ref, const std::vector<trovane_test::Region>& left_out,
                        std::vector<std::string>* listed) const {
        std::size_t count = 0;
        auto bad = trovane_test::browser_mismatches(ours, ref, trovane_test::EdgeRule::Page, left_out, &count, 8, text,
                                                    text_share);
        if (listed) *listed = std::move(bad);
        return count;
    }
};

// One state: its comparison, and our drawing of it.
class LauncherStatePixels : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TROVANE_REQUIRE_DISPLAY();
        comparison.emplace(GetParam());
        ASSERT_FALSE(comparison->reference.rgba.empty()) << "no reference image for " << GetParam();
        ASSERT_TRUE(drawn().contains(GetParam())) << "page not drawn";
        ours = &drawn().at(GetParam());
    }

    std::optional<Comparison> comparison;
    const Image* ours = nullptr;
};

TEST_P(LauncherStatePixels, MatchesTheBrowser) {
    const std::string shot = ::testing::TempDir() + "launcher-pixels-" + GetParam() + ".png";
    trovane_test::write_png(shot, *ours);
    std::vector<std::string> bad;
    const std::size_t count = comparison->mismatches(*ours, &bad);
    std::string first;
    for (const std::string& b : bad) first += "\n  " + b;
    EXPECT_EQ(count, 0u) << "pixels differ (ours: " << shot << "):" << first;
}

// The allowances for text and the masked regions leave the page checked: our own rendering
// moved by one pixel in any direction is refused.
TEST_P(LauncherStatePixels, RefusesOurPageMoved) {
    if (comparison->mismatches(*ours) != 0) {
        GTEST_SKIP() << "the page itself differs (see MatchesTheBrowser)";
    }
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        EXPECT_GT(comparison->mismatches(shifted(*ours, dx, dy)), 0u) << "moved by " << dx << "," << dy;
    }
}

// The box of the first element in tree order under `id` with the tag or class `name`.
std::optional<quarn_dom::ClientRect> first_box(const quarn_dom::BaseDocument& d, NodeId id, const std::string& name) {
    const Node& n = d.node(id);
    if (n.is_element()) {
        const std::string* c = n.element_data()->attr(frelm::Atom("class"));
        if (n.element_data()->name.local.str() == name || (c && *c == name)) return d.client_rect_of(id);
    }
    for (NodeId child : n.children)
        if (auto box = first_box(d, child, name)) return box;
    return std::nullopt;
}

// The pixels a box covers.
trovane_test::Region covered(const quarn_dom::ClientRect& box) {
    const int x = int(std::floor(box.x)), y = int(std::floor(box.y));
    return {x, y, int(std::ceil(box.x + box.width)) - x, int(std::ceil(box.y + box.height)) - y};
}

// The image with a region painted over, column by column, in the colour two rows above it.
Image painted_over(const Image& image, const trovane_test::Region& r) {
    Image out = image;
    for (int x = r.x; x < r.x + r.width; ++x)
        for (int y = r.y; y < r.y + r.height; ++y) std::copy_n(image.at(x, r.y - 2), 4, out.at(x, y));
    return out;
}

// The image with a region's content moved right by `dx` pixels inside the region.
Image moved_right(const Image& image, const trovane_test::Region& r, int dx) {
    Image out = image;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x + dx; x < r.x + r.width; ++x) std::copy_n(image.at(x - dx, y), 4, out.at(x, y));
    return out;
}

// The moved bands leave what lies in them checked: the heading painted over, the message
// moved two pixels to the right (the text rule lets a move by one pass) or the bar's fill
// ten pixels short is refused.
class LauncherMovedBandPixels : public LauncherStatePixels {};

TEST_P(LauncherMovedBandPixels, RefusesTheStatusChanged) {
    ASSERT_FALSE(comparison->moved.empty());
    if (comparison->mismatches(*ours) != 0) GTEST_SKIP() << "the page itself differs (see MatchesTheBrowser)";
    const LaidOutPage page(state_named(GetParam()));
    auto d = page.doc->inner();
    const auto region = [&](const char* name) {
        const std::optional<quarn_dom::ClientRect> box = first_box(*d, 0, name);
        EXPECT_TRUE(box) << "no " << name;
        return box ? covered(*box) : trovane_test::Region{};
    };
    const trovane_test::Region heading = region("h1"), message = region("p"), fill = region("progress-value");
    EXPECT_GT(comparison->mismatches(painted_over(*ours, heading)), 0u) << "heading painted over";
    EXPECT_GT(comparison->mismatches(moved_right(*ours, message, 2)), 0u) << "message moved";
    EXPECT_GT(comparison->mismatches(painted_over(*ours, {fill.x + fill.width - 10, fill.y, 10, fill.height})), 0u)
        << "fill cut short";
}

std::vector<std::string> state_names() {
    std::vector<std::string> names;
    for (const State& s : states()) names.emplace_back(s.name);
    return names;
}

// The states whose recording has a moved band.
std::vector<std::string> moved_band_state_names() {
    nlohmann::json all = recording();
    std::vector<std::string> names;
    for (const std::string& name : state_names())
        if (!recorded_page(all, name).value("moved", nlohmann::json::array()).empty()) names.push_back(name);
    return names;
}

const auto param_name = [](const ::testing::TestParamInfo<std::string>& info) { return info.param; };
INSTANTIATE_TEST_SUITE_P(States, LauncherStatePixels, ::testing::ValuesIn(state_names()), param_name);
INSTANTIATE_TEST_SUITE_P(States, LauncherMovedBandPixels, ::testing::ValuesIn(moved_band_state_names()), param_name);

}  // namespace
}  // namespace trovane
