// Transitions and animations: timing functions, interpolation, the tick's states, and
// transitions started by a restyle.
#include "test_dom.h"

#include <frelm/animation.h>
#include <frelm/traversal.h>

#include <gtest/gtest.h>

using namespace frelm;
using namespace frelm_test;

namespace {

// Parses each text and samples the function at one input, then checks that malformed texts give no
// function.
TEST(Timing, FunctionsFromTheirText) {
    struct Case {
        const char* text;
        double in, out;
    };
    // The step cases follow from the number of completed steps. For steps(4) at 0.3, 1.2 rounds
    // down to 1, giving 1/4; with start one more step counts, giving 2/4. With jump-none, three
    // steps span two intervals, so 0.5 gives 1/2. With jump-both, two steps span three intervals
    // and the first jump is at the start, so 0.5 gives 2/3.
    const Case cases[] = {
        {"linear", 0.3, 0.3},
        {"ease", 0.5, 0.8024},
        {"ease-in", 0.5, 0.3153},
        {"ease-out", 0.5, 0.6847},
        {"ease-in-out", 0.5, 0.5},
        {"cubic-bezier(0, 0, 1, 1)", 0.25, 0.25},
        {"cubic-bezier(0.1, 1.5, 0.9, -0.5)", 0.0, 0.0},
        {"steps(4)", 0.3, 0.25},
        {"steps(4, end)", 0.99, 0.75},
        {"steps(4, start)", 0.3, 0.5},
        {"step-start", 0.0, 1.0},
        {"step-end", 0.99, 0.0},
        {"steps(3, jump-none)", 0.5, 0.5},
        {"steps(2, jump-both)", 0.5, 2.0 / 3.0},
        {"ease", 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = TimingFunction::parse(c.text);
        // Fatal on failure, because the next line dereferences the result.
        ASSERT_TRUE(f);
        // The curve values in the table are rounded to four decimals, hence the tolerance.
        EXPECT_NEAR(f->apply(c.in), c.out, 1e-3);
    }
    // The x values of the control points must lie in 0 to 1, though the y values may leave it, as
    // a good case above shows. A step count must be a positive whole number, and jump-none needs
    // at least two, since one step would leave zero intervals.
    for (const char* bad : {"", "bounce", "cubic-bezier(2, 0, 0, 1)", "cubic-bezier(0, 0, 1)", "steps(0)",
                            "steps(1.5)", "steps(1, jump-none)", "steps(2, sideways)", "cubic-bezier(0,0,nan,1)"})
        EXPECT_FALSE(TimingFunction::parse(bad)) << bad;
}

TEST(Interpolation, NumbersLengthsColoursAndTransforms) {
    AnimatedValue a, b;
    // Halfway is 0.2 + 0.5 * 0.8 = 0.6.
    a.number = 0.2f, b.number = 1.0f;
    EXPECT_FLOAT_EQ(interpolate(a, b, 0.5).number, 0.6f);

    AnimatedValue c1, c2;
    c1.kind = c2.kind = AnimatedValue::Kind::Color;
    c1.color = Rgba::opaque(0, 100, 255);
    // The end colour is fully transparent red and blue, yet red is expected to reach 128 halfway.
    // The channels are thus blended without weighting by alpha. Both 127.5 results round up to
    // 128.
    c2.color = {255, 0, 255, 0};
    auto mid = interpolate(c1, c2, 0.5);
    EXPECT_EQ(mid.color, (Rgba{128, 50, 255, 128}));
    // Unclamped, green would be 100 - 1.7 * 100 = -70.
    EXPECT_EQ(interpolate(c1, c2, 1.7).color.g, 0);  // clamped channels past the end

    ComputedValues from, to;
    TransformOp t;
    t.kind = TransformOp::Kind::Translate;
    t.tx = LengthPercentage::px(40);
    // percent(1) means 100%, so a quarter of the way is 0.25, next to 10 of the 40 px.
    t.ty = LengthPercentage::percent(1);
    to.transform = {t};
    auto tf = interpolate(*animated_value(from, "transform"), *animated_value(to, "transform"), 0.25);
    ASSERT_EQ(tf.transform.size(), 1u);  // none against a list: the list's identity
    EXPECT_FLOAT_EQ(tf.transform[0].tx.value, 10);
    EXPECT_FLOAT_EQ(tf.transform[0].ty.value, 0.25f);

    // lists that do not pair switch half-way
    TransformOp r;
    r.kind = TransformOp::Kind::Rotate;
    // Two rotations against one translation differ in both length and kind.
    from.transform = {r, r};
    auto from_v = *animated_value(from, "transform");
    auto to_v = *animated_value(to, "transform");
    EXPECT_EQ(interpolate(from_v, to_v, 0.4).transform, from.transform);
    EXPECT_EQ(interpolate(from_v, to_v, 0.6).transform, to.transform);

    from.width = Size::length(LengthPercentage::px(100));
    to.width = Size::length(LengthPercentage::px(200));
    auto w = interpolate(*animated_value(from, "width"), *animated_value(to, "width"), 0.5);
    // Writes the blended value back into the style it came from, which checks the full round trip:
    // 100 to 200 at 0.5 is 150.
    set_animated_value(from, "width", w);
    EXPECT_EQ(from.width, Size::length(LengthPercentage::px(150)));
    EXPECT_FALSE(animated_value(ComputedValues{}, "width"));  // auto does not animate
    EXPECT_FALSE(animated_value(from, "display"));
}

// The transition runs from 1.0 to 1.5, and the single tick at 2.0 lies past both ends.
TEST(AnimationSet, ATransitionCanStartAndFinishWithinOneTick) {
    AnimationSet set;
    Transition t;
    t.property = "opacity";
    t.start = 1.0;
    t.duration = 0.5;
    set.add_transition(7, t);
    EXPECT_TRUE(set.has_active_animations());
    std::vector<std::uint64_t> visited;
    // The callback returns true to say that the node still exists. It must be called even though
    // the transition is already over, so that the node gets its final style.
    set.tick(2.0, [&](std::uint64_t id) { visited.push_back(id); return true; });
    EXPECT_EQ(visited, std::vector<std::uint64_t>{7});
    EXPECT_EQ(set.find(7)->transitions[0].state, AnimationState::Finished);
    EXPECT_FALSE(set.has_active_animations());
    set.clean_up();
    // find must still return the entry, so this clean_up may not drop it although its transition
    // has finished.
    EXPECT_FALSE(set.find(7)->transitions[0].is_new);
}

// With a duration of 1 and a count of 2.5 from time 0, the animation ends at 2.5.
TEST(AnimationSet, IterationsAdvanceAndTheLastOneFinishes) {
    AnimationSet set;
    Animation a;
    a.start = 0;
    a.duration = 1;
    a.iteration_count = 2.5;
    set.add_animation(1, a);
    // The copy keeps the count of 2.5, so the test also shows that infinite overrides it.
    Animation forever = a;
    forever.infinite = true;
    set.add_animation(2, forever);
    // Returns a copy, so later ticks do not alter a state already taken. The calls must run
    // forward in time, since a tick changes the stored animation.
    auto state_at = [&](double now) {
        set.tick(now, [](std::uint64_t) { return true; });
        return set.find(1)->animations[0];
    };
    EXPECT_EQ(state_at(0.0).state, AnimationState::Running);
    auto s = state_at(1.2);
    EXPECT_EQ(s.current_iteration, 1);
    // start moves along with the iterations: at 1.2 the second one is running, and it began at 1.
    EXPECT_EQ(s.start, 1);
    s = state_at(2.1);
    EXPECT_EQ(s.current_iteration, 2);
    EXPECT_EQ(s.state, AnimationState::Running);  // half an iteration remains
    EXPECT_EQ(state_at(2.6).state, AnimationState::Finished);
    EXPECT_EQ(set.find(2)->animations[0].state, AnimationState::Running);
    // Node 1 has finished by now, so it is the endless animation on node 2 that keeps the set
    // active.
    EXPECT_TRUE(set.has_active_animations());
}

TEST(AnimationSet, EntriesOfARemovedNodeGoAndAMissingIdIsSkipped) {
    AnimationSet set;
    Transition t;
    t.duration = 1;
    set.add_transition(1, t);
    set.add_transition(2, t);
    set.remove_node(1);
    EXPECT_FALSE(set.has_entry(1));
    // node 2 vanished without a removal: the tick drops it instead of touching it
    set.tick(0.5, [](std::uint64_t id) { return id != 2; });
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.has_active_animations());
}

// Runs the whole cycle on a small tree with times passed in by hand, so no clock is involved.
TEST(AnimationSet, AStyleChangeStartsATransitionThatTheTraversalApplies) {
    Styler styler;
    styler.add_sheet("div { opacity: 1; transition: opacity 1s linear } div.off { opacity: 0 }");
    auto root = std::make_unique<TestElement>("html");
    auto& div = root->add("div");
    AnimationSet set;
    // One pass in the order the parts depend on: flush the sheets, tick so that animated nodes are
    // marked for restyle, restyle so that new transitions start and current values apply, then
    // clean up. Cleaning up earlier would take finished transitions away before the restyle had
    // used them.
    auto pass = [&](double now) {
        // Held for the whole pass, because the restyle context keeps a pointer to it.
        ReadGuard g(styler.lock());
        if (styler.stylist().flush(g)) invalidate_all(*root);
        // Finds the element by identity and marks it. Returning false tells the tick that the node
        // is gone.
        set.tick(now, [&](std::uint64_t id) {
            for (auto* e : root->subtree())
                if (e->identity() == id) {
                    note_restyle_needed(*e);
                    return true;
                }
            return false;
        });
        RestyleContext ctx;
        ctx.stylist = &styler.stylist();
        ctx.guard = &g;
        ctx.animations = &set;
        ctx.now = now;
        if (needs_traversal(*root)) restyle_subtree(*root, ctx);
        set.clean_up();
    };
    pass(0);
    EXPECT_FALSE(set.has_entry(div.identity()));  // the first style starts nothing
    div.set_attribute("class", "off");
    note_restyle_needed(div);
    pass(10.0);
    ASSERT_TRUE(set.has_entry(div.identity()));
    // The new style says 0, but at the moment of starting the transition has made no progress, so
    // the old value still shows.
    EXPECT_FLOAT_EQ(div.style_data()->styles.primary->opacity, 1.0f);
    pass(10.25);
    // A quarter of the linear second has passed: 1 - 0.25 = 0.75.
    EXPECT_NEAR(div.style_data()->styles.primary->opacity, 0.75f, 1e-4);
    EXPECT_TRUE(set.has_active_animations());
    // The transition ended at 11.0, so this pass applies the final value.
    pass(11.5);
    EXPECT_FLOAT_EQ(div.style_data()->styles.primary->opacity, 0.0f);
    EXPECT_FALSE(set.has_active_animations());
    EXPECT_FALSE(set.has_entry(div.identity()));  // handed over and cleaned up

    // the node leaves mid-transition: its entry goes with it, later ticks are unharmed
    div.set_attribute("class", "");
    note_restyle_needed(div);
    pass(20.0);
    ASSERT_TRUE(set.has_active_animations());
    // The removed child is kept in a variable so that its identity can still be read for
    // remove_node.
    auto gone = root->remove_child(0);
    set.remove_node(gone->identity());
    // This would be the middle of the transition, had its entry stayed.
    pass(20.5);
    EXPECT_FALSE(set.has_active_animations());
}

}  // namespace
