// The pages of tests/pixels/pages.json drawn by the view (mutator, resolve, painter,
// scene painter, GL) in a real window and compared with the browser's rendering of the
// same pages (tests/pixels/<name>.png, made by tests/pixels/generate.js).
//
// Boxes, borders, radii, shadows and gradients: every reference pixel must lie, channel
// by channel, within [min - 3, max + 3] of our pixels in its 3 x 3 neighbourhood (shape
// edges are not anti-aliased here). Text: the ink's bounding box within 1 px on each
// side and the ink total within 10 %.

#include <quarn_shell_tarnwick/view.hpp>

#include <quarn_dom/mutator.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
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

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // top row first
    const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

std::optional<Image> read_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGBA;
    Image img;
    img.width = int(png.width);
    img.height = int(png.height);
    img.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgba.data(), 0, nullptr)) return std::nullopt;
    return img;
}

void write_png(const std::string& path, const Image& img) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&png, path.c_str(), 0, img.rgba.data(), 0, nullptr);
}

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

// A document that only holds its document.
class PageDocument final : public quarn_dom::DocumentInterface {
public:
    explicit PageDocument(std::unique_ptr<quarn_dom::BaseDocument> d) : doc_(std::move(d)) {}
    const std::type_info& type_id() const override { return typeid(PageDocument); }
    quarn_dom::DocumentGuard inner() override { return doc_->inner(); }
    quarn_dom::DocumentGuard inner_mut() override { return doc_->inner_mut(); }
    void handle_ui_event(const quarn_dom::UiEvent& e) override { doc_->handle_ui_event(e); }
    bool poll(void*) override { return false; }
    std::uint64_t id() override { return doc_->id(); }

private:
    std::unique_ptr<quarn_dom::BaseDocument> doc_;
};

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
        QuarnView view(std::make_unique<PageDocument>(make_document(page)), tx, rx, gpu, std::uint32_t(page.width),
                       std::uint32_t(page.height), platform);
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

// Reference pixels outside [min - 3, max + 3] of our 3 x 3 neighbourhood, described.
std::vector<std::string> box_mismatches(const Image& ours, const Image& ref) {
    std::vector<std::string> bad;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= ours.width || ny >= ours.height) continue;
                        lo = std::min<int>(lo, ours.at(nx, ny)[c]);
                        hi = std::max<int>(hi, ours.at(nx, ny)[c]);
                    }
                }
                const int r = ref.at(x, y)[c];
                if (r < lo - 3 || r > hi + 3) {
                    std::ostringstream o;
                    o << "(" << x << "," << y << ") channel " << c << ": reference " << r << ", ours " << lo << ".."
                      << hi;
                    bad.push_back(o.str());
                    break;
                }
            }
        }
    }
    return bad;
}

struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive box of pixels with ink
    double total = 0;
};

// Ink on a white page: how far each pixel is from white (its darkest channel).
Ink ink_of(const Image& img) {
    Ink ink;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.at(x, y);
            const int amount = 255 - std::min({p[0], p[1], p[2]});
            ink.total += amount;
            if (amount >= 64) {
                ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
                ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
            }
        }
    }
    return ink;
}

class PagePixels : public ::testing::TestWithParam<std::string> {};

TEST_P(PagePixels, MatchesTheBrowser) {
    TROVANE_REQUIRE_DISPLAY();
    const std::string name = GetParam();
    const auto pages_list = pages();
    const Page& page = *std::find_if(pages_list.begin(), pages_list.end(), [&](const Page& p) { return p.name == name; });
    const std::optional<Image> ref = read_png(std::string(PIXELS_DIR) + "/" + name + ".png");
    ASSERT_TRUE(ref) << "no reference image for " << name;
    ASSERT_EQ(ref->width, page.width);
    ASSERT_EQ(ref->height, page.height);
    ASSERT_TRUE(drawn().contains(name)) << "page not drawn";
    const Image& ours = drawn().at(name);
    // Our rendering next to the test binary, for a look when the comparison fails.
    write_png(::testing::TempDir() + "quarn-pixels-" + name + ".png", ours);
    if (page.compare == "text") {
        const Ink a = ink_of(ours), b = ink_of(*ref);
        ASSERT_GE(b.x1, 0) << "reference without ink";
        EXPECT_NEAR(a.x0, b.x0, 1);
        EXPECT_NEAR(a.y0, b.y0, 1);
        EXPECT_NEAR(a.x1, b.x1, 1);
        EXPECT_NEAR(a.y1, b.y1, 1);
        EXPECT_NEAR(a.total, b.total, 0.10 * b.total);
    } else {
        const std::vector<std::string> bad = box_mismatches(ours, *ref);
        std::string first;
        for (std::size_t i = 0; i < std::min<std::size_t>(bad.size(), 8); ++i) first += "\n  " + bad[i];
        EXPECT_TRUE(bad.empty()) << bad.size() << " pixels differ (ours: " << ::testing::TempDir() << "quarn-pixels-"
                                 << name << ".png):" << first;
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
