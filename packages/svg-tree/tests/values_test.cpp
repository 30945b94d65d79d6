/*
 * Feeds literal attribute strings to the parsers for path data, colours, transforms, lengths and
 * number lists, and compares the results with values worked out by hand. The tests share no state
 * and can run in any order. Bad input is part of the contract: path data keeps the segments read
 * before the error, while the other parsers tested with bad input return an empty result.
 */
#include "values.h"

#include <gtest/gtest.h>

namespace svg_tree {
namespace {

using K = PathSegment::Kind;

// Segments come out absolute and reduced to a few kinds: h and v become lines, S a cubic, T a
// quad, and each half-circle arc here two cubics. In "m1 1 2 2 3 3" the extra pairs are relative
// lines, going from (1, 1) to (3, 3) to (6, 6).
TEST(Values, PathDataCommands) {
    struct Case {
        const char* d;
        std::vector<K> kinds;
        std::array<float, 2> last;  // end point of the last segment that has one
    } cases[] = {
        {"M0 0 L10 0 L10 10 Z L20 20", {K::Move, K::Line, K::Line, K::Close, K::Line}, {20, 20}},
        {"m1 1 2 2 3 3", {K::Move, K::Line, K::Line}, {6, 6}},
        {"M0,0h5v5H0V0z", {K::Move, K::Line, K::Line, K::Line, K::Line, K::Close}, {0, 0}},
        {"M0 0C1 1 2 2 3 3S5 5 6 6", {K::Move, K::Cubic, K::Cubic}, {6, 6}},
        {"M0 0Q1 1 2 0T4 0", {K::Move, K::Quad, K::Quad}, {4, 0}},
        {"M0 0A5 5 0 0 1 10 0", {K::Move, K::Cubic, K::Cubic}, {10, 0}},
        {"M0 0a5 5 0 1010 0", {K::Move, K::Cubic, K::Cubic}, {10, 0}},  // packed flags
        {"M.5.5l.5-1e1", {K::Move, K::Line}, {1, -9.5}},
        // An error ends the data; what came before stays.
        {"M0 0 L10 10 L20 x L30 30", {K::Move, K::Line}, {10, 10}},
        {"L10 10", {}, {0, 0}},
        {"M0 0 Z 5 5", {K::Move, K::Close}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<PathSegment> segs = parse_path_data(c.d);
        std::vector<K> kinds;
        for (const auto& s : segs) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.d;
        // Walks back past closing segments, which have no end point. When no segments are expected
        // the loop does not run, so that row's end point goes unchecked.
        for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
            if (it->kind == K::Close) continue;
            // The end point follows the control points: index 2 for a cubic, 1 for a quad, 0 for a
            // move or line.
            std::size_t n = it->kind == K::Cubic ? 2 : it->kind == K::Quad ? 1 : 0;
            EXPECT_NEAR(it->p[n][0], c.last[0], 1e-4) << c.d;
            EXPECT_NEAR(it->p[n][1], c.last[1], 1e-4) << c.d;
            break;
        }
    }
}

// A half circle of radius 10 around the origin, made of a move and two cubics. Cubics only
// approximate a circle, hence the tolerance.
TEST(Values, ArcStaysOnTheCircle) {
    auto segs = parse_path_data("M10 0 A10 10 0 0 1 -10 0");
    ASSERT_EQ(segs.size(), 3u);
    auto b = path_bounds(segs);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->y + b->height, 10, 0.05);  // the sweep goes through (0, 10)
    EXPECT_NEAR(b->x, -10, 1e-3);
}

TEST(Values, Colors) {
    struct Case {
        const char* text;
        std::optional<std::array<int, 4>> rgba;  // alpha in 0..255
    } cases[] = {
        {"#f00", std::array{255, 0, 0, 255}},     {"#00ff0080", std::array{0, 255, 0, 128}},
        {"rgb(0, 0, 255)", std::array{0, 0, 255, 255}}, {"rgb(100%,50%,0%)", std::array{255, 128, 0, 255}},
        {"rgba(1,2,3,0.5)", std::array{1, 2, 3, 128}}, {"hsl(120, 100%, 50%)", std::array{0, 255, 0, 255}},
        {" SteelBlue ", std::array{70, 130, 180, 255}}, {"transparent", std::array{0, 0, 0, 0}},
        {"#12", std::nullopt}, {"bluish", std::nullopt}, {"rgb(1,2)", std::nullopt},
    };
    for (const Case& c : cases) {
        auto color = parse_color(c.text);
        ASSERT_EQ(color.has_value(), c.rgba.has_value()) << c.text;
        if (!color) continue;
        EXPECT_EQ(color->rgb, (Color{std::uint8_t((*c.rgba)[0]), std::uint8_t((*c.rgba)[1]), std::uint8_t((*c.rgba)[2])}))
            << c.text;
        // The tolerance of 0.6 covers alphas that fall between bytes: 0.5 gives 127.5 against the
        // expected 128.
        EXPECT_NEAR(color->alpha * 255, (*c.rgba)[3], 0.6) << c.text;
    }
}

TEST(Values, Transforms) {
    auto t = parse_transform("translate(10 20) scale(2)");
    ASSERT_TRUE(t);
    // The rightmost transform acts first: (1, 1) is scaled to (2, 2), then moved to (12, 22).
    EXPECT_EQ(t->apply(1, 1), (std::array<float, 2>{12, 22}));
    auto r = parse_transform("rotate(90 5 5)");
    ASSERT_TRUE(r);
    // Seen from the centre (5, 5) the point is at (5, 0); a quarter turn takes it to (0, 5), which
    // is (5, 10) in the document.
    auto p = r->apply(10, 5);
    EXPECT_NEAR(p[0], 5, 1e-4);
    EXPECT_NEAR(p[1], 10, 1e-4);
    auto m = parse_transform("matrix(1,2,3,4,5,6)");
    ASSERT_TRUE(m);
    // SVG lists the matrix by columns and Transform takes it by rows, so the 2 and the 3 change
    // places.
    EXPECT_EQ(*m, (Transform{1, 3, 2, 4, 5, 6}));
    EXPECT_FALSE(parse_transform("scale(1,2,3)"));
    EXPECT_FALSE(parse_transform("translate(1"));
}

TEST(Values, LengthsAndNumbers) {
    EXPECT_EQ(parse_length("12.5mm")->unit, Unit::Mm);
    EXPECT_EQ(parse_length("50%")->unit, Unit::Percent);
    // A space before the unit and a number too large for a float are both refused. In the list
    // below, a minus sign starts a new number without a separator.
    EXPECT_FALSE(parse_length("12 px"));
    EXPECT_FALSE(parse_length("1e999"));
    EXPECT_EQ(parse_number_list("1,2 3-4"), (std::vector<float>{1, 2, 3, -4}));
}

}  // namespace
}  // namespace svg_tree
