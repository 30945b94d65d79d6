// Longhand computers: border and outline properties.
#include "property_compute.h"

namespace frelm::props::detail {

// ---- borders ------------------------------------------------------------------------------

bool bw(Input& in, Context& ctx, BorderSide& s) {
    // Parses into a local first, so a value line_width turns down leaves the side's earlier width
    // in place; bs and bc below keep the same rule for style and colour.
    auto w = line_width(in, ctx);
    if (!w) return false;
    s.width = *w;
    return true;
}
bool bs(Input& in, BorderSide& s) {
    // Takes whatever line_style yields, Hidden included, which is a valid style for a border side;
    // c_outline_style has to filter that one out.
    auto v = line_style(in);
    if (!v) return false;
    s.style = *v;
    return true;
}
bool bc(Input& in, BorderSide& s) {
    auto v = color(in);
    if (!v) return false;
    s.color = *v;
    return true;
}
// The four sides share bw, bs and bc, and a wrapper differs only in the side it hands over, so a
// change to one helper reaches all four sides.
bool c_btw(Input& in, Context& ctx) { return bw(in, ctx, S(ctx).border_top); }
bool c_brw(Input& in, Context& ctx) { return bw(in, ctx, S(ctx).border_right); }
bool c_bbw(Input& in, Context& ctx) { return bw(in, ctx, S(ctx).border_bottom); }
bool c_blw(Input& in, Context& ctx) { return bw(in, ctx, S(ctx).border_left); }
bool c_bts(Input& in, Context& ctx) { return bs(in, S(ctx).border_top); }
bool c_brs(Input& in, Context& ctx) { return bs(in, S(ctx).border_right); }
bool c_bbs(Input& in, Context& ctx) { return bs(in, S(ctx).border_bottom); }
bool c_bls(Input& in, Context& ctx) { return bs(in, S(ctx).border_left); }
bool c_btc(Input& in, Context& ctx) { return bc(in, S(ctx).border_top); }
bool c_brc(Input& in, Context& ctx) { return bc(in, S(ctx).border_right); }
bool c_bbc(Input& in, Context& ctx) { return bc(in, S(ctx).border_bottom); }
bool c_blc(Input& in, Context& ctx) { return bc(in, S(ctx).border_left); }
bool radius(Input& in, Context& ctx, CornerRadius& r) {
    // The false bars negative radii, here and for the second value.
    auto x = length_percentage(in, ctx, false);
    if (!x) return false;
    // The second value is optional: when it can't be read, in.i is put back in case the attempt
    // moved it, and the first value serves both axes. So "10px" gives {10px, 10px} and "10px 20px"
    // gives {10px, 20px}. A true result therefore says nothing about what may still follow in the
    // input.
    std::size_t save = in.i;
    auto y = length_percentage(in, ctx, false);
    if (!y) in.i = save;
    r = {*x, y ? *y : *x};
    return true;
}
bool c_rtl(Input& in, Context& ctx) { return radius(in, ctx, S(ctx).border_top_left_radius); }
bool c_rtr(Input& in, Context& ctx) { return radius(in, ctx, S(ctx).border_top_right_radius); }
bool c_rbr(Input& in, Context& ctx) { return radius(in, ctx, S(ctx).border_bottom_right_radius); }
bool c_rbl(Input& in, Context& ctx) { return radius(in, ctx, S(ctx).border_bottom_left_radius); }
bool c_outline_width(Input& in, Context& ctx) {
    return assign(line_width(in, ctx), S(ctx).outline_width);
}
bool c_outline_style(Input& in, Context& ctx) {
    if (in.ident("auto")) { S(ctx).outline_style = LineStyle::Auto; return true; }
    auto v = line_style(in);
    // CSS allows hidden on borders but not on outlines, so it is refused even though line_style
    // reads it.
    if (!v || *v == LineStyle::Hidden) return false;
    S(ctx).outline_style = *v;
    return true;
}
bool c_outline_color(Input& in, Context& ctx) {
    // The computed style doesn't keep invert apart from currentcolor: both end up as the current
    // colour.
    if (in.ident("invert")) { S(ctx).outline_color = Color::current_color(); return true; }
    return assign(color(in), S(ctx).outline_color);
}
bool c_outline_offset(Input& in, Context& ctx) {
    return assign(length_only(in, ctx), S(ctx).outline_offset);
}
bool c_border_collapse(Input& in, Context& ctx) {
    static const Kw<BorderCollapse> t[] = {{"separate", BorderCollapse::Separate}, {"collapse", BorderCollapse::Collapse}};
    return keyword(in, t, S(ctx).border_collapse);
}
bool c_table_layout(Input& in, Context& ctx) {
    static const Kw<TableLayout> t[] = {{"auto", TableLayout::Auto}, {"fixed", TableLayout::Fixed}};
    return keyword(in, t, S(ctx).table_layout);
}
bool c_border_spacing(Input& in, Context& ctx) {
    auto x = length_only(in, ctx, false);
    if (!x) return false;
    // One length serves both axes, so "2px" gives 2px and 2px, while "2px 4px" gives x 2px and y
    // 4px. Unlike in radius, a second value that can't be read rejects the whole declaration, and
    // since both fields are written last, neither has changed by then.
    auto y = in.at_end() ? x : length_only(in, ctx, false);
    if (!y) return false;
    S(ctx).border_spacing_x = *x;
    S(ctx).border_spacing_y = *y;
    return true;
}

}  // namespace frelm::props::detail
