// Value parsing: positions and background positions.
#include "value_parse_shared.h"

#include <frelm/stylesheet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace frelm::props {

// ---- positions -------------------------------------------------------------------------

namespace {

// Reads positions, line styles and line widths from the Input cursor. position() first collects up
// to four parts, each a keyword with an optional offset or a bare length-percentage, and only then
// assigns them to x and y, since a later part can change what an earlier one means. Offsets from
// the right or bottom edge are rewritten as offsets from the left or top, so the results share one
// origin. x and y are written only on success, but the cursor may have moved when position()
// fails. The line readers work independently of it.
LengthPercentage from_far_edge(const LengthPercentage& offset) {
    // 100% - offset
    if (offset.kind == LengthPercentage::Kind::Percentage) return LengthPercentage::percent(1 - offset.value);
    // A length or calc() can't be subtracted from a percentage until the box size is known, so a
    // tree for 100% - offset is built: "right 10px" becomes Sum(100%, Negate(10px)).
    auto n = std::make_shared<CalcNode>();
    n->op = CalcNode::Op::Sum;
    auto hundred = std::make_shared<CalcNode>();
    hundred->op = CalcNode::Op::Percent;
    hundred->value = 1;
    auto neg = std::make_shared<CalcNode>();
    neg->op = CalcNode::Op::Negate;
    if (offset.kind == LengthPercentage::Kind::Calc) {
        // The existing tree is linked in as a shared subtree, not copied.
        neg->children.push_back(offset.calc);
    } else {
        auto l = std::make_shared<CalcNode>();
        l->op = CalcNode::Op::Px;
        l->value = offset.value;
        neg->children.push_back(l);
    }
    n->children = {hundred, neg};
    return LengthPercentage{LengthPercentage::Kind::Calc, 0, n};
}

// Either is for "center", which fits both axes and gets its axis from the parts around it.
enum class Axis { X, Y, Either };
// One collected piece of a position. When `keyword` is false `lp` must be set, because value_of()
// in position() dereferences it unchecked; with a keyword, `lp` is the optional offset from that
// edge.
struct PosPart {
    bool keyword = false;
    Axis axis = Axis::Either;
    float keyword_fraction = 0;  // left/top 0, center .5, right/bottom 1
    bool far = false;            // right/bottom
    bool center = false;
    std::optional<LengthPercentage> lp;
};

// Fills `p` from a position keyword without moving the cursor. `keyword` is set before the word is
// matched, so `p` must not be used after a false return.
bool pos_keyword(const ComponentValue* v, PosPart& p) {
    if (!v || !v->is(TokenType::Ident)) return false;
    p.keyword = true;
    if (v->is_ident("left")) { p.axis = Axis::X; p.keyword_fraction = 0; }
    else if (v->is_ident("right")) { p.axis = Axis::X; p.keyword_fraction = 1; p.far = true; }
    else if (v->is_ident("top")) { p.axis = Axis::Y; p.keyword_fraction = 0; }
    else if (v->is_ident("bottom")) { p.axis = Axis::Y; p.keyword_fraction = 1; p.far = true; }
    else if (v->is_ident("center")) { p.axis = Axis::Either; p.keyword_fraction = 0.5f; p.center = true; }
    else return false;
    return true;
}

}  // namespace

bool position(Input& in, const Context& ctx, LengthPercentage& x, LengthPercentage& y) {
    // Collect up to four parts: keywords and length-percentages.
    std::vector<PosPart> parts;
    for (int k = 0; k < 4; ++k) {
        std::size_t save = in.i;
        PosPart p;
        if (pos_keyword(in.peek(), p)) {
            ++in.i;
            // keyword followed by an offset (not for center)
            std::size_t s2 = in.i;
            // "center" takes no offset, so a length after it becomes a part of its own: "center
            // 20px" gives x 50% and y 20px.
            if (!p.center) {
                if (auto lp = length_percentage(in, ctx)) p.lp = lp;
                else in.i = s2;
            }
            parts.push_back(p);
            continue;
        }
        if (auto lp = length_percentage(in, ctx)) {
            p.lp = lp;
            parts.push_back(p);
            continue;
        }
        in.i = save;
        break;
    }
    if (parts.empty()) return false;
    // An offset wins over the keyword's own fraction: "right" alone is 100%, while "right 10px" is
    // 100% - 10px and "left 10px" just 10px.
    auto value_of = [](const PosPart& p) -> LengthPercentage {
        if (!p.keyword) return *p.lp;
        if (p.lp) return p.far ? from_far_edge(*p.lp) : *p.lp;
        return LengthPercentage::percent(p.keyword_fraction);
    };
    if (parts.size() == 1) {
        const PosPart& p = parts[0];
        // A lone value sets x and centres y, except for a vertical keyword: "top" gives x 50% and
        // y 0, "20px" gives x 20px and y 50%.
        if (p.keyword && p.axis == Axis::Y) {
            x = LengthPercentage::percent(0.5f);
            y = value_of(p);
        } else {
            x = value_of(p);
            y = LengthPercentage::percent(0.5f);
        }
        return true;
    }
    // Two parts without edge offsets: x then y unless the keywords say otherwise.
    bool any_offset_kw = false;
    // An offset on some keyword means the edge syntax is in use, so even two parts, as in "right
    // 10px bottom 20px", go to the keyword loop further down.
    for (auto& p : parts) any_offset_kw |= (p.keyword && p.lp);
    if (parts.size() == 2 && !any_offset_kw) {
        PosPart a = parts[0], b = parts[1];
        // Puts the horizontal part first, so "top left" is read as "left top". If a part is still
        // on the wrong axis after the swap, both name the same axis, and "left right" or "top
        // bottom" is refused.
        if ((a.keyword && a.axis == Axis::Y) || (b.keyword && b.axis == Axis::X)) std::swap(a, b);
        if ((a.keyword && a.axis == Axis::Y) || (b.keyword && b.axis == Axis::X)) return false;
        if (!a.keyword && b.keyword && b.axis == Axis::X) return false;
        x = value_of(a);
        y = value_of(b);
        return true;
    }
    // Three or four values: every length must follow a keyword.
    const PosPart* px = nullptr;
    const PosPart* py = nullptr;
    // Gives each keyword its axis and refuses a second claim on one. "right 10px bottom 20px" ends
    // with x as 100% - 10px and y as 100% - 20px. The pointers refer into `parts`, which must not
    // grow from here on.
    for (auto& p : parts) {
        if (!p.keyword) return false;
        Axis ax = p.axis;
        // "center" takes x if that is still free, otherwise y: in "left 10px center" it centres
        // the vertical axis.
        if (ax == Axis::Either) ax = px ? Axis::Y : Axis::X;
        if (ax == Axis::X) {
            if (px) { if (p.center && !py) { py = &p; continue; } return false; }
            px = &p;
        } else {
            if (py) return false;
            py = &p;
        }
    }
    x = px ? value_of(*px) : LengthPercentage::percent(0.5f);
    y = py ? value_of(*py) : LengthPercentage::percent(0.5f);
    return true;
}

// Returns the style of the first table name that matches the identifier at the cursor, or none if
// the whole table has been tried.
std::optional<LineStyle> line_style(Input& in) {
    static const std::pair<const char*, LineStyle> table[] = {
        {"none", LineStyle::None}, {"hidden", LineStyle::Hidden}, {"solid", LineStyle::Solid},
        {"double", LineStyle::Double}, {"dotted", LineStyle::Dotted}, {"dashed", LineStyle::Dashed},
        {"groove", LineStyle::Groove}, {"ridge", LineStyle::Ridge}, {"inset", LineStyle::Inset},
        {"outset", LineStyle::Outset},
    };
    for (auto& [n, s] : table)
        if (in.ident(n)) return s;
    return std::nullopt;
}

// The keywords stand for 1, 3 and 5 CSS px and return before any snapping. Other widths must be
// lengths, so percentages and plain negative values give none.
std::optional<std::int32_t> line_width(Input& in, const Context& ctx) {
    if (in.ident("thin")) return 1 * APP_UNITS_PER_PX;
    if (in.ident("medium")) return 3 * APP_UNITS_PER_PX;
    if (in.ident("thick")) return 5 * APP_UNITS_PER_PX;
    auto px = length_only(in, ctx, false);
    if (!px) return std::nullopt;
    // Widths of at least one device pixel snap down to whole device pixels.
    float v = *px;
    float dpr = ctx.device ? ctx.device->device_pixel_ratio : 1.0f;
    // At a device pixel ratio of 1.5, a width of 1.5px covers 2.25 device pixels, which floors to
    // 2 and gives about 1.33px. Widths below one device pixel skip this, because flooring would
    // turn them into 0 and the line would vanish.
    if (v * dpr >= 1.0f) v = std::floor(v * dpr) / dpr;
    // App units are rounded to the nearest integer only after snapping, so the floor above works
    // on the unrounded width.
    return std::int32_t(std::lround(v * APP_UNITS_PER_PX));
}

}  // namespace frelm::props
