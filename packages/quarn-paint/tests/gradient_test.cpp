// Gradient geometry for a tile and stop lists with their fix-ups and hints.

#include <quarn_paint/gradient.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace quarn_paint;
using skelform_sivotarn::LinearGradient;
using skelform_sivotarn::RadialGradient;
using skelform_sivotarn::SweepGradient;
using frelm::Gradient;
using frelm::LengthPercentage;

// Channels of 0 and 255 become exactly 0 and 1 as floats, which lets the tests compare scene
// colours with ==.
const frelm::Rgba RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255};
const frelm::Rgba BLACK{0, 0, 0, 255};

// Leaving out the position makes an unpositioned stop, whose place is worked out from its
// neighbours. The last field tells a colour stop (false) from a hint (true).
frelm::ColorStop stop(frelm::Rgba c, std::optional<LengthPercentage> at = std::nullopt) {
    return {frelm::Color::from(c), at, false};
}
// A hint carries only a position; its colour stays default and is not meant to be read.
frelm::ColorStop hint(LengthPercentage at) { return {{}, at, true}; }

// Leaves the direction at its default, so a test that depends on the line's direction sets it
// afterwards.
Gradient linear(std::vector<frelm::ColorStop> stops) {
    Gradient g;
    g.kind = Gradient::Kind::Linear;
    g.stops = std::move(stops);
    return g;
}

std::vector<float> offsets(const SceneGradient& g) {
    std::vector<float> out;
    for (const auto& s : g.stops) out.push_back(s.offset);
    return out;
}

TEST(Gradient, LinearLinesForEveryDirection) {
    struct Case {
        const char* what;
        Gradient::Direction direction;
        float angle;
        // Signs of the named side or corner: x is 1 for right and -1 for left, y is -1 for top and
        // 1 for bottom, because y grows downwards. A 0 means that axis is not named.
        std::int8_t sx, sy;
        ScenePoint start, end;
    };
    // Angles start upwards and turn clockwise, so 90deg gives the same line as "to right": through
    // the centre (100, 50), from x = 0 to 200. The corner rows run from the opposite corner to the
    // named one.
    const Case cases[] = {
        {"to right", Gradient::Direction::Side, 90, 1, 0, {0, 50}, {200, 50}},
        {"to left", Gradient::Direction::Side, 270, -1, 0, {200, 50}, {0, 50}},
        {"to top", Gradient::Direction::Side, 0, 0, -1, {100, 100}, {100, 0}},
        {"90deg", Gradient::Direction::Angle, 90, 0, 0, {0, 50}, {200, 50}},
        {"180deg", Gradient::Direction::Angle, 180, 0, 0, {100, 0}, {100, 100}},
        {"0deg runs upwards", Gradient::Direction::Angle, 0, 0, 0, {100, 100}, {100, 0}},
        {"to top right", Gradient::Direction::Corner, 0, 1, -1, {0, 100}, {200, 0}},
        {"to bottom left", Gradient::Direction::Corner, 0, -1, 1, {200, 0}, {0, 100}},
    };
    for (const Case& c : cases) {
        Gradient g = linear({stop(RED), stop(BLUE)});
        g.direction = c.direction;
        g.angle_deg = c.angle;
        g.side_x = c.sx;
        g.side_y = c.sy;
        const GradientBrush b = build_gradient_brush(g, {0, 0, 200, 100}, 1, BLACK);
        // std::get throws if the brush is not a linear gradient, which would end the test.
        const auto& line = std::get<LinearGradient>(b.gradient.kind);
        EXPECT_NEAR(line.start.x, c.start.x, 1e-9) << c.what;
        EXPECT_NEAR(line.start.y, c.start.y, 1e-9) << c.what;
        EXPECT_NEAR(line.end.x, c.end.x, 1e-9) << c.what;
        EXPECT_NEAR(line.end.y, c.end.y, 1e-9) << c.what;
        // A linear gradient's line is already in tile coordinates. Radial and conic gradients need
        // a transform because they are built around the origin.
        EXPECT_FALSE(b.brush_transform) << c.what;
        EXPECT_EQ(offsets(b.gradient), (std::vector<float>{0, 1})) << c.what;
        EXPECT_EQ(b.gradient.stops.front().color, (SceneColor{1, 0, 0, 1}));
        // 0 marks a gradient that does not repeat; the repeating one further down expects 1.
        EXPECT_EQ(b.gradient.repeat, 0);
    }
}

TEST(Gradient, StopsAreFixedUpAtBothEnds) {
    struct Case {
        const char* what;
        std::vector<frelm::ColorStop> items;
        // The gradient line's length in pixels, by which pixel positions are divided.
        float line;
        std::vector<float> want;
    };
    // When the first stop lies after 0 or the last before 1, an extra stop fills the gap: 20% and
    // 80% become 0, 0.2, 0.8, 1. On a line of 100, 10px gives 10 / 100 = 0.1. On a line of length
    // 0 the hint and the 5px stop are both dropped, leaving red at 0 and blue at 1.
    const Case cases[] = {
        {"red 20%, blue 80%", {stop(RED, LengthPercentage::percent(0.2f)), stop(BLUE, LengthPercentage::percent(0.8f))},
         100, {0, 0.2f, 0.8f, 1}},
        {"lengths divide by the line", {stop(RED, LengthPercentage::px(10)), stop(BLUE, LengthPercentage::px(50))},
         100, {0, 0.1f, 0.5f, 1}},
        {"three unpositioned stops", {stop(RED), stop(GREEN), stop(BLUE)}, 100, {0, 0.5f, 1}},
        {"a smaller position stays where it is",
         {stop(RED, LengthPercentage::percent(0.5f)), stop(BLUE, LengthPercentage::percent(0.3f))}, 100,
         {0, 0.5f, 0.3f, 1}},
        {"a zero-length line keeps only unpositioned stops",
         {stop(RED), hint(LengthPercentage::percent(0.3f)), stop(GREEN, LengthPercentage::px(5)), stop(BLUE)}, 0,
         {0, 1}},
    };
    for (const Case& c : cases) {
        // A new vector for each case keeps the size check below to this case's stops.
        std::vector<skelform_sivotarn::GradientStop> stops;
        const auto range = resolve_gradient_stops(BLACK, c.items, c.line, stops, false);
        EXPECT_EQ(range, (std::pair<float, float>{0, 1})) << c.what;
        std::vector<float> got;
        for (const auto& s : stops) got.push_back(s.offset);
        // Must be fatal, since the loop below indexes want by the size of got.
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << c.what << " " << i;
    }
}

TEST(Gradient, HintsBendTheColourCurve) {
    // red, 25%, green, blue: the hint counts as an item, so green sits at 2/3.
    std::vector<skelform_sivotarn::GradientStop> stops;
    // The hint is 0.25 / (2/3) = 0.375 of the way from red to green. That is not half, so a
    // straight blend cannot express it and extra stops have to trace the curve.
    const std::vector<frelm::ColorStop> items{stop(RED), hint(LengthPercentage::percent(0.25f)), stop(GREEN),
                                              stop(BLUE)};
    resolve_gradient_stops(BLACK, items, 100, stops, false);
    // Red, then the curve, then green and blue. Green therefore sits at index HINT_CURVE_STOPS +
    // 1, which the next lines use.
    ASSERT_EQ(stops.size(), 1u + HINT_CURVE_STOPS + 2u);
    EXPECT_FLOAT_EQ(stops[HINT_CURVE_STOPS + 1].offset, 2.0f / 3);
    EXPECT_EQ(stops[HINT_CURVE_STOPS + 1].color, (SceneColor{0, 1, 0, 1}));
    EXPECT_FLOAT_EQ(stops.back().offset, 1);
    bool found_hint = false;
    // Starts at 1 so that the first curve stop is also compared with red at index 0; offsets must
    // rise strictly.
    for (std::size_t i = 1; i <= HINT_CURVE_STOPS; ++i) {
        EXPECT_GT(stops[i].offset, stops[i - 1].offset) << i;
        if (std::abs(stops[i].offset - 0.25f) < 1e-6f) {
            // Halfway in colour exactly at the hint.
            found_hint = true;
            EXPECT_NEAR(stops[i].color.r, 0.5f, 1e-5);
            EXPECT_NEAR(stops[i].color.g, 0.5f, 1e-5);
        }
    }
    // One curve stop has to fall on the hint itself, otherwise the halfway colour above would
    // never be checked.
    EXPECT_TRUE(found_hint);

    // A hint exactly halfway adds nothing.
    stops.clear();
    // The colour is halfway at 0.5 in a straight blend too, so the two end stops are enough.
    resolve_gradient_stops(BLACK, std::vector{stop(RED), hint(LengthPercentage::percent(0.5f)), stop(BLUE)}, 100, stops,
                           false);
    EXPECT_EQ(stops.size(), 2u);

    // A hint past the next stop switches colour at the hint.
    stops.clear();
    resolve_gradient_stops(BLACK,
                           std::vector{stop(RED, LengthPercentage::percent(0.2f)), hint(LengthPercentage::percent(0.9f)),
                                       stop(BLUE, LengthPercentage::percent(0.6f))},
                           100, stops, false);
    // Index 0 is the red added at offset 0, index 1 the red at 0.2. Indexes 2 and 3 are the hard
    // switch, red then blue.
    ASSERT_GE(stops.size(), 4u);
    EXPECT_FLOAT_EQ(stops[2].offset, 0.9f);
    EXPECT_EQ(stops[2].color, (SceneColor{1, 0, 0, 1}));
    EXPECT_EQ(stops[3].color, (SceneColor{0, 0, 1, 1}));
}

TEST(Gradient, RepeatingLinearIsCutToItsStops) {
    Gradient g = linear({stop(RED, LengthPercentage::px(0)), stop(BLUE, LengthPercentage::px(20))});
    g.repeating = true;
    g.direction = Gradient::Direction::Side;
    g.side_x = 1;
    // Here the line is 100 long and the stops cover 0 to 20 / 100 = 0.2 of it. Only that span may
    // repeat, so the line shrinks to x = 0 to 20 and the offsets are stretched back to 0 and 1.
    const GradientBrush b = build_gradient_brush(g, {0, 0, 100, 100}, 1, BLACK);
    EXPECT_EQ(offsets(b.gradient), (std::vector<float>{0, 1}));
    const auto& line = std::get<LinearGradient>(b.gradient.kind);
    EXPECT_NEAR(line.start.x, 0, 1e-9);
    EXPECT_NEAR(line.end.x, 20, 1e-5);
    EXPECT_EQ(b.gradient.repeat, 1);
}

TEST(Gradient, RadialSizesAndPlacement) {
    struct Case {
        const char* what;
        Gradient::RadialShape shape;
        Gradient::RadialExtent extent;
        LengthPercentage px, py;
        SceneRect tile;
        SceneTransform want;
    };
    using S = Gradient::RadialShape;
    using E = Gradient::RadialExtent;
    const double r2 = std::numbers::sqrt2;
    // The transform holds the radii in a and d and the centre in e and f. Closest side from (25,
    // 50) is 25 away; the farthest corner of 30 x 40 from its origin is 50 away. The centred
    // ellipse takes the side distances 50 and 25 times the square root of 2. In the moved tile the
    // centre is 100 + 10 = 110 on both axes, with farthest sides 30 and 10 away.
    const Case cases[] = {
        {"circle closest-side at 25% 50%", S::Circle, E::ClosestSide, LengthPercentage::percent(0.25f),
         LengthPercentage::percent(0.5f), {0, 0, 100, 100}, {25, 0, 0, 25, 25, 50}},
        {"circle farthest-corner at 0 0", S::Circle, E::FarthestCorner, LengthPercentage::px(0),
         LengthPercentage::px(0), {0, 0, 30, 40}, {50, 0, 0, 50, 0, 0}},
        {"ellipse closest-corner centred", S::Ellipse, E::ClosestCorner, LengthPercentage::percent(0.5f),
         LengthPercentage::percent(0.5f), {0, 0, 100, 50}, {50 * r2, 0, 0, 25 * r2, 50, 25}},
        {"ellipse farthest-side in a moved tile", S::Ellipse, E::FarthestSide, LengthPercentage::px(10),
         LengthPercentage::px(10), {100, 100, 140, 120}, {30, 0, 0, 10, 110, 110}},
    };
    for (const Case& c : cases) {
        Gradient g;
        g.kind = Gradient::Kind::Radial;
        g.shape = c.shape;
        g.extent = c.extent;
        g.position_x = c.px;
        g.position_y = c.py;
        g.stops = {stop(RED), stop(BLUE)};
        const GradientBrush b = build_gradient_brush(g, c.tile, 1, BLACK);
        // Must be fatal, because the transform is dereferenced on the next line.
        ASSERT_TRUE(b.brush_transform) << c.what;
        const SceneTransform& t = *b.brush_transform;
        EXPECT_NEAR(t.a, c.want.a, 1e-4) << c.what;
        EXPECT_NEAR(t.d, c.want.d, 1e-4) << c.what;
        EXPECT_NEAR(t.e, c.want.e, 1e-9) << c.what;
        EXPECT_NEAR(t.f, c.want.f, 1e-9) << c.what;
        EXPECT_EQ(t.b, 0);
        const auto& radial = std::get<RadialGradient>(b.gradient.kind);
        // The gradient itself is a unit circle at the origin; size, shape and place all come from
        // the transform.
        EXPECT_EQ(radial.start_radius, 0);
        EXPECT_EQ(radial.end_radius, 1);
        EXPECT_EQ(radial.end_center, (ScenePoint{0, 0}));
    }
}

TEST(Gradient, ConicTurnsItsSweepToTheStartAngle) {
    Gradient g;
    g.kind = Gradient::Kind::Conic;
    g.from_angle_deg = 90;
    g.stops = {stop(RED), stop(BLUE)};
    const GradientBrush b = build_gradient_brush(g, {0, 0, 100, 60}, 1, BLACK);
    const auto& sweep = std::get<SweepGradient>(b.gradient.kind);
    EXPECT_EQ(sweep.start_angle, 0);
    EXPECT_FLOAT_EQ(sweep.end_angle, 6.2831855f);
    // A CSS conic gradient starts upwards and the sweep along +x, so the turn is 90 - 90 = 0
    // degrees here. The translation is the tile's centre, (50, 30).
    const SceneTransform& t = *b.brush_transform;
    EXPECT_NEAR(t.a, 1, 1e-6);
    EXPECT_NEAR(t.b, 0, 1e-6);
    EXPECT_NEAR(t.c, 0, 1e-6);
    EXPECT_NEAR(t.d, 1, 1e-6);
    EXPECT_EQ(t.e, 50);
    EXPECT_EQ(t.f, 30);
    // From 0deg the sweep's +x direction turns upwards.
    g.from_angle_deg = 0;
    // Copied by value, since the brush it comes from is a temporary that dies at the end of this
    // statement. The turn is now 0 - 90 degrees, whose sine gives b = -1.
    const SceneTransform up = *build_gradient_brush(g, {0, 0, 100, 60}, 1, BLACK).brush_transform;
    EXPECT_NEAR(up.a, 0, 1e-6);
    EXPECT_NEAR(up.b, -1, 1e-6);

    // Repeating over a quarter turn: stops renormalised, angles cut to the range.
    g.repeating = true;
    g.stops = {stop(RED, LengthPercentage::percent(0.25f)), stop(BLUE, LengthPercentage::percent(0.5f))};
    const GradientBrush r = build_gradient_brush(g, {0, 0, 100, 60}, 1, BLACK);
    EXPECT_EQ(offsets(r.gradient), (std::vector<float>{0, 1}));
    // The sweep keeps only the part between the stops, from 0.25 to 0.5 of a full turn, to match
    // offsets stretched to 0 and 1.
    const auto& cut = std::get<SweepGradient>(r.gradient.kind);
    EXPECT_FLOAT_EQ(cut.start_angle, 0.25f * 6.2831855f);
    EXPECT_FLOAT_EQ(cut.end_angle, 0.5f * 6.2831855f);
}

}  // namespace
