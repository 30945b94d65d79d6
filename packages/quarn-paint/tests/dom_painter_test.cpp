// The document walk over real documents (mutator, resolve, Outfit) into a recording sink:
// blocking stylesheets, the canvas background, skipped elements, opacity layers and the
// layer limit, culling, stacking order, scrolling.
#include "doc_fixture.hpp"

#include <quarn_dom/layout.hpp>
#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <shared_mutex>

namespace quarn_paint::testing {
namespace {

constexpr SceneColor RED{1, 0, 0, 1};
// CSS green is 0, 128, 0. Fills are matched by exact equality, so the constant has to be the same
// float quotient that the parsed colour gives.
constexpr SceneColor GREEN{0, 128.0f / 255.0f, 0, 1};
constexpr SceneColor BLUE{0, 0, 1, 1};
constexpr SceneColor BLACK{0, 0, 0, 1};

// Counts the requests and drops each handler without calling it, so a requested resource stays
// pending for the whole test.
struct NeverAnswers final : quarn_dom::Fetcher {
    int calls = 0;
    void fetch(std::uint64_t, quarn_dom::ResourceRequest, std::unique_ptr<quarn_dom::ResponseHandler>) override {
        ++calls;
    }
};

// Paints the same document twice, before and after a stylesheet link is added. The first paint
// shows that there is something to draw, so the empty second recording can only come from the
// pending sheet.
TEST(DomPainter, PendingHeadStylesheetDrawsNothingAtAll) {
    auto fetcher = std::make_shared<NeverAnswers>();
    PaintDoc d("html { background: red } .box { width: 10px; height: 10px; background: blue }", 1.0, fetcher);
    d.add({d.el("div", {attr("class", "box")})});
    EXPECT_GT(d.paint().ops.size(), 0u);

    d.append(d.head, {d.el("link", {attr("rel", "stylesheet"), attr("href", "s.css")})});
    // The request has been made by the time append returns, before any resolve. Without this check
    // an empty recording could have another cause.
    ASSERT_EQ(fetcher->calls, 1);
    // Not even the canvas fill is recorded while the sheet is outstanding.
    EXPECT_TRUE(d.paint().ops.empty());
}

// The root's background wins, then the body's. With a body present a fill is recorded even if both
// are transparent; with no body and a transparent root there is none.
TEST(DomPainter, CanvasBackgroundComesFromTheRootOrItsBody) {
    struct Case {
        const char* css;
        bool with_body;
        // Empty means that no op at all is expected, which differs from a fill with alpha 0.
        std::optional<SceneColor> expected;
    };
    const Case cases[] = {
        {"html { background: red } body { background: blue }", true, RED},
        {"body { background: blue }", true, BLUE},
        {"html { background: transparent } body { background: rgba(0, 0, 0, 0) }", true, SceneColor{0, 0, 0, 0}},
        {"html { background: transparent }", false, std::nullopt},
        // Opaque black is a colour, not "transparent".
        {"html { background: black } body { background: blue }", true, BLACK},
    };
    for (const Case& c : cases) {
        PaintDoc d(c.css);
        if (!c.with_body) {
            quarn_dom::DocumentMutator m(*d.doc);
            // The constructor always attaches a body, so the case without one has to take it out
            // again.
            m.detach_node(d.body);
        }
        const RecordingSink sink = d.paint();
        if (!c.expected) {
            EXPECT_TRUE(sink.ops.empty()) << c.css;
            continue;
        }
        ASSERT_FALSE(sink.ops.empty()) << c.css;
        const RecordedOp& first = sink.ops.front();
        EXPECT_TRUE(is_fill_of(first, *c.expected)) << c.css;
        EXPECT_EQ(first.transform, SceneTransform::identity());
        ASSERT_TRUE(std::holds_alternative<SceneRect>(first.shape));
        // The root is far shorter than the window here, so the fill takes its size from the 800 x
        // 600 viewport and not from the root's box.
        EXPECT_EQ(std::get<SceneRect>(first.shape), (SceneRect{0, 0, 800, 600})) << c.css;
    }
}

// The fill covers the larger of viewport and root in device pixels. The root is 1000 * 2 = 2000
// high, more than the viewport's 1200, while the width stays 800 * 2 = 1600.
TEST(DomPainter, CanvasBackgroundCoversATallRootAtTheScale) {
    PaintDoc d("html { background: red } .tall { height: 1000px }", 2.0);
    d.add({d.el("div", {attr("class", "tall")})});
    const RecordingSink sink = d.paint();
    ASSERT_FALSE(sink.ops.empty());
    EXPECT_EQ(std::get<SceneRect>(sink.ops.front().shape), (SceneRect{0, 0, 1600, 2000}));
}

// Five boxes share class b, and four are skipped for different reasons: input type, visibility,
// opacity and display. The green inner boxes have no hiding rule of their own, so a green fill
// would mean that the walk entered a skipped parent.
TEST(DomPainter, SkippedElementsDrawNothingOfTheirSubtree) {
    PaintDoc d(".b { display: block; width: 20px; height: 20px; background: red; outline: 2px solid blue }"
               ".inner { display: block; width: 5px; height: 5px; background: green }"
               ".hide { visibility: hidden } .clear { opacity: 0; box-shadow: 3px 3px 2px black }"
               ".gone { display: none }");
    // The type is compared with case, so upper-case HIDDEN does not hide the input and this is the
    // one box drawn.
    const NodeId drawn_upper = d.el("input", {attr("type", "HIDDEN"), attr("class", "b")});
    d.add({d.el("input", {attr("type", "hidden"), attr("class", "b")}, {}), drawn_upper,
           d.el("div", {attr("class", "b hide")}), d.el("div", {attr("class", "b clear")}, {d.el("div", {attr("class", "inner")})}),
           d.el("div", {attr("class", "b gone")}, {d.el("div", {attr("class", "inner")})})});
    const RecordingSink sink = d.paint();
    EXPECT_EQ(fills_of(sink, RED).size(), 1u) << "only the input whose type is not exactly \"hidden\"";
    EXPECT_EQ(fills_of(sink, BLUE).size(), 1u) << "its outline; none for the skipped ones";
    EXPECT_EQ(fills_of(sink, GREEN).size(), 0u);
    EXPECT_EQ(sink.count(OpKind::BoxShadow), 0u) << "opacity 0 draws no shadow";
}

// Finds the opacity layer's push and its matching pop, then places each fill by index relative to
// the two. Every part has its own colour, which is how the ops are told apart.
TEST(DomPainter, HalfOpacityIsOneLayerAroundContentWithOutlineAndShadowOutside) {
    PaintDoc d(".half { width: 40px; height: 40px; opacity: 0.5; background: red; outline: 1px solid blue;"
               "  box-shadow: 2px 2px 4px black; border: 1px solid black }"
               ".kid { display: block; width: 10px; height: 10px; background: green }");
    d.add({d.el("div", {attr("class", "half")}, {d.el("div", {attr("class", "kid")})})});
    const RecordingSink sink = d.paint();
    ASSERT_EQ(sink.count(OpKind::PushLayer), 1u);
    const std::size_t push = find_op(sink, [](const RecordedOp& op) { return op.kind == OpKind::PushLayer; });
    EXPECT_FLOAT_EQ(sink.ops[push].alpha, 0.5f);
    EXPECT_EQ(sink.ops[push].blend.mix, 0);
    EXPECT_EQ(sink.ops[push].blend.compose, 3);
    // The layer's pop is the last op of the element (nothing follows in this document).
    std::size_t pop = std::string::npos;
    int depth = 0;
    for (std::size_t i = push; i < sink.ops.size(); ++i) {
        // PopLayer closes both kinds of layer, so clip pushes must be counted too; otherwise a
        // nested clip's pop would be taken for the end of the opacity layer.
        if (sink.ops[i].kind == OpKind::PushLayer || sink.ops[i].kind == OpKind::PushClipLayer) ++depth;
        if (sink.ops[i].kind == OpKind::PopLayer && --depth == 0) {
            pop = i;
            break;
        }
    }
    ASSERT_NE(pop, std::string::npos);
    // A fill that was not found has index npos, which is not below pop, so a missing op fails the
    // check as well.
    auto inside = [&](std::size_t i) { return i > push && i < pop; };
    const std::size_t outline = find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, BLUE); });
    const std::size_t shadow = find_op(sink, [](const RecordedOp& op) { return op.kind == OpKind::BoxShadow; });
    ASSERT_NE(outline, std::string::npos);
    ASSERT_NE(shadow, std::string::npos);
    // Outline and shadow come before the push, so the layer's alpha does not apply to them; the
    // outline is still found as fully opaque blue.
    EXPECT_LT(outline, push);
    EXPECT_LT(shadow, push);
    EXPECT_TRUE(inside(find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, RED); })));
    EXPECT_TRUE(inside(find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, BLACK); }))) << "border";
    EXPECT_TRUE(inside(find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, GREEN); }))) << "child";
}

// Past the limit a request still counts, but pushes nothing, and its pop must be left out too.
// Each box asks for an opacity layer and then a clip, so box 513 makes requests 1025 and 1026: the
// first is pushed, the second is not.
TEST(DomPainter, LayersPastTheLimitAreOnlyCountedAndPushesStayBalanced) {
    // 700 half-transparent boxes, each holding a clipping box: 1400 layer requests.
    PaintDoc d(".o { display: block; width: 10px; opacity: 0.5 }"
               ".c { display: block; width: 5px; height: 1px; overflow: hidden }");
    std::vector<NodeId> kids;
    for (int i = 0; i < 700; ++i) kids.push_back(d.el("div", {attr("class", "o")}, {d.el("div", {attr("class", "c")})}));
    d.add(kids);
    quarn_dom::resolve(*d.doc, 0);
    RecordingSink sink;
    // The boxes stack to 700 px, more than the 600 px viewport, so a very high paint area keeps
    // culling from lowering the request count. The painter is built here because its layer
    // counters are read afterwards.
    DomPainter painter(*d.doc, 1, 800, 100000, 0, 0);
    painter.paint_scene(sink);
    EXPECT_EQ(painter.layers().requests, 1400u);
    // Requests runs on to 1400, while count stops one above the limit.
    EXPECT_EQ(painter.layers().count, MAX_PAINTER_LAYERS + 1);
    EXPECT_EQ(painter.layers().depth, 0u);
    EXPECT_EQ(sink.count(OpKind::PushLayer) + sink.count(OpKind::PushClipLayer), MAX_PAINTER_LAYERS + 1);
    EXPECT_EQ(sink.count(OpKind::PopLayer), MAX_PAINTER_LAYERS + 1);
    int depth = 0;
    for (const RecordedOp& op : sink.ops) {
        if (op.kind == OpKind::PushLayer || op.kind == OpKind::PushClipLayer) ++depth;
        if (op.kind == OpKind::PopLayer) {
            // Equal totals alone would not show a pop that comes before its push, so the running
            // depth is checked at every pop.
            ASSERT_GT(depth--, 0);
        }
    }
    // The last pushed layer is the 1025th request: an opacity layer (odd requests).
    const auto last = std::find_if(sink.ops.rbegin(), sink.ops.rend(), [](const RecordedOp& op) {
        return op.kind == OpKind::PushLayer || op.kind == OpKind::PushClipLayer;
    });
    EXPECT_EQ(last->kind, OpKind::PushLayer);
}

// Both edges are inclusive. A box at top 600 touches the lower edge and is kept, one at 601 is
// dropped; a 10 px box at -10 ends at 0 and is kept, one at -11 ends at -1 and is dropped.
TEST(DomPainter, CullingKeepsElementsTouchingTheViewportEdges) {
    // Boxes positioned against the 600 px high viewport: their colours tell which were visited.
    PaintDoc d(".a { position: absolute; left: 0; width: 10px; height: 10px }"
               ".at-bottom { top: 600px; background: red } .below { top: 601px; background: blue }"
               ".at-top { top: -10px; background: green } .above { top: -11px; background: black }");
    d.add({d.el("div", {attr("class", "a at-bottom")}), d.el("div", {attr("class", "a below")}),
           d.el("div", {attr("class", "a at-top")}), d.el("div", {attr("class", "a above")})});
    const RecordingSink sink = d.paint();
    EXPECT_EQ(fills_of(sink, RED).size(), 1u) << "top edge exactly at the bottom edge";
    EXPECT_EQ(fills_of(sink, GREEN).size(), 1u) << "bottom edge exactly at 0";
    EXPECT_EQ(fills_of(sink, BLUE).size(), 0u);
    EXPECT_EQ(fills_of(sink, BLACK).size(), 0u);
}

TEST(DomPainter, StackingEntriesAreDrawnInZOrderAtTheirOffsets) {
    PaintDoc d(".parent { position: relative; left: 100px; top: 50px; width: 200px; height: 100px }"
               ".up { position: absolute; left: 30px; top: 20px; width: 10px; height: 10px; z-index: 2; background: red }"
               ".down { position: absolute; left: 0; top: 0; width: 10px; height: 10px; z-index: -1; background: blue }"
               ".flow { display: block; width: 10px; height: 10px; background: green }");
    // The source order is up, flow, down, the reverse of the expected paint order, so drawing in
    // tree order would fail.
    d.add({d.el("div", {attr("class", "parent")},
                {d.el("div", {attr("class", "up")}), d.el("div", {attr("class", "flow")}),
                 d.el("div", {attr("class", "down")})})});
    const RecordingSink sink = d.paint();
    const std::size_t below = find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, BLUE); });
    const std::size_t flow = find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, GREEN); });
    const std::size_t above = find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, RED); });
    ASSERT_NE(below, std::string::npos);
    ASSERT_NE(flow, std::string::npos);
    ASSERT_NE(above, std::string::npos);
    EXPECT_LT(below, flow);
    EXPECT_LT(flow, above);
    // Offsets add up from the parent's corner at (100, 50): 100 + 30 = 130 across and 50 + 20 = 70
    // down.
    EXPECT_DOUBLE_EQ(sink.ops[above].transform.e, 130);
    EXPECT_DOUBLE_EQ(sink.ops[above].transform.f, 70);
    EXPECT_DOUBLE_EQ(sink.ops[below].transform.e, 100);
}

TEST(DomPainter, ScrolledContentMovesInsideItsClip) {
    PaintDoc d(".s { width: 100px; height: 50px; overflow: scroll; padding: 5px; border: 2px solid black }"
               ".k { display: block; width: 10px; height: 200px; background: red }", 2.0);
    const NodeId scroller = d.el("div", {attr("class", "s")}, {d.el("div", {attr("class", "k")})});
    d.add({scroller});
    quarn_dom::resolve(*d.doc, 0);
    // Set between resolve and paint, in CSS pixels. The fixture's paint would resolve the document
    // again, so the painter is run directly.
    d.node(scroller).scroll_y = 30;
    RecordingSink sink;
    DomPainter(*d.doc, 2, 1600, 1200, 0, 0).paint_scene(sink);
    const std::size_t clip = find_op(sink, [](const RecordedOp& op) { return op.kind == OpKind::PushClipLayer; });
    const std::size_t kid = find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, RED); });
    ASSERT_NE(clip, std::string::npos);
    ASSERT_NE(kid, std::string::npos);
    EXPECT_LT(clip, kid);
    EXPECT_DOUBLE_EQ(sink.ops[clip].transform.f, 0) << "the clip does not scroll";
    // Child at border + padding = 7 CSS px, moved up by 30: (7 - 30) * 2.
    EXPECT_DOUBLE_EQ(sink.ops[kid].transform.f, -46);
    // Only the vertical position scrolls; across, the child stays at (2 + 5) * 2 = 14.
    EXPECT_DOUBLE_EQ(sink.ops[kid].transform.e, 14);
}

}  // namespace
}  // namespace quarn_paint::testing

namespace quarn_paint::testing {
namespace {

// The host's content box starts at 10 + 1 + 5 = 16 across and 20 + 1 + 5 = 26 down, and ends at
// 116 and 76. The nested canvas has these offsets in its rectangle, under an identity transform,
// while the nested root has them in its transform.
TEST(DomPainter, NestedDocumentIsPaintedAtTheHostsContentBox) {
    PaintDoc outer(".host { display: block; margin: 20px 0 0 10px; width: 100px; height: 50px; padding: 5px;"
                   "  border: 1px solid black }");
    const NodeId host = outer.el("div", {attr("class", "host")});
    outer.add({host});
    PaintDoc inner("html { background: red }");
    {
        quarn_dom::DocumentMutator m(*outer.doc);
        // Ownership of the inner document passes to the host, which leaves inner.doc null, so
        // inner must not be used after this. Its first resolve has to come through the outer
        // document.
        m.set_sub_document(host, std::unique_ptr<quarn_dom::DocumentInterface>(std::move(inner.doc)));
    }
    const RecordingSink sink = outer.paint_content();
    const auto fills = fills_of(sink, SceneColor{1, 0, 0, 1});
    // The nested canvas background, then the nested root's own background.
    ASSERT_EQ(fills.size(), 2u) << describe(sink);
    EXPECT_EQ(fills[0]->transform, SceneTransform::identity());
    const auto& canvas = std::get<SceneRect>(fills[0]->shape);
    EXPECT_DOUBLE_EQ(canvas.x0, 16);
    EXPECT_DOUBLE_EQ(canvas.y0, 26);
    // The canvas only has to cover the content box and may reach past it, since the host's clip is
    // pushed before it.
    EXPECT_GE(canvas.x1, 116);
    EXPECT_GE(canvas.y1, 76);
    EXPECT_DOUBLE_EQ(fills[1]->transform.e, 16);
    EXPECT_DOUBLE_EQ(fills[1]->transform.f, 26);
    // Inside the host's content clip.
    const std::size_t clip = find_op(sink, [](const RecordedOp& op) { return op.kind == OpKind::PushClipLayer; });
    const std::size_t red = find_op(sink, [](const RecordedOp& op) { return is_fill_of(op, SceneColor{1, 0, 0, 1}); });
    EXPECT_LT(clip, red);
}

}  // namespace
}  // namespace quarn_paint::testing

namespace quarn_paint::testing {
namespace {

// A canvas is filled with a brush that names its source and size, not with pixels. The size is in
// device pixels: 30 x 20 at scale 2 gives 60 x 40.
TEST(DomPainter, CanvasFillsItsContentBoxWithACustomPaintBrush) {
    PaintDoc d("canvas { display: block; margin-left: 10px; width: 30px; height: 20px; padding: 3px 0 0 4px;"
               "  background: red } .turned { transform: rotate(90deg) }", 2.0);
    auto canvas = [&](const char* src, const char* cls) {
        return d.el("canvas", {attr("src", src), attr("class", cls), attr("width", "30"), attr("height", "20")});
    };
    d.add({canvas("42", ""), canvas("43", "turned")});
    const RecordingSink sink = d.paint_content();
    std::vector<const RecordedOp*> fills;
    for (const RecordedOp& op : sink.ops)
        if (op.brush && std::holds_alternative<skelform_sivotarn::SceneCustomBrush>(*op.brush)) fills.push_back(&op);
    ASSERT_EQ(fills.size(), 2u) << describe(sink);
    const auto& brush = std::get<skelform_sivotarn::SceneCustomBrush>(*fills[0]->brush);
    // The pointer form of any_cast returns null on another type, so a wrong payload fails the
    // assertion below and does not throw.
    const auto* paint = std::any_cast<skelform_sivotarn::CustomPaint>(brush.value.get());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->source_id, 42u);
    EXPECT_EQ(paint->width, 60u);
    EXPECT_EQ(paint->height, 40u);
    EXPECT_DOUBLE_EQ(paint->scale, 2.0);
    // The rectangle starts at 0, 0; margin and padding are in the transform alone.
    EXPECT_EQ(std::get<SceneRect>(fills[0]->shape), (SceneRect{0, 0, 60, 40}));
    EXPECT_DOUBLE_EQ(fills[0]->transform.e, (10 + 4) * 2.0);
    EXPECT_DOUBLE_EQ(fills[0]->transform.f, 3 * 2.0);
    // Rotated a quarter turn: the content corner's offset (8, 6) turns with the element.
    const SceneTransform& t = fills[1]->transform;
    const auto backgrounds = fills_of(sink, SceneColor{1, 0, 0, 1});
    ASSERT_EQ(backgrounds.size(), 2u);
    const SceneTransform& element = backgrounds[1]->transform;
    // Without a real rotation the two checks below would also pass for a plain translation.
    ASSERT_NE(element.b, 0) << "rotated";
    // The offset is the padding (4, 3) times 2. A quarter turn maps (8, 6) to (-6, 8), so the fill
    // starts 6 left of and 8 below the element's own origin.
    EXPECT_NEAR(t.e, element.a * 8 + element.c * 6 + element.e, 1e-9);
    EXPECT_NEAR(t.f, element.b * 8 + element.d * 6 + element.f, 1e-9);
}

}  // namespace
}  // namespace quarn_paint::testing

namespace quarn_paint::testing {
namespace {

// With debug_pick on, each box gets an outline stroke, red for block layout and green for flex,
// with parents before children. The head has display none and adds no stroke. No box here has a
// CSS border or outline, so every stroke found belongs to the switch.
TEST(DomPainter, DebugBoxSwitchStrokesBordersByLayoutKind) {
    PaintDoc d(".f { display: flex; width: 20px; height: 10px } .b { display: block; height: 5px }", 2.0);
    d.add({d.el("div", {attr("class", "f")}, {d.el("div", {attr("class", "b")})})});
    quarn_dom::resolve(*d.doc, 0);
    d->debug_pick = true;
    RecordingSink sink;
    DomPainter(*d.doc, 2, 1600, 1200, 0, 0).paint_scene(sink);
    std::vector<SceneColor> colours;
    for (const RecordedOp& op : sink.ops) {
        if (op.kind != OpKind::Stroke) continue;
        colours.push_back(*op.solid());
        EXPECT_DOUBLE_EQ(op.stroke.width, 2.0) << "one CSS pixel";
    }
    // html, body, the flex box, its block child.
    const std::vector<SceneColor> expected = {{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
    EXPECT_EQ(colours, expected);
}

// Broken invariants stop the program with a fixed message.
TEST(DomPainterDeathTest, BrokenInvariantsAreFatal) {
    // In this style the child process starts the test program again and runs this test from its
    // beginning up to the death statement, so the setup must give the same document each time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PaintDoc d("table { display: table } tr { display: table-row } td { display: table-cell }");
    const NodeId table = d.el("table", {}, {d.el("tr", {}, {d.el("td")})});
    const NodeId div = d.el("div");
    d.add({table, div});
    quarn_dom::resolve(*d.doc, 0);
    RecordingSink sink;
    DomPainter painter(*d.doc, 1, 800, 600, 0, 0);
    // The id is far above those of the few nodes created here, so the lookup fails.
    EXPECT_DEATH(painter.render_element(sink, 99999, 0, 0), "invalid key");
    // The mutable loan is taken inside the statement, so it exists only in the child process and
    // cannot disturb the later checks. The scene walk needs the same list and stops on the
    // conflict.
    EXPECT_DEATH(
        {
            auto loan = d.node(div).paint_children.borrow_mut();
            painter.paint_scene(sink);
        },
        "already mutably borrowed");
    auto* slot = d.node(table).element_data()->special_data.get<quarn_dom::TableRootSlot>();
    // The table context must exist after resolve; otherwise the next statement would die on a null
    // pointer and not on the lock.
    ASSERT_TRUE(slot && slot->context);
    // A shared hold is enough to stop the scene, so painting a table takes its grid lock
    // exclusively. Code that paints must not keep a reader on it.
    EXPECT_DEATH(
        {
            std::shared_lock reading(slot->context->computed_grid_lock);
            painter.paint_scene(sink);
        },
        "already immutably borrowed");
}

}  // namespace
}  // namespace quarn_paint::testing
