// Pages recorded in a browser (tests/fixtures/layout/*.json, made by generate.js there),
// built again through the mutator, resolved, and compared: border boxes within 0.5 px, the
// same line breaks, line starts and extents within 1 px, and where a page records them, the
// lines' vertical middles within 1 px.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace quarn_dom::testing {
namespace {

using nlohmann::json;

struct Line {
    std::string text;
    float x = 0, width = 0, middle = 0;
};

struct Placed {
    float x = 0, y = 0, width = 0, height = 0;
};

/// White space runs as one blank, none at either end.
std::string collapse(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

class Page {
public:
    explicit Page(const json& data) : d_(data.at("css").get<std::string>()) {
        std::vector<NodeId> top;
        for (const json& n : data.at("nodes")) top.push_back(build(n));
        d_.add(top);
        resolve(*d_, 0);
        place(0, 0, 0, std::nullopt);
    }

    /// Compares the recorded nodes with the built ones, in the same order.
    void compare(const json& nodes) { compare_list(nodes, d_.body); }

private:
    NodeId build(const json& n) {
        DocumentMutator m(*d_);
        if (n.contains("text")) return m.create_text_node(n.at("text").get<std::string>());
        std::vector<Attribute> attrs;
        for (const auto& [k, v] : n.at("attrs").items()) attrs.push_back(attr(k, v.get<std::string>()));
        const NodeId id = m.create_element(q(n.at("tag").get<std::string>()), std::move(attrs));
        std::vector<NodeId> children;
        for (const json& c : n.at("children")) children.push_back(build(c));
        if (!children.empty()) m.append_children(id, std::span<const NodeId>(children));
        return id;
    }

    // Page positions of every box, and the lines of each inline root gathered on the element
    // that owns it (itself, or the container of an anonymous block).
    void place(NodeId id, float x, float y, std::optional<NodeId> parent) {
        Node& n = d_.node(id);
        // Unrounded: the browser reports fractional positions too.
        const plokk::Layout& l = n.unrounded_layout;
        x += l.location.x;
        y += l.location.y;
        boxes_[id] = {x, y, l.size.width, l.size.height};
        if (n.is_inline_root() && n.is_element_like() && n.element_data()->inline_layout_data) {
            const NodeId owner = n.is_element() || !parent ? id : *parent;
            const TextLayout& t = *n.element_data()->inline_layout_data;
            const float scale = d_->viewport.pixel_ratio();
            for (const text::Line& line : t.layout.lines()) {
                const std::string_view s = std::string_view(t.text).substr(
                    line.text_range.start, line.text_range.end - line.text_range.start);
                const float top = y + l.border.top + l.padding.top + t.content_top;
                Line out{collapse(s), x + l.border.left + l.padding.left + line.metrics.offset / scale,
                         line.metrics.advance / scale,
                         top + (line.metrics.min_coord + line.metrics.max_coord) / 2 / scale};
                if (!out.text.empty()) lines_[owner].push_back(std::move(out));
            }
        }
        const auto& kids = n.layout_children.peek();
        if (kids)
            for (NodeId c : *kids) place(c, x, y, id);
    }

    void compare_list(const json& nodes, NodeId parent) {
        const std::vector<NodeId>& dom = d_.node(parent).children;
        // The built list holds the same nodes in the same order (text nodes included).
        ASSERT_EQ(dom.size(), nodes.size());
        for (std::size_t i = 0; i < dom.size(); ++i) {
            const json& n = nodes[i];
            if (n.contains("text")) continue;
            compare_element(n, dom[i]);
        }
    }

    void compare_element(const json& n, NodeId id) {
        const std::string display = n.at("display").get<std::string>();
        const std::string what = n.at("tag").get<std::string>() + "." + n.at("attrs").value("class", "") + " #" +
                                 std::to_string(id);
        SCOPED_TRACE(what);
        // Inline elements, contents and table rows and groups make no box of their own.
        static const std::set<std::string> boxless = {"inline", "contents", "none", "table-row", "table-row-group",
                                                      "table-header-group", "table-footer-group"};
        if (!boxless.count(display)) {
            const auto& box = n.at("box");
            const Placed& p = boxes_.at(id);
            EXPECT_NEAR(p.x, box[0].get<float>(), 0.5f) << "x";
            EXPECT_NEAR(p.y, box[1].get<float>(), 0.5f) << "y";
            EXPECT_NEAR(p.width, box[2].get<float>(), 0.5f) << "width";
            EXPECT_NEAR(p.height, box[3].get<float>(), 0.5f) << "height";
        }
        const std::vector<Line>& ours = lines_[id];
        const json recorded = n.value("lines", json::array());
        std::vector<std::string> want, got;
        for (const json& l : recorded) want.push_back(l.at("text").get<std::string>());
        for (const Line& l : ours) got.push_back(l.text);
        EXPECT_EQ(got, want) << "line breaks";
        if (got == want) {
            for (std::size_t i = 0; i < ours.size(); ++i) {
                EXPECT_NEAR(ours[i].x, recorded[i].at("x").get<float>(), 1.0f) << "start of line " << i;
                EXPECT_NEAR(ours[i].width, recorded[i].at("width").get<float>(), 1.0f) << "extent of line " << i;
                if (recorded[i].contains("middle")) {
                    EXPECT_NEAR(ours[i].middle, recorded[i].at("middle").get<float>(), 1.0f) << "middle of line " << i;
                }
            }
        }
        compare_list(n.at("children"), id);
    }

    LayoutDoc d_;
    std::map<NodeId, Placed> boxes_;
    std::map<NodeId, std::vector<Line>> lines_;
};

std::vector<std::filesystem::path> pages() {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(QUARN_LAYOUT_FIXTURES))
        if (e.path().extension() == ".json") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LayoutAgainstBrowser, RecordedPagesLayOutTheSame) {
    const auto files = pages();
    ASSERT_FALSE(files.empty()) << "no recorded pages in " QUARN_LAYOUT_FIXTURES;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file);
        const json data = json::parse(in);
        Page page(data);
        page.compare(data.at("nodes"));
    }
}

}  // namespace
}  // namespace quarn_dom::testing

