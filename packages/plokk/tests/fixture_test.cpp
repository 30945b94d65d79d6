// Lays out every browser-recorded fixture with plokk and compares each box, the root included,
// to within 0.5 px. The boxes and their styles are read from the fixture's HTML, the page the
// browser laid out; the recorded JSON only supplies the rectangles, and must describe the same
// elements with the same styles (else it is stale and the generator must be run again).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "inline_style.hpp"
#include "mini_json.hpp"

namespace plokk_test {
namespace {

constexpr float TOLERANCE = 0.5f;

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(PLOKK_FIXTURE_DIR)) {
        if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

/// One element of a fixture page: its style attribute and its child elements.
struct HtmlBox {
    std::string style;
    std::vector<HtmlBox> children;
};

/// Reads the fixture subset of HTML: nested <div> elements with an optional style attribute,
/// whitespace and comments between them. Anything else is an error, so that a fixture cannot
/// hold markup the test would silently skip.
class HtmlReader {
public:
    explicit HtmlReader(std::string text) : s_(std::move(text)) {}

    HtmlBox read_document() {
        skip_space();
        HtmlBox root = read_element();
        skip_space();
        if (pos_ != s_.size()) fail("text after the root element");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("fixture HTML at " + std::to_string(pos_) + ": " + what);
    }
    bool at(const char* lit) const { return s_.compare(pos_, std::strlen(lit), lit) == 0; }
    void expect(const char* lit) {
        if (!at(lit)) fail(std::string("expected ") + lit);
        pos_ += std::strlen(lit);
    }
    void skip_space() {
        for (;;) {
            while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            if (!at("<!--")) return;
            const auto end = s_.find("-->", pos_);
            if (end == std::string::npos) fail("unclosed comment");
            pos_ = end + 3;
        }
    }
    HtmlBox read_element() {
        HtmlBox box;
        expect("<div");
        skip_space();
        if (at("style=\"")) {
            pos_ += 7;
            const auto end = s_.find('"', pos_);
            if (end == std::string::npos) fail("unclosed style attribute");
            box.style = s_.substr(pos_, end - pos_);
            pos_ = end + 1;
            skip_space();
        }
        expect(">");
        for (;;) {
            skip_space();
            if (at("</div>")) {
                pos_ += 6;
                return box;
            }
            box.children.push_back(read_element());
        }
    }

    std::string s_;
    std::size_t pos_ = 0;
};

/// Fails when the recorded data does not describe the page's elements and styles.
void check_recorded(const HtmlBox& html, const Json& box, const std::string& path, std::vector<std::string>& errors) {
    if (box["style"].string != html.style) {
        errors.push_back(path + ": recorded style \"" + box["style"].string + "\" differs from the page's \"" +
                         html.style + "\" (run generate.js)");
    }
    const auto& kids = box["children"].array;
    if (kids.size() != html.children.size()) {
        errors.push_back(path + ": recorded " + std::to_string(kids.size()) + " children, the page has " +
                         std::to_string(html.children.size()) + " (run generate.js)");
        return;
    }
    for (std::size_t i = 0; i < kids.size(); ++i) {
        check_recorded(html.children[i], kids[i], path + "/" + std::to_string(i), errors);
    }
}

NodeId build(TestTree& tree, const HtmlBox& box) {
    std::vector<NodeId> children;
    for (const HtmlBox& c : box.children) children.push_back(build(tree, c));
    return tree.add(parse_inline_style(box.style, tree), children);
}

void compare(TestTree& tree, NodeId id, const Json& box, Point<float> parent_abs, const std::string& path,
             std::vector<std::string>& errors) {
    if (tree.node(id).style.display == Display::NONE) return;  // browsers report no box
    const Layout& l = tree.node(id).unrounded;
    const Point<float> abs{parent_abs.x + l.location.x, parent_abs.y + l.location.y};
    const float got[4] = {abs.x, abs.y, l.size.width, l.size.height};
    const char* what[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto expected = static_cast<float>(box["rect"].array[static_cast<std::size_t>(i)].number);
        if (std::fabs(got[i] - expected) > TOLERANCE) {
            errors.push_back(path + " " + what[i] + ": plokk " + std::to_string(got[i]) + ", browser " +
                             std::to_string(expected) + "  [" + box["style"].string + "]");
        }
    }
    const auto& kids = box["children"].array;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        compare(tree, tree.node(id).children[i], kids[i], abs, path + "/" + std::to_string(i), errors);
    }
}

class BrowserFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(BrowserFixture, MatchesBrowserLayout) {
    const std::string base = std::string(PLOKK_FIXTURE_DIR) + "/" + GetParam();
    const HtmlBox page = HtmlReader(read_file(base + ".html")).read_document();
    const Json data = Json::parse(read_file(base + ".json"));
    std::vector<std::string> errors;
    check_recorded(page, data["root"], "root", errors);
    for (const auto& e : errors) ADD_FAILURE() << e;
    if (!errors.empty()) return;

    // The page's body has no margin and the root sits at its top left corner: the root's own
    // position is compared like every other box's.
    TestTree tree;
    const NodeId root = build(tree, page);
    compute_root_layout(tree, root, {AvailableSpace::definite(800.0f), AvailableSpace::definite(600.0f)});
    compare(tree, root, data["root"], {}, "root", errors);
    for (const auto& e : errors) ADD_FAILURE() << e;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BrowserFixture, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace plokk_test
