// Lays out every browser-recorded fixture with plokk and compares each box to within 0.5 px.
#include <gtest/gtest.h>

#include <cmath>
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

Json load(const std::string& name) {
    std::ifstream f(std::string(PLOKK_FIXTURE_DIR) + "/" + name + ".json");
    std::stringstream ss;
    ss << f.rdbuf();
    return Json::parse(ss.str());
}

NodeId build(TestTree& tree, const Json& box) {
    std::vector<NodeId> children;
    for (const Json& c : box["children"].array) children.push_back(build(tree, c));
    return tree.add(parse_inline_style(box["style"].string, tree), children);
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
    const Json data = load(GetParam());
    TestTree tree;
    const NodeId root = build(tree, data["root"]);
    compute_root_layout(tree, root, {AvailableSpace::definite(800.0f), AvailableSpace::definite(600.0f)});
    tree.node(root).unrounded.location = {};
    std::vector<std::string> errors;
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
