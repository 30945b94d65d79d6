// Focus, hover, active state, hit testing, viewport, scrolling, cursor and the shared cell.
#include "test_doc.hpp"

#include <quarn_dom/traversal.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::attr;
using testing::q;
using testing::set_box;
using testing::TestDoc;

// Puts a fresh TextInputData into the element's special_data, replacing whatever was there; the
// slot owns it from then on. The IME test uses it to make its input count as a text input.
void give_text_input(BaseDocument& d, NodeId id, bool multiline = false) {
    auto input = std::make_unique<TextInputData>();
    input->is_multiline = multiline;
    d.node(id).element_data_expect().special_data = NodeSpecificData{TextInputSlot{std::move(input)}};
}

TEST(Focus, MoveFocusWrapsAndSkipsUnfocusable) {
    TestDoc t;
    NodeId b1, b2, link, body;
    {
        auto m = t->begin_mutation();
        body = add_skeleton(m).second;
        b1 = m.create_element(q("button"), {});
        NodeId skipped = m.create_element(q("button"), {attr("tabindex", "-1")});
        NodeId disabled = m.create_element(q("input"), {attr("disabled", "")});
        link = m.create_element(q("a"), {});
        b2 = m.create_element(q("button"), {});
        m.append_children(body, {b1, skipped, disabled, link, b2});
    }
    // With nothing focused yet, moving forward starts at the first focusable element in document
    // order.
    EXPECT_EQ(t->move_focus(false), (std::pair<bool, NodeId>{true, b1}));
    EXPECT_EQ(t->move_focus(false).second, b2) << "a link without href, tabindex -1 and disabled are skipped";
    EXPECT_EQ(t->move_focus(false).second, b1) << "wraps to the first";
    EXPECT_EQ(t->move_focus(true).second, b2) << "backwards from the first: the last";
    {
        auto m = t->begin_mutation();
        // Once it has an href the link joins the focus order between b1 and b2, so going backwards
        // from b2 now lands on it instead of b1.
        m.set_attribute(link, q("href"), "/next");  // written after creation, as the bridge does
    }
    EXPECT_EQ(t->move_focus(true).second, link);
    // Masking with both bits and comparing with both requires the two to be set together; a plain
    // truth test would pass with only one of them.
    EXPECT_EQ(t->node(link).element_state & (state::FOCUS | state::FOCUSRING), state::FOCUS | state::FOCUSRING);
    EXPECT_FALSE(t->focus_node(link)) << "focusing the focused element again changes nothing";

    TestDoc empty;
    { auto m = empty->begin_mutation(); add_skeleton(m); }
    // With no focusable element the move reports false with node 0, and the focus stays unset.
    EXPECT_EQ(empty->move_focus(false), (std::pair<bool, NodeId>{false, 0}));
    EXPECT_FALSE(empty->focus);
}

TEST(Focus, ImeCallsOnlyForTextInputs) {
    TestDoc t;
    NodeId input, button;
    {
        auto m = t->begin_mutation();
        NodeId body = add_skeleton(m).second;
        input = m.create_element(q("input"), {});
        button = m.create_element(q("button"), {});
        m.append_children(body, {input, button});
    }
    give_text_input(*t, input);
    set_box(*t, input, 10, 20, 100, 30);
    t->node(input).final_layout.border = {2, 2, 2, 2};
    t->node(input).final_layout.padding = {4, 4, 4, 4};
    t->focus_node(button);
    // Focusing the button makes no shell call at all, so the calls compared below come from the
    // input alone.
    EXPECT_TRUE(t.shell->calls.empty());
    t->focus_node(input);
    // The area is the content box: x 10 + 2 + 4 = 16, y 20 + 2 + 4 = 26, width 100 - 12 = 88 and
    // height 30 - 12 = 18.
    EXPECT_EQ(t.shell->calls, (std::vector<std::string>{"ime on", "ime area 16 26 88 18"}));
    EXPECT_TRUE(t->focus_is_text_input());
    t.shell->calls.clear();
    t->blur_focused();
    EXPECT_EQ(t.shell->calls, std::vector<std::string>{"ime off"});
    EXPECT_FALSE(t->node(input).element_state & state::FOCUS);
    t->blur_focused();  // nothing focused: nothing happens
    EXPECT_EQ(t.shell->calls.size(), 1u);
}

TEST(Focus, FocusOnAnAncestorAlreadyDirtyStopsThere) {
    TestDoc t;
    NodeId html, body, b;
    {
        auto m = t->begin_mutation();
        std::tie(html, body) = add_skeleton(m);
        b = m.create_element(q("button"), {});
        m.append_children(body, {b});
    }
    // Building the tree may leave these flags set, so they are all cleared and only body is
    // marked. A flag on html after the focus change could then only come from the walk going past
    // body.
    t->nodes->for_each([](Node& n) { n.dirty_descendants.store(false); });
    t->node(body).dirty_descendants.store(true);
    t->focus_node(b);
    EXPECT_FALSE(t->node(html).dirty_descendants) << "the walk stops at the first ancestor already set";
    // Stopping the walk early must not lose the button's own restyle hint.
    EXPECT_EQ(t->node(b).frelm_element_data->hint & hint::RESTYLE_SUBTREE, hint::RESTYLE_SUBTREE);
}

// html (0,0 800x600) > body > outer (10,10 200x200) > inner (20,20 50x50); a link beside.
struct HoverPage {
    TestDoc t{true};
    NodeId html = 0, body = 0, outer = 0, inner = 0, link = 0, link_span = 0;
    // Builds only the tree. Boxes come from lay_out, a separate step, so a test can add nodes of
    // its own first and have them styled and mirrored with the rest.
    HoverPage() {
        auto m = t->begin_mutation();
        std::tie(html, body) = add_skeleton(m);
        outer = m.create_element(q("div"), {});
        inner = m.create_element(q("div"), {});
        link = m.create_element(q("a"), {attr("href", "#")});
        link_span = m.create_element(q("span"), {});
        m.append_children(outer, {inner});
        m.append_children(link, {link_span});
        m.append_children(body, {outer, link});
    }
    // Positions are relative to the parent: inner at (20,20) inside outer at (10,10) covers 30 to
    // 80 on both page axes, and link_span covers x 300 to 350. Call it after the last change to
    // the tree, and set the boxes of extra nodes afterwards.
    void lay_out() {
        testing::style_all(*t);
        testing::mirror_layout_tree(*t);
        set_box(*t, html, 0, 0, 800, 600);
        set_box(*t, body, 0, 0, 800, 600);
        set_box(*t, outer, 10, 10, 200, 200);
        set_box(*t, inner, 20, 20, 50, 50);
        set_box(*t, link, 300, 0, 100, 20);
        set_box(*t, link_span, 0, 0, 50, 20);
    }
};

TEST(Hover, ChainsChangeOnlyWhereTheyDiffer) {
    HoverPage p;
    p.lay_out();
    BaseDocument& d = *p.t;
    EXPECT_TRUE(d.update_hover_at(35, 35));
    EXPECT_EQ(d.hover_node, p.inner);
    for (NodeId id : {p.html, p.body, p.outer, p.inner}) EXPECT_TRUE(d.node(id).element_state & state::HOVER);
    d.snapshots.clear();
    // The snapshot map and the per-node flags are reset together, so the counts below reflect only
    // the next hover changes.
    d.nodes->for_each([](Node& n) { n.has_snapshot = false; });
    p.t.shell->calls.clear();
    EXPECT_FALSE(d.update_hover_at(36, 36)) << "same element";
    EXPECT_TRUE(p.t.shell->calls.empty());
    // (15,15) is inside outer, which starts at 10, but outside inner, which starts at 30. Only
    // inner leaves the hover chain; outer and its ancestors are in both chains.
    EXPECT_TRUE(d.update_hover_at(15, 15)) << "child to parent";
    EXPECT_FALSE(d.node(p.inner).element_state & state::HOVER);
    EXPECT_TRUE(d.node(p.outer).element_state & state::HOVER);
    EXPECT_EQ(d.snapshots.count(p.outer), 0u) << "the parent is not snapshotted again";
    EXPECT_EQ(d.snapshots.count(p.inner), 1u);
    EXPECT_EQ(p.t.shell->calls, (std::vector<std::string>{"cursor 0", "redraw"}));
    // a span inside a link shows the pointer
    p.t.shell->calls.clear();
    // The span covers x 300 to 350 and y 0 to 20, so it is the deepest element at this point, and
    // the pointer cursor has to come from the link above it.
    d.update_hover_at(310, 5);
    EXPECT_EQ(p.t.shell->calls, (std::vector<std::string>{"cursor 3", "redraw"}));
    // active chain: pressing twice keeps it
    EXPECT_TRUE(d.activate_hover_chain());
    // A second press without a release also returns true and leaves the chain active; it is not a
    // toggle.
    EXPECT_TRUE(d.activate_hover_chain());
    EXPECT_TRUE(d.node(p.link).element_state & state::ACTIVE);
    EXPECT_TRUE(d.release_active());
    EXPECT_FALSE(d.node(p.link).element_state & state::ACTIVE);
    // Release and reset return true only when they changed something, so the repeated call gives
    // false.
    EXPECT_FALSE(d.release_active());
    EXPECT_TRUE(d.reset_hover());
    EXPECT_FALSE(d.reset_hover());
    EXPECT_FALSE(d.node(p.html).element_state & state::HOVER);
}

TEST(Hover, NodeLeavingTheDocumentIsForgotten) {
    HoverPage p;
    p.lay_out();
    p.t->update_hover_at(35, 35);
    {
        auto m = p.t->begin_mutation();
        m.detach_node(p.outer);
        // The hovered node is inner, a child of the dropped one, so forgetting the hover has to
        // work for a whole removed subtree and not just for its root.
        m.drop_node_if_detached(p.outer);
    }
    EXPECT_FALSE(p.t->hover_node);
    testing::mirror_layout_tree(*p.t);  // as the next frame's box construction does
    // (700,500) lies inside body's 800x600 box and outside the link, the only other child left.
    EXPECT_TRUE(p.t->update_hover_at(700, 500));
    EXPECT_EQ(p.t->hover_node, p.body);
}

TEST(HitTest, ZIndexHiddenAndScrolledBoxes) {
    HoverPage p;
    BaseDocument& d = *p.t;
    NodeId z1, z2, zneg, hidden, hidden_child;
    {
        auto m = d.begin_mutation();
        z1 = m.create_element(q("div"), {});
        z2 = m.create_element(q("div"), {});
        zneg = m.create_element(q("div"), {});
        hidden = m.create_element(q("div"), {attr("style", "visibility: hidden")});
        hidden_child = m.create_element(q("div"), {attr("style", "visibility: visible")});
        m.append_children(hidden, {hidden_child});
        m.append_children(p.body, {z1, z2, zneg, hidden});
    }
    p.lay_out();
    // body's stacking context: z1 and z2 overlap at (500,300), the negative one under the outer box
    {
        // The three z-indexed boxes are left out of the in-flow paint list, so they can be hit
        // only through the stacking context built below. The block gives the mutable borrow back
        // right after the assignment.
        auto pc = d.node(p.body).paint_children.borrow_mut();
        **pc = {p.outer, p.link, hidden};
    }
    set_box(d, z1, 480, 280, 60, 60);
    set_box(d, z2, 490, 290, 60, 60);
    set_box(d, zneg, 0, 0, 300, 300);
    set_box(d, hidden, 600, 400, 100, 100);
    set_box(d, hidden_child, 0, 0, 50, 50);
    auto sc = std::make_unique<StackingContext>();
    // Entries run in ascending z-index, -1, 1, 2, and negative_count says how many at the front
    // belong below the in-flow content.
    sc->entries = {{zneg, 0, 0, -1}, {z1, 0, 0, 1}, {z2, 0, 0, 2}};
    sc->negative_count = 1;
    union_child_boxes(*sc, *d.nodes);
    EXPECT_EQ(sc->bounds.min_x, 0);
    // The right edge comes from z2: 490 + 60 = 550. The left edge, 0, comes from the negative box.
    EXPECT_EQ(sc->bounds.max_x, 550);
    // Ownership moves to the node here, so sc is null afterwards; the bounds had to be checked
    // before this.
    d.node(p.body).stacking_context = std::move(sc);

    // A miss is turned into node 9999, which equals none of the expected ids, so it shows up as a
    // plain mismatch.
    auto hit = [&](float x, float y) { return d.hit_test_point(x, y).value_or(HitResult{9999, 0, 0, false}).node; };
    // z1 covers x 480 to 540 and z2 covers 490 to 550, so both contain this point. The next one,
    // at x 485, is left of z2 and belongs to z1 alone.
    EXPECT_EQ(hit(500, 300), z2) << "the higher z-index wins";
    EXPECT_EQ(hit(485, 285), z1);
    EXPECT_EQ(hit(35, 35), p.inner) << "in-flow content covers the negative layer";
    // outer ends at 210 and the negative box at 300, so here only body's own box competes, and the
    // negative layer still lies above that.
    EXPECT_EQ(hit(250, 250), zneg) << "the negative layer shows where nothing covers it";
    EXPECT_EQ(hit(610, 410), p.body) << "nothing at or below a hidden box is hit";

    // a scrolled box: points above it never reach its scrolled-away children
    d.node(p.outer).scroll_y = 40;
    d.node(p.outer).final_layout.content_size = {200, 400};
    // Scrolling by 40 moves inner from y 30..80 to -10..40, so y 75 now falls on outer itself.
    EXPECT_EQ(hit(35, 75), p.outer) << "inner scrolled up by 40 no longer covers this point";
    EXPECT_EQ(hit(35, 35), p.inner);
    // inner's shifted box does contain y 5, but outer starts at y 10, so the scrolled box has to
    // cut its children off at its own edge.
    EXPECT_EQ(hit(35, 5), zneg) << "just above the scrolled box: neither it nor its hidden child";
    EXPECT_EQ(hit(5, 35), zneg) << "just left of it";
    EXPECT_FALSE(d.hit_test_point(-5, -5)) << "outside everything";
    auto rel = d.hit_test_point(35, 35);
    ASSERT_TRUE(rel);
    EXPECT_FLOAT_EQ(rel->x, 5);
    // The result is relative to the hit node: inner's top is now at 30 - 40 = -10, so y is 35 + 10
    // = 45, while x is 35 - 30 = 5.
    EXPECT_FLOAT_EQ(rel->y, 45);
}

TEST(HitTest, InlineRootPaddingShiftsTheTextSpace) {
    HoverPage p;
    p.lay_out();
    BaseDocument& d = *p.t;
    Node& outer = d.node(p.outer);
    outer.flags |= node_flags::IS_INLINE_ROOT;
    outer.final_layout.padding = {10, 10, 10, 10};
    // inner sits at (20,20) inside the content box, so at (30,30) from the border box
    auto h = d.hit_test_point(10 + 31, 10 + 31);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->node, p.inner);
    // Without the padding the point (41,41) would still hit inner, but at x 41 - 30 = 11. This
    // offset, and not the node, proves the shift.
    EXPECT_FLOAT_EQ(h->x, 1);
}

TEST(Viewport, ScrollClampsAndRejectsNonFiniteDeltas) {
    TestDoc t;
    EXPECT_FALSE(t->scroll_viewport_by(0, -100)) << "no root element: the maximum is 0";
    EXPECT_EQ(t->viewport_scroll_y, 0);
    NodeId html;
    {
        auto m = t->begin_mutation();
        html = add_skeleton(m).first;
    }
    set_box(*t, html, 0, 0, 800, 1000);
    // A negative delta scrolls down, so -150 raises the offset to 150.
    EXPECT_TRUE(t->scroll_viewport_by(0, -150));
    EXPECT_EQ(t->viewport_scroll_y, 150);
    EXPECT_TRUE(t->scroll_viewport_by(0, -1000));
    // The page is 1000 high and the view 600, so the most it can scroll is 400; 150 + 1000 is cut
    // to that.
    EXPECT_EQ(t->viewport_scroll_y, 400);
    EXPECT_FALSE(t->scroll_viewport_by(NAN, INFINITY));
    EXPECT_EQ(t->viewport_scroll_y, 400);
    EXPECT_FALSE(t->scroll_viewport_by(0, 0));
    // shrinking the page clamps on the next resize
    set_box(*t, html, 0, 0, 800, 500);
    t.shell->calls.clear();
    t->apply_viewport(ViewportInfo{800, 600, 1.0f, 1.0f, 0});
    EXPECT_EQ(t->viewport_scroll_y, 0);
    EXPECT_TRUE(t.shell->calls.empty()) << "a plain resize requests no redraw";
    t->apply_viewport(ViewportInfo{800, 600, 2.0f, 1.0f, 0});
    EXPECT_EQ(t.shell->calls, std::vector<std::string>{"redraw"});
    EXPECT_FLOAT_EQ(t->stylist->device().device_pixel_ratio, 2.0f);
    // a viewport edit that changes only the colour scheme
    t.shell->calls.clear();
    // The edit object is made before the viewport is written and committed after it. The new
    // colour scheme reaches the stylist's device without a redraw call, while the zoom change
    // below does ask for one.
    ViewportEdit edit(*t);
    t->viewport.color_scheme = 1;
    commit_viewport_change(edit);
    EXPECT_EQ(t->stylist->device().color_scheme, frelm::ColorScheme::Dark);
    EXPECT_TRUE(t.shell->calls.empty());
    ViewportEdit zoom(*t);
    t->viewport.zoom = 2.0f;
    commit_viewport_change(zoom);
    EXPECT_EQ(t.shell->calls, std::vector<std::string>{"redraw"});
}

TEST(Viewport, ClientRectAndCaretScrolling) {
    HoverPage p;
    p.lay_out();
    BaseDocument& d = *p.t;
    d.node(p.outer).scroll_y = 5;
    d.viewport_scroll_y = 3;
    auto r = d.client_rect_of(p.inner);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->x, 30);
    // Both the scroll of an ancestor and that of the viewport are taken off: 10 + 20 - 5 - 3 = 22.
    EXPECT_DOUBLE_EQ(r->y, 30 - 5 - 3);
    EXPECT_DOUBLE_EQ(r->width, 50);
    EXPECT_FALSE(d.client_rect_of(9999));
    EXPECT_FALSE(d.keep_caret_visible(p.inner)) << "not a text input";
}

TEST(Selection, TextSnapsToCharacterBoundaries) {
    TestDoc t;
    NodeId p1, p2, p3, body;
    {
        auto m = t->begin_mutation();
        body = add_skeleton(m).second;
        p1 = m.create_element(q("p"), {});
        p2 = m.create_element(q("p"), {});
        p3 = m.create_element(q("p"), {});
        m.append_children(body, {p1, p2, p3});
    }
    testing::mirror_layout_tree(*t);
    auto make_root = [&](NodeId id, const char* text) {
        Node& n = t->node(id);
        n.flags |= node_flags::IS_INLINE_ROOT;
        // The layout is made by hand and given only its text, which is enough for selection_text
        // here.
        n.element_data_expect().inline_layout_data = std::make_unique<TextLayout>();
        n.element_data_expect().inline_layout_data->text = text;
    };
    make_root(p1, "first para");
    make_root(p2, "second");
    make_root(p3, "third part");
    // Offset 6 in "first para" starts at "para" and offset 5 in "third part" ends after "third".
    // The paragraph between is taken whole, and the pieces are joined with single spaces.
    t->selection_anchor = SelectionEndpoint{p1, std::nullopt, 6};
    t->selection_focus = SelectionEndpoint{p3, std::nullopt, 5};
    EXPECT_EQ(t->selection_text(), "para second third");
    std::swap(t->selection_anchor, t->selection_focus);
    EXPECT_EQ(t->selection_text(), "para second third") << "reversed endpoints, same text";
    t->selection_focus = SelectionEndpoint{p3, std::nullopt, 5};
    t->selection_anchor = SelectionEndpoint{p3, std::nullopt, 5};
    EXPECT_FALSE(t->selection_text()) << "collapsed";
    // the text changed under the selection: offsets inside a character snap back
    t->node(p2).element_data()->inline_layout_data->text = "s\xC3\xA9lection";
    // The accented letter takes bytes 1 and 2, so offset 2 points into its middle and snaps back
    // to 1. Offset 6 is already a boundary, just after the "c".
    t->selection_anchor = SelectionEndpoint{p2, std::nullopt, 2};
    t->selection_focus = SelectionEndpoint{p2, std::nullopt, 6};
    EXPECT_EQ(t->selection_text(), "\xC3\xA9lec");
}

// The DeathTest suffix makes GoogleTest run this suite before the ordinary ones.
TEST(SharedDocumentDeathTest, ConflictingLoansStop) {
    SharedDocument shared(BaseDocument::make());
    {
        DocumentGuard a = shared.inner();
        DocumentGuard b = shared.inner();  // two shared loans are fine
        EXPECT_EQ(a.kind(), DocumentGuard::Kind::CellBorrow);
        // The statement dies in a child process; this process goes on with both shared loans still
        // held, and they end with the block.
        EXPECT_DEATH(shared.inner_mut(), "shared document written while it is in use");
    }
    {
        DocumentGuard w = shared.inner_mut();
        EXPECT_DEATH(shared.inner(), "shared document read while it is being written");
    }
    // A loan left over from the blocks above would stop the program here, so getting past this
    // line shows that the guards gave theirs back.
    DocumentGuard again = shared.inner_mut();  // every loan was released
    EXPECT_GT(again->doc_id, 0u);
}

TEST(Cursor, FromStyle) {
    HoverPage p;
    p.lay_out();
    BaseDocument& d = *p.t;
    // Nothing is hovered yet, so there is no cursor at all, which is distinct from the Default
    // cursor expected for a hovered element.
    EXPECT_FALSE(cursor_from_style(d));
    d.hover_node = p.inner;
    EXPECT_EQ(cursor_from_style(d), DocumentCursor::Default);
    d.hover_over_text = true;
    EXPECT_EQ(cursor_from_style(d), DocumentCursor::Text);
    {
        auto m = d.begin_mutation();
        m.set_style_property(p.inner, "cursor", "zoom-out");
        m.set_style_property(p.outer, "cursor", "default");
    }
    // The new cursor properties have to go through styling before the lookup can see them.
    testing::style_all(d);
    EXPECT_EQ(cursor_from_style(d), DocumentCursor::ZoomOut);
    d.hover_node = p.outer;
    // hover_over_text is still true from above, so a cursor of default gives the text cursor just
    // as auto does.
    EXPECT_EQ(cursor_from_style(d), DocumentCursor::Text) << "default acts as auto";
}

}  // namespace
}  // namespace quarn_dom
