// List-item markers set during box construction.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>

#include <gtest/gtest.h>

namespace quarn_dom::testing {
namespace {

// Checks the marker text given to list items and where that marker is kept. List attributes such
// as start and reversed go on the list element, while the style classes go on the items
// themselves. Markers exist once the boxes are constructed, so numbering is tested with
// construct() alone; layout() is needed where the marker becomes part of an item's inline text.
const char* LIST_CSS = ".la { list-style-type: lower-alpha } .ua { list-style-type: upper-alpha }"
                  ".he { list-style-type: hebrew } .no { list-style-type: none } .in { list-style-position: inside }"
                  ".st { list-style-type: \"-> \" }";

struct ListCase {
    const char* name;
    const char* list;  // "ol" or "ul"
    std::vector<std::pair<const char*, const char*>> attrs;
    const char* cls;
    std::vector<std::string> markers;  // per item, in document order ("" for none)
};

TEST(LayoutList, ItemsAreNumberedAndMarked) {
    // Letters count without a zero: 26 is "z" and 27 is "aa". 702 = 26 * 26 + 26 is "ZZ", the last
    // two-letter value, so 703 is "AAA". Without a start, a reversed list of three items begins at
    // 3. A negative start is ignored and counting begins at 1.
    const std::vector<ListCase> cases = {
        {"plain ol", "ol", {}, "", {"1. ", "2. ", "3. "}},
        {"start", "ol", {{"start", "5"}}, "", {"5. ", "6. ", "7. "}},
        {"start with plus", "ol", {{"start", "+2"}}, "", {"2. ", "3. ", "4. "}},
        {"start zero numbers from zero", "ol", {{"start", "0"}}, "", {"0. ", "1. ", "2. "}},
        {"unreadable start", "ol", {{"start", "-3"}}, "", {"1. ", "2. ", "3. "}},
        // "reversed" is a boolean attribute: any value reverses, the count goes down from start
        // or, without one, from the number of items.
        {"empty reversed", "ol", {{"reversed", ""}}, "", {"3. ", "2. ", "1. "}},
        {"reversed with any value", "ol", {{"reversed", "false"}}, "", {"3. ", "2. ", "1. "}},
        {"reversed from start", "ol", {{"reversed", ""}, {"start", "10"}}, "", {"10. ", "9. ", "8. "}},
        {"reversed to zero", "ol", {{"start", "2"}, {"reversed", "reversed"}}, "", {"2. ", "1. ", "0. "}},
        {"reversed below zero", "ol", {{"reversed", ""}, {"start", "1"}}, "", {"1. ", "0. ", "-1. "}},
        {"reversed alpha", "ol", {{"reversed", ""}, {"start", "3"}}, "la", {"c. ", "b. ", "a. "}},
        {"alpha past z", "ol", {{"start", "26"}}, "la", {"z. ", "aa. ", "ab. "}},
        {"upper alpha", "ol", {{"start", "702"}}, "ua", {"ZZ. ", "AAA. ", "AAB. "}},
        {"ul gives discs", "ul", {}, "", {"\u2022", "\u2022", "\u2022"}},
        {"unknown style", "ul", {}, "he", {"\u25A1", "\u25A1", "\u25A1"}},
        {"string style", "ul", {}, "st", {"-> ", "-> ", "-> "}},
        {"none", "ul", {}, "no", {"", "", ""}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutDoc d(LIST_CSS);
        std::vector<NodeId> items = {d.el("li", c.cls, {d.txt("a")}), d.el("li", c.cls, {d.txt("b")}),
                                     d.el("li", c.cls, {d.txt("c")})};
        NodeId list = d.el(c.list, "", items);
        // Set in table order, so the reversed and start pairs are tried both ways round.
        for (auto [k, v] : c.attrs) DocumentMutator(*d).set_attribute(list, q(k), v);
        d.add({list});
        d.construct();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& data = d.node(items[i]).element_data()->list_item_data;
            // An item with list-style-type none has no marker data at all, which counts as an
            // empty string here.
            EXPECT_EQ(data ? marker_string(data->marker) : std::string(), c.markers[i]) << "item " << i;
            if (data) {
                EXPECT_TRUE(data->outside.has_value());
            }
        }
    }
}

TEST(LayoutList, NestedListsRestartAndInsideMarkersLeadTheText) {
    LayoutDoc d(LIST_CSS);
    NodeId inner_item = d.el("li", "", {d.txt("inner")});
    // The inner list sits in the second outer item. Its numbering starts again at 1 and leaves the
    // outer count at 2.
    NodeId outer2 = d.el("li", "", {d.txt("two"), d.el("ol", "", {inner_item})});
    NodeId inside = d.el("li", "in", {d.txt("text")});
    d.add({d.el("ol", "", {d.el("li", "", {d.txt("one")}), outer2}), d.el("ul", "", {inside})});
    d.layout();
    EXPECT_EQ(marker_string(d.node(outer2).element_data()->list_item_data->marker), "2. ");
    EXPECT_EQ(marker_string(d.node(inner_item).element_data()->list_item_data->marker), "1. ");
    const auto& data = d.node(inside).element_data()->list_item_data;
    ASSERT_TRUE(data);
    // An inside marker has no separate outside layout. It becomes the start of the item's inline
    // text, with a space after the bullet that the outside form lacks.
    EXPECT_FALSE(data->outside.has_value());
    EXPECT_EQ(d.node(inside).element_data()->inline_layout_data->text, "\u2022 text");
}

}  // namespace
}  // namespace quarn_dom::testing
