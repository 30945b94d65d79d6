// The style flush over real styled and laid-out documents: item order in flex containers,
// paint order, z-index lists and their offsets, stacking contexts, background image loads.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

#include <ostream>

namespace quarn_dom::testing {
namespace {

std::vector<NodeId> paint_list(LayoutDoc& d, NodeId id) {
    const auto& l = d.node(id).paint_children.peek();
    return l ? *l : std::vector<NodeId>{};
}

struct Entry {
    NodeId id;
    float x, y;
    std::int32_t z;
    friend bool operator==(const Entry&, const Entry&) = default;
};
std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << "{" << e.id << " @" << e.x << "," << e.y << " z" << e.z << "}";
}

std::vector<Entry> entries(LayoutDoc& d, NodeId id) {
    std::vector<Entry> out;
    if (const StackingContext* c = d.node(id).stacking_context.get())
        for (const ZIndexChild& e : c->entries) out.push_back({e.id, e.offset_x, e.offset_y, e.z_index});
    return out;
}

NodeId with_attr(LayoutDoc& d, std::string_view name, std::string_view attr_name, std::string value,
                 std::vector<NodeId> children = {}) {
    DocumentMutator m(*d);
    NodeId id = m.create_element(q(name), {attr(attr_name, std::move(value))});
    if (!children.empty()) m.append_children(id, std::span<const NodeId>(children));
    return id;
}

TEST(StyleFlush, FlexItemsLaidOutByOrderWithGeneratedContentAtTheEnds) {
    LayoutDoc d(".f { display: flex } .f::before { content: 'b' } .f::after { content: 'a'; order: -9 }"
                ".a { order: 2 } .b { order: -1 } .c { order: -5 }");
    NodeId a = d.el("div", "a"), b = d.el("div", "b");
    NodeId f = d.el("div", "f", {a, d.txt("loose"), b});
    d.add({f});
    d.layout();
    // anonymous block (key 0) between B (-1) and A (2); ::after last despite its own order
    EXPECT_EQ(d.describe(f), "::before div anon('loose') div ::after");
    const std::vector<NodeId> laid = d.kids(f);
    EXPECT_EQ(laid[1], b);
    EXPECT_EQ(laid[3], a);
    // painted by order like any item: ::after (-9), B (-1), the order-0 items as laid out, A (2)
    EXPECT_EQ(paint_list(d, f), (std::vector<NodeId>{laid[4], b, laid[0], laid[2], a}));
    // ::before stays first even ahead of an item ordered before everything else
    DocumentMutator(*d).set_attribute(a, q("class"), "c");
    d.layout();
    EXPECT_EQ(d.kids(f).front(), laid[0]);
    EXPECT_EQ(d.kids(f)[1], a);
}

TEST(StyleFlush, PaintOrderPutsFlowThenFloatsThenPositioned) {
    LayoutDoc d(".p { position: absolute } .fl { float: left } .both { float: left; position: absolute }"
                ".x > div { height: 5px; width: 5px }");
    NodeId p = d.el("div", "p"), f = d.el("div", "fl"), n = d.el("div"), f2 = d.el("div", "fl");
    NodeId box = d.el("div", "x", {p, f, n, f2});
    d.add({box});
    d.layout();
    EXPECT_EQ(paint_list(d, box), (std::vector<NodeId>{n, f, f2, p}));
    // a flex container paints absolutely positioned children with key 0 and items by order
    LayoutDoc g(".x { display: flex } .p { position: absolute } .o { order: -1 }");
    NodeId gp = g.el("div", "p"), go = g.el("div", "o");
    NodeId flex = g.el("div", "x", {gp, go});
    g.add({flex});
    g.layout();
    EXPECT_EQ(paint_list(g, flex), (std::vector<NodeId>{go, gp}));
}

TEST(StyleFlush, ZIndexChildrenGoToTheRootsSortedList) {
    LayoutDoc d(".r { position: relative; height: 10px } .s { z-index: 5; height: 10px }");
    const auto z = [&](const char* v) { return with_attr(d, "div", "style", std::string("z-index: ") + v); };
    NodeId a = z("3"), b = z("-1"), c = z("0"), e = z("-2"), f = z("3");
    for (NodeId id : {a, b, c, e, f}) DocumentMutator(*d).set_attribute(id, q("class"), "r");
    NodeId s = d.el("div", "s");
    d.add({a, b, c, e, f, s});
    d.layout();
    const StackingContext* root = d.node(d.html).stacking_context.get();
    ASSERT_NE(root, nullptr);
    std::vector<std::pair<NodeId, std::int32_t>> order;
    for (const ZIndexChild& x : root->entries) order.push_back({x.id, x.z_index});
    // equal z-indices keep document order; z-index 0 and a static z-index stay in flow
    EXPECT_EQ(order, (std::vector<std::pair<NodeId, std::int32_t>>{{e, -2}, {b, -1}, {a, 3}, {f, 3}}));
    EXPECT_EQ(root->negative_count, 2u);
    EXPECT_EQ(zindex_children_below(*root).size(), 2u);
    EXPECT_EQ(paint_list(d, d.body), (std::vector<NodeId>{c, s}));
    // the positioned children root their own (empty) contexts; the static one does not
    ASSERT_NE(d.node(a).stacking_context, nullptr);
    EXPECT_TRUE(d.node(a).stacking_context->entries.empty());
    // bounds span the entries' boxes: rows 0-10 (a) down to 40-50 (f), full width
    EXPECT_EQ(root->bounds.min_y, 0);
    EXPECT_EQ(root->bounds.max_y, 50);
    EXPECT_EQ(root->bounds.max_x, 800);
}

TEST(StyleFlush, EntriesAreHoistedThroughScrolledIntermediatesWithTheirOffsets) {
    LayoutDoc d(".sc { margin-left: 10px; height: 50px; width: 100px; overflow: scroll }"
                ".mid { margin: 7px 0 0 5px; height: 300px; width: 300px }"
                ".z { position: relative; z-index: 2; height: 4px }"
                ".op { opacity: 0.5; margin-top: 20px }");
    NodeId z = d.el("div", "z");
    NodeId mid = d.el("div", "mid", {z});
    NodeId sc = d.el("div", "sc", {mid});
    NodeId z2 = d.el("div", "z");
    NodeId op = d.el("div", "op", {z2});
    d.add({sc, op});
    d.layout();
    // filled after layout: correct in the first frame, not only from the second on
    EXPECT_EQ(entries(d, d.html), (std::vector<Entry>{{z, 15, 7, 2}}));
    d.node(sc).scroll_x = 2;
    d.node(sc).scroll_y = 3;
    d.layout();
    EXPECT_EQ(entries(d, d.html), (std::vector<Entry>{{z, 13, 4, 2}}));
    EXPECT_EQ(d.node(d.html).stacking_context->bounds.min_x, 13);
    // the translucent element keeps its z-index descendant in its own list
    EXPECT_EQ(entries(d, op), (std::vector<Entry>{{z2, 0, 0, 2}}));
}

TEST(StyleFlush, ResolveFillsOffsetsFromTheFramesOwnLayout) {
    LayoutDoc d(".pad { padding-top: 30px } .m { margin-left: 40px; height: 10px } .spacer { height: 50px }"
                ".z { position: absolute; z-index: 1; width: 5px; height: 5px }");
    NodeId m = d.el("div", "m");
    NodeId pad = d.el("div", "pad", {m});
    d.add({pad});
    resolve(*d, 0);
    // one frame adds the z-index child and moves its container down by 50px
    NodeId z = d.el("div", "z");
    DocumentMutator(*d).append_children(m, {z});
    const std::vector<NodeId> spacer{d.el("div", "spacer")};
    DocumentMutator(*d).insert_nodes_before(m, spacer);
    resolve(*d, 0);
    EXPECT_EQ(entries(d, d.html), (std::vector<Entry>{{z, 40, 80, 1}}));
    const StackingBounds& b = d.node(d.html).stacking_context->bounds;
    EXPECT_EQ(b.min_x, 40);
    EXPECT_EQ(b.min_y, 80);
    EXPECT_EQ(b.max_y, 85);
}

struct RecordingFetcher final : Fetcher {
    std::vector<std::string> urls;
    void fetch(std::uint64_t, ResourceRequest r, std::unique_ptr<ResponseHandler>) override {
        urls.push_back(r.url);
    }
};

TEST(StyleFlush, BackgroundImagesStartOneLoadPerUrl) {
    LayoutDoc d(".i { background-image: url(http://img.test/a.png) }"
                ".two { background-image: url(http://img.test/a.png), url(http://img.test/b.png) }"
                ".two.c { background-image: url(http://img.test/a.png), url(http://img.test/cached.png) }");
    auto fetcher = std::make_shared<RecordingFetcher>();
    d->fetcher = fetcher;
    d->image_cache["http://img.test/cached.png"] = ImageData{RasterImageData{3, 4, nullptr}};
    NodeId x = d.el("div", "i"), y = d.el("div", "i"), two = d.el("div", "two");
    d.add({x, y, two});
    d.layout();
    EXPECT_EQ(fetcher->urls, (std::vector<std::string>{"http://img.test/a.png", "http://img.test/b.png"}));
    const auto& waiters = d->image_waiters["http://img.test/a.png"];
    ASSERT_EQ(waiters.size(), 3u);
    EXPECT_EQ(waiters[0].node, x);
    EXPECT_EQ(waiters[1].node, y);
    EXPECT_EQ(waiters[2].target, ImageTargetKind::Background);
    const auto& layers = d.node(two).element_data()->background_images;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1]->status, ImageStatus::Loading);

    // a second frame starts nothing; changing layer 1 only keeps layer 0 as it was
    d.node(two).element_data()->background_images[0]->status = ImageStatus::Ok;  // marks the entry
    DocumentMutator(*d).set_attribute(two, q("class"), "two c");
    d.layout();
    EXPECT_EQ(fetcher->urls.size(), 2u);
    const auto& after = d.node(two).element_data()->background_images;
    EXPECT_EQ(after[0]->status, ImageStatus::Ok) << "unchanged URL: entry kept";
    EXPECT_EQ(after[1]->url, "http://img.test/cached.png");
    EXPECT_EQ(after[1]->status, ImageStatus::Ok);
    EXPECT_EQ(std::get<RasterImageData>(after[1]->image.value).width, 3u);
    // no image at all empties the list down to the one layer left
    DocumentMutator(*d).set_attribute(two, q("class"), "");
    d.layout();
    ASSERT_EQ(d.node(two).element_data()->background_images.size(), 1u);
    EXPECT_FALSE(d.node(two).element_data()->background_images[0]);
}

}  // namespace
}  // namespace quarn_dom::testing
