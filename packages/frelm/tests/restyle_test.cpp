// Restyling a tree: which elements the traversal styles after a change, the damage it
// records, what it drops under display:none, and the same results on the style pool.
#include "test_dom.h"

#include <frelm/traversal.h>
#include <frelm/user_agent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace frelm;
using namespace frelm_test;

namespace {

using D = RestyleDamage;

// A tree with its stylist: one pass styles whatever the hints and snapshots ask for.
struct Doc {
    Styler styler;
    std::unique_ptr<TestElement> root = std::make_unique<TestElement>("html");
    // Elements changed since the last pass, each with its state or class from before the change.
    // The pointers do not own anything, so an element must not be removed while it is listed here.
    std::vector<std::pair<TestElement*, ElementSnapshot>> snapshots;

    // Runs in a fixed order: flush the rules, turn the snapshots into restyle hints, then traverse
    // if anything asks for it. The read guard is held throughout, because the traversal uses it
    // too. A null pool keeps all the work on the calling thread.
    TraversalStats pass(StylePool* pool = nullptr) {
        ReadGuard g(styler.lock());
        // flush reports whether the rules changed. If they did, every element may match
        // differently, so the whole tree is marked.
        if (styler.stylist().flush(g)) invalidate_all(*root);
        std::vector<SnapshotEntry> entries;
        // The entries point into snapshots, so that vector must not be touched until
        // invalidate_snapshots has returned.
        for (auto& [e, s] : snapshots) entries.push_back({e, &s});
        invalidate_snapshots(styler.stylist(), entries);
        // Cleared before the early return below, so that a later pass never sees an old snapshot
        // again.
        snapshots.clear();
        if (!needs_traversal(*root)) return {};
        RestyleContext ctx;
        ctx.stylist = &styler.stylist();
        ctx.guard = &g;
        ctx.pool = pool;
        return restyle_subtree(*root, ctx);
    }
    // Records the snapshot, then changes the state bits (as the document does).
    void set_state(TestElement& e, std::uint64_t bits, bool on) {
        // The old bits must be read before e.set_state below: invalidation compares the old state
        // with the new one to find the rules that start or stop matching.
        ElementSnapshot s;
        s.state = e.element_state();
        snapshots.emplace_back(&e, std::move(s));
        e.set_state(bits, on);
    }
    void set_class(TestElement& e, const std::string& value) {
        ElementSnapshot s;
        // The list is created even when the element had no class, so that the snapshot says "no
        // class before" instead of carrying no attributes at all.
        s.attributes.emplace();
        if (auto old = e.attribute_value(Atom("class")))
            s.attributes->push_back({Atom("class"), Atom(""), {SnapshotAttrValue::Kind::Plain, *old, {}, {}}});
        s.changed_attributes.push_back(Atom("class"));
        snapshots.emplace_back(&e, std::move(s));
        e.set_attribute("class", value);
    }
    // For styled elements only: one below display:none has no style data, and this would
    // dereference null.
    static const ComputedValues& style(const TestElement& e) { return *e.style_data()->styles.primary; }
    // Resets the damage so that whatever is found after the next pass was recorded by that pass.
    // Elements without style data are skipped.
    void clear_damage() {
        for (auto* e : root->subtree())
            if (e->style_data()) e->style_data()->damage = 0;
    }
};

TEST(Restyle, FirstPassStylesEverythingWithAllDamageAndAnUnchangedTreeRunsNoStep) {
    Doc d;
    d.styler.add_sheet("p { color: rgb(1, 2, 3) }");
    auto& body = d.root->add("body");
    auto& p = body.add("p");
    auto first = d.pass();
    // html, body and p.
    EXPECT_EQ(first.restyled, 3u);
    EXPECT_EQ(p.style_data()->damage, D::ALL_DAMAGE);
    EXPECT_EQ(Doc::style(p).color, Rgba::opaque(1, 2, 3));
    EXPECT_FALSE(needs_traversal(*d.root));
    // Nothing is marked, so pass returns empty statistics without starting a traversal.
    EXPECT_EQ(d.pass().visited, 0u);

    // a new element gets full style; its parent is only walked through
    d.clear_damage();
    auto& q = body.add("p");
    q.set_dirty_descendants();
    auto second = d.pass();
    EXPECT_EQ(second.restyled, 1u);
    EXPECT_EQ(q.style_data()->damage, D::ALL_DAMAGE);
    EXPECT_EQ(Doc::style(q).color, Rgba::opaque(1, 2, 3));
    EXPECT_EQ(p.style_data()->damage, 0);
}

// A restyle that comes out the same leaves an element the style objects it had (no
// damage); one that changes a value gives the element new ones.
TEST(Restyle, AnElementRestyledToTheSameValuesKeepsItsStyleObjects) {
    Doc d;
    d.styler.add_sheet(R"(
        .card { --gap: 3px; padding-left: var(--gap) }
        p::before { content: "-" }
        .card.wide p { margin-left: 9px }
    )");
    auto& body = d.root->add("body");
    auto& card = body.add("div", {{"class", "card"}});
    auto& p = card.add("p");
    auto& q = card.add("p");
    d.pass();
    d.clear_damage();
    // Copied before anything changes; comparing them later tells whether an element kept its style
    // objects or was given new ones.
    const ComputedStyle card_style = card.style_data()->styles.primary;
    const ComputedStyle p_style = p.style_data()->styles.primary;
    const ComputedStyle p_before = p.style_data()->styles.before;
    ASSERT_TRUE(p_before);

    invalidate_all(*d.root);  // everything again, nothing different
    // html, body, the card and its two paragraphs are all restyled, yet none records damage.
    EXPECT_EQ(d.pass().restyled, 5u);
    for (const TestElement* e : d.root->subtree()) EXPECT_EQ(e->style_data()->damage, 0) << e->local_name().str();
    EXPECT_EQ(card.style_data()->styles.primary, card_style);
    EXPECT_EQ(p.style_data()->styles.primary, p_style);
    EXPECT_EQ(p.style_data()->styles.before, p_before);

    // Only the paragraphs gain a matching rule, .card.wide p. The card still matches .card, so its
    // padding from --gap must stay at 3px.
    d.set_class(card, "card wide");
    d.pass();
    EXPECT_NE(p.style_data()->styles.primary, p_style);
    EXPECT_EQ(Doc::style(p).margin_left, LengthPercentageAuto::px(9));
    EXPECT_EQ(Doc::style(q).margin_left, LengthPercentageAuto::px(9));
    EXPECT_EQ(p.style_data()->damage, D::RELAYOUT);
    EXPECT_EQ(Doc::style(card).padding_left, LengthPercentage::px(3));
}

TEST(Restyle, HoverOnASiblingRestylesTheNextSiblingOnly) {
    Doc d;
    d.styler.add_sheet(".a:hover + .b { color: rgb(200, 0, 0) } .b { color: rgb(0, 0, 9) }");
    auto& body = d.root->add("body");
    auto& a = body.add("div", {{"class", "a"}});
    auto& b = body.add("div", {{"class", "b"}});
    // It has the class b but is a child of .a and not its next sibling, so the rule with + must
    // not reach it.
    auto& inside_a = a.add("div", {{"class", "b"}});
    d.pass();
    d.clear_damage();
    d.set_state(a, ElementState::HOVER, true);
    auto stats = d.pass();
    EXPECT_EQ(Doc::style(b).color, Rgba::opaque(200, 0, 0));
    EXPECT_EQ(Doc::style(inside_a).color, Rgba::opaque(0, 0, 9));
    EXPECT_EQ(b.style_data()->damage, D::REPAINT);
    EXPECT_EQ(stats.restyled, 1u);  // .b only: .a's own match does not read :hover
    // Leaving the hover state needs the snapshot as much as entering it: by now .a no longer
    // matches :hover, and only the old bits show that it did.
    d.set_state(a, ElementState::HOVER, false);
    d.pass();
    EXPECT_EQ(Doc::style(b).color, Rgba::opaque(0, 0, 9));
}

// Invalidation has to go upwards here: the class changes two levels below the card, but it is the
// card that starts to match.
TEST(Restyle, ClassChangeInsideHasRestylesTheAncestorThatMatches) {
    Doc d;
    d.styler.add_sheet(".card:has(.x) { color: rgb(0, 128, 0) }");
    auto& body = d.root->add("body");
    auto& card = body.add("div", {{"class", "card"}});
    auto& mid = card.add("section");
    auto& leaf = mid.add("span");
    d.pass();
    EXPECT_EQ(Doc::style(card).color, Rgba::opaque(0, 0, 0));
    d.set_class(leaf, "x");
    d.pass();
    EXPECT_EQ(Doc::style(card).color, Rgba::opaque(0, 128, 0));
    EXPECT_EQ(Doc::style(mid).color, Rgba::opaque(0, 128, 0));  // inherited through the recascade
    // The new class matches nothing. The card must still be found, through the old value x in the
    // snapshot, to lose its colour.
    d.set_class(leaf, "y");
    d.pass();
    EXPECT_EQ(Doc::style(card).color, Rgba::opaque(0, 0, 0));
}

TEST(Restyle, ClassOnAnAncestorRestylesItsSubtree) {
    Doc d;
    d.styler.add_sheet(".dark p { background-color: rgb(1, 1, 1) }");
    auto& body = d.root->add("body");
    auto& p = body.add("div").add("p");
    // Outside body, so a class on body must leave it without damage.
    auto& other = d.root->add("aside");
    d.pass();
    d.clear_damage();
    d.set_class(body, "dark");
    d.pass();
    EXPECT_EQ(Doc::style(p).background_color, Color::from(Rgba::opaque(1, 1, 1)));
    EXPECT_EQ(p.style_data()->damage, D::REPAINT);
    EXPECT_EQ(other.style_data()->damage, 0);
}

TEST(Restyle, ANewSheetRestylesEverything) {
    Doc d;
    auto& body = d.root->add("body");
    auto& p = body.add("p");
    d.pass();
    d.styler.add_sheet("p { margin-left: 7px }");
    auto stats = d.pass();
    // No element changed and there are no snapshots; the flush alone marks html, body and p.
    EXPECT_EQ(stats.restyled, 3u);
    EXPECT_EQ(Doc::style(p).margin_left, LengthPercentageAuto::px(7));
}

// The hidden element keeps its own style data while its descendants lose theirs. When it is shown
// again they are styled as if new, so the span comes back with ALL_DAMAGE and not just the
// difference.
TEST(Restyle, DisplayNoneDropsDataBelowAndShowingAgainStylesIt) {
    Doc d;
    d.styler.add_sheet(".hide { display: none } span { color: rgb(5, 5, 5) }");
    auto& body = d.root->add("body");
    auto& box = body.add("div");
    auto& span = box.add("p").add("span");
    d.pass();
    ASSERT_NE(span.style_data(), nullptr);
    d.set_class(box, "hide");
    d.pass();
    EXPECT_NE(box.style_data(), nullptr);
    EXPECT_EQ(box.child(0).style_data(), nullptr);
    EXPECT_EQ(span.style_data(), nullptr);
    d.set_class(box, "");
    d.pass();
    ASSERT_NE(span.style_data(), nullptr);
    EXPECT_EQ(Doc::style(span).color, Rgba::opaque(5, 5, 5));
    EXPECT_EQ(span.style_data()->damage, D::ALL_DAMAGE);
}

TEST(Restyle, HoverChangingDisplayOrFlowRebuildsTheBoxAndItsParent) {
    struct Case {
        const char* css;
        // Damage expected on the div and on its parent. A parent value of 0 means that the change
        // stays within the div's own box as far as the parent is concerned.
        std::uint16_t element, parent;
    };
    // Ordered from the heaviest damage to none. Changing display, taking the box out of flow or
    // adding a pseudo-element also rebuilds the parent; position: relative keeps the box in flow
    // and only asks for layout. The last rule never matches the div, so hovering it must record
    // nothing.
    const Case cases[] = {
        {"div:hover { display: flex }", D::ALL_DAMAGE, D::REBUILD},
        {"div:hover { position: absolute }", D::ALL_DAMAGE, D::REBUILD},
        {"div:hover { float: left }", D::ALL_DAMAGE, D::REBUILD},
        {"div:hover::before { content: 'x' }", D::ALL_DAMAGE, D::REBUILD},
        {"div:hover { position: relative }", D::RELAYOUT, 0},
        {"div:hover { width: 10px }", D::RELAYOUT, 0},
        {"div:hover { box-shadow: 0 0 2px red }", D::RECALCULATE_OVERFLOW, 0},
        {"div:hover { transform: rotate(3deg) }", D::RECALCULATE_OVERFLOW, 0},
        {"div:hover { z-index: 4 }", D::REBUILD_STACKING_CONTEXT, 0},
        {"div:hover { opacity: 0.5 }", D::REBUILD_STACKING_CONTEXT, 0},
        {"div:hover { color: red; border-top-color: blue }", D::REPAINT, 0},
        {"div:hover { cursor: pointer }", D::REPAINT, 0},
        {"p:hover { color: red }", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        // A new document for each case, so that no rule, state or damage carries over.
        Doc d;
        d.styler.add_sheet(c.css);
        auto& body = d.root->add("body");
        auto& div = body.add("div");
        d.pass();
        d.clear_damage();
        d.set_state(div, ElementState::HOVER, true);
        d.pass();
        EXPECT_EQ(div.style_data()->damage, c.element);
        EXPECT_EQ(body.style_data()->damage, c.parent);
    }
}

TEST(Restyle, InheritedChangeRecascadesChildrenAndStateBitsMatchTheMap) {
    Doc d;
    d.styler.add_sheet(":focus-visible { color: rgb(9, 9, 9) } :focus { outline-style: solid }");
    auto& body = d.root->add("body");
    auto& b = body.add("button");
    auto& label = b.add("span");
    d.pass();
    // Both bits go in one snapshot: the :focus rule gives the outline and :focus-visible the
    // colour. The span matches neither rule and gets the colour only by inheritance.
    d.set_state(b, ElementState::FOCUS | ElementState::FOCUSRING, true);
    d.pass();
    EXPECT_EQ(Doc::style(label).color, Rgba::opaque(9, 9, 9));
    EXPECT_EQ(Doc::style(b).outline_style, LineStyle::Solid);
    // Checks just the repaint bit, so other damage on the label would not fail the test.
    EXPECT_EQ(label.style_data()->damage & D::REPAINT, D::REPAINT);
}

// Returns an empty string when the file has not been fetched, which the caller takes as the sign
// to skip its test.
std::string read_bootstrap() {
    std::ifstream f(FRELM_BUILD_DATA "/bootstrap.css", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A page of `n` elements with bootstrap's classes, some hovered and some hidden.
void fill_page(TestElement& body, std::size_t n) {
    // Pairs of tag and class. The number of pairs, 18, is written out again in the modulo below,
    // so the two must change together.
    static const char* kinds[][2] = {
        {"div", "container"}, {"div", "row g-3"}, {"div", "col-md-4"}, {"div", "card shadow-sm"},
        {"div", "card-body"}, {"h5", "card-title"}, {"p", "card-text text-muted"}, {"a", "btn btn-primary"},
        {"button", "btn btn-outline-secondary"}, {"span", "badge bg-success"}, {"ul", "nav nav-tabs"},
        {"li", "nav-item"}, {"a", "nav-link active"}, {"input", "form-control"}, {"div", "d-none"},
        {"div", "d-flex justify-content-between"}, {"table", "table table-striped"}, {"div", "alert alert-warning"},
    };
    // The tree grows level by level with four children per element. For n = 2000 the levels hold
    // 4, 16, 64, 256 and 1024 elements, 1364 in all, and the sixth takes the remaining 636.
    std::size_t count = 0, k = 0;
    std::vector<TestElement*> level{&body};
    while (count < n) {
        std::vector<TestElement*> next;
        for (auto* parent : level)
            for (int i = 0; i < 4 && count < n; ++i, ++count) {
                auto& e = parent->add(kinds[k % 18][0], {{"class", kinds[k % 18][1]}});
                // Set directly and without a snapshot, which is enough because the page has not
                // been styled yet.
                if (k % 7 == 0) e.set_state(ElementState::HOVER, true);
                if (k % 11 == 0) e.text();
                ++k;
                next.push_back(&e);
            }
        level = std::move(next);
    }
}

TEST(Restyle, PoolOfSixGivesTheSameStylesAndDamageAsOneThread) {
    std::string css = read_bootstrap();
    if (css.empty()) GTEST_SKIP() << "run tests/data/fetch-bootstrap.sh <build dir> first";
    StylePool six(6);
    // Two separate documents, since a pass writes styles and damage into its tree. They are filled
    // identically, so elements at the same index correspond.
    Doc one, many;
    for (Doc* d : {&one, &many}) {
        d->styler.add_sheet(user_agent_stylesheet(), Origin::UserAgent);
        d->styler.add_sheet(css);
        fill_page(d->root->add("body"), 2000);
    }
    auto a = one.pass(nullptr);
    auto b = many.pass(&six);
    EXPECT_EQ(a.restyled, b.restyled);
    auto compare = [&] {
        auto x = one.root->subtree();
        auto y = many.root->subtree();
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            auto* dx = x[i]->style_data();
            auto* dy = y[i]->style_data();
            // Elements below d-none have no style data; both trees must agree on which ones those
            // are before the values can be compared.
            ASSERT_EQ(dx == nullptr, dy == nullptr) << i;
            if (!dx) continue;
            ASSERT_TRUE(dx->styles == dy->styles) << i;
            ASSERT_EQ(dx->damage, dy->damage) << i;
        }
    };
    compare();
    // a change deep in the tree and one at the root, restyled both ways
    for (Doc* d : {&one, &many}) {
        // Cleared after the first comparison, so that the second one compares only the damage of
        // the restyle.
        d->clear_damage();
        auto all = d->root->subtree();
        d->set_class(*all[1], "bg-dark text-white");
        d->set_state(*all[1500], ElementState::HOVER, true);
        d->set_class(*all[40], "d-none");
    }
    a = one.pass(nullptr);
    b = many.pass(&six);
    EXPECT_EQ(a.restyled, b.restyled);
    compare();
}

// A pass starts on the calling thread and goes to the pool only once it has found enough
// work: a restyle of a few elements never gets there; styling the page, or restyling all of
// it, does, with the same results as on one thread.
TEST(Restyle, SmallRestylesStayOnTheCallingThreadAndLargeOnesGoToThePool) {
    const char* css = "li { padding-left: 1px } .open > li { color: rgb(0, 0, 200) } .hot { margin-left: 4px } "
                      ".dark li { background-color: rgb(9, 9, 9) }";
    StylePool four(4);
    Doc one, pooled;
    for (Doc* d : {&one, &pooled}) {
        d->styler.add_sheet(css);
        auto& body = d->root->add("body");
        for (int i = 0; i < 40; ++i) {
            auto& list = body.add("ul");
            // List 7 gets five items instead of twelve, so that opening it later restyles few
            // enough elements to stay off the pool.
            for (int j = 0; j < (i == 7 ? 5 : 12); ++j) list.add("li").add("span");
        }
    }
    // Applies the same change to both documents, restyles one without and one with the pool, and
    // compares counts, styles and damage. It returns the pooled document's statistics, from which
    // the callers read how much went to the pool.
    auto both = [&](const std::function<void(Doc&)>& change) {
        for (Doc* d : {&one, &pooled}) {
            d->clear_damage();
            change(*d);
        }
        auto a = one.pass(nullptr);
        auto b = pooled.pass(&four);
        EXPECT_EQ(a.visited, b.visited);
        EXPECT_EQ(a.restyled, b.restyled);
        EXPECT_EQ(a.pooled, 0u);
        auto x = one.root->subtree(), y = pooled.root->subtree();
        for (std::size_t i = 0; i < x.size(); ++i) {
            // No null check is needed: the sheet hides nothing, so every element has style data.
            EXPECT_TRUE(x[i]->style_data()->styles == y[i]->style_data()->styles) << i;
            EXPECT_EQ(x[i]->style_data()->damage, y[i]->style_data()->damage) << i;
        }
        return b;
    };
    // Goes from the root to its only child, body, and from there to the list with the given index.
    auto nth = [](Doc& d, std::size_t list) -> TestElement& { return *d.root->children()[0]->children()[list]; };

    auto first = both([](Doc&) {});
    // html and body, 40 lists, then an item and a span for each entry: 2 + 40 + 936 + 10 = 988.
    EXPECT_EQ(first.restyled, 2u + 40u + 39u * 12u * 2u + 5u * 2u);
    EXPECT_GT(first.pooled, 0u);
    EXPECT_LE(first.pooled, first.visited);

    // one element, then a list of five and their children: on the calling thread only
    auto one_element = both([&](Doc& d) { d.set_class(*nth(d, 30).children()[3], "hot"); });
    EXPECT_EQ(one_element.restyled, 2u);  // the item and its span
    EXPECT_EQ(one_element.pooled, 0u);
    auto short_list = both([&](Doc& d) { d.set_class(nth(d, 7), "open"); });
    EXPECT_EQ(short_list.restyled, 11u);  // the list, its items and their spans
    EXPECT_EQ(short_list.pooled, 0u);

    // everything below the root
    auto all_items = both([&](Doc& d) { d.set_class(*d.root->children()[0], "dark"); });
    // Everything but html is restyled, 987 of the 988 elements.
    EXPECT_EQ(all_items.restyled, first.restyled - 1);
    EXPECT_GT(all_items.pooled, 0u);
}

// A chain of 50000 nested elements, which would use up the stack if the traversal took a call
// frame per level on any thread.
TEST(Restyle, DeepTreesNeedNoStackPerLevel) {
    Doc d;
    d.styler.add_sheet("div { padding-left: 1px }");
    TestElement* e = &d.root->add("body");
    for (int i = 0; i < 50000; ++i) e = &e->add("div");
    StylePool pool(3);
    auto stats = d.pass(&pool);
    // The 50000 divs plus html and body.
    EXPECT_EQ(stats.restyled, 50002u);
    EXPECT_EQ(Doc::style(*e).padding_left, LengthPercentage::px(1));
    // drop the chain without deep recursion in the destructors
    auto chain = d.root->remove_child(0);
    while (!chain->children().empty()) chain = chain->remove_child(0);
}

TEST(Restyle, SharedPoolFollowsThePreference) {
    auto shared = StylePool::shared();
    // The shared pool may be absent, and then there is nothing to check; when it exists it has two
    // to six threads.
    if (shared.pool) {
        EXPECT_GE(shared.pool->size(), 2u);
        EXPECT_LE(shared.pool->size(), 6u);
    }
}

}  // namespace
