// Longhand computers: box, size and position properties.
#include "property_compute.h"

namespace frelm::props::detail {

// ---- box ---------------------------------------------------------------------------------

bool c_display(Input& in, Context& ctx) {
    using O = DisplayOutside;
    using I = DisplayInside;
    struct D { const char* name; O o; I i; bool li; };
    // Single keywords, compared without regard to case once the multi-keyword form is ruled out.
    // none and contents share outside None, so only the inside value tells them apart. The
    // -webkit- box names give the same pairs as flex and inline-flex, so the computed style can't
    // show which was written.
    static const D table[] = {
        {"none", O::None, I::None, false}, {"contents", O::None, I::Contents, false},
        {"block", O::Block, I::Flow, false}, {"inline", O::Inline, I::Flow, false},
        {"inline-block", O::Inline, I::FlowRoot, false}, {"flow-root", O::Block, I::FlowRoot, false},
        {"list-item", O::Block, I::Flow, true}, {"flex", O::Block, I::Flex, false},
        {"inline-flex", O::Inline, I::Flex, false}, {"grid", O::Block, I::Grid, false},
        {"inline-grid", O::Inline, I::Grid, false}, {"table", O::Block, I::Table, false},
        {"inline-table", O::Inline, I::Table, false}, {"table-row-group", O::Internal, I::TableRowGroup, false},
        {"table-header-group", O::Internal, I::TableHeaderGroup, false},
        {"table-footer-group", O::Internal, I::TableFooterGroup, false},
        {"table-row", O::Internal, I::TableRow, false}, {"table-cell", O::Internal, I::TableCell, false},
        {"table-column-group", O::Internal, I::TableColumnGroup, false},
        {"table-column", O::Internal, I::TableColumn, false}, {"table-caption", O::TableCaption, I::Flow, false},
        {"ruby", O::Inline, I::Ruby, false}, {"ruby-text", O::Internal, I::RubyText, false},
        {"-webkit-box", O::Block, I::Flex, false}, {"-webkit-inline-box", O::Inline, I::Flex, false},
    };
    // Besides rejecting empty input, this guarantees that the table search at the end, which
    // starts again from this same value, has an identifier whose text it can compare.
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Ident)) return false;
    // two-keyword forms: <outside> <inside> [list-item]
    std::size_t save = in.i;
    // Built aside and stored only when complete, so the early returns below leave the style's
    // display as it was.
    Display d;
    bool have_outside = false, have_inside = false, li = false;
    // Three rounds suffice because there are three slots: outside, inside and list-item. They may
    // come in any order, but a second word for a filled slot rejects the value at once, as in
    // "block inline". A word outside this set ends the loop and leaves the decision to the count
    // below.
    for (int k = 0; k < 3 && !in.at_end(); ++k) {
        if (in.ident("block")) { if (have_outside) return false; d.outside = O::Block; have_outside = true; }
        else if (in.ident("inline")) { if (have_outside) return false; d.outside = O::Inline; have_outside = true; }
        else if (in.ident("flow")) { if (have_inside) return false; d.inside = I::Flow; have_inside = true; }
        else if (in.ident("flow-root")) { if (have_inside) return false; d.inside = I::FlowRoot; have_inside = true; }
        else if (in.ident("flex")) { if (have_inside) return false; d.inside = I::Flex; have_inside = true; }
        else if (in.ident("grid")) { if (have_inside) return false; d.inside = I::Grid; have_inside = true; }
        else if (in.ident("table")) { if (have_inside) return false; d.inside = I::Table; have_inside = true; }
        else if (in.ident("list-item")) { if (li) return false; li = true; }
        else break;
    }
    int count = int(have_outside) + int(have_inside) + int(li);
    // A single keyword gives a count of 1 at most and goes on to the table, which also knows the
    // words not listed above. "inline flow-root" counts 2 and gives the same result as
    // inline-block.
    if (count >= 2 && in.at_end()) {
        // A slot left out gets its default: "flow-root list-item" becomes a block, and "inline
        // list-item" gets a flow inside.
        if (!have_outside) d.outside = O::Block;
        if (!have_inside) d.inside = I::Flow;
        // Only flow and flow-root can be list items, so "flex list-item" fails here. The test must
        // follow the defaults, since it reads the final inside value.
        if (li && d.inside != I::Flow && d.inside != I::FlowRoot) return false;
        d.list_item = li;
        S(ctx).display = d;
        return true;
    }
    // The loop may have consumed a keyword, such as the lone "block", so the table search has to
    // start from the first value again.
    in.i = save;
    v = in.next();
    for (const auto& e : table) {
        if (eq_ignore_ascii_case(v->token.text, e.name)) {
            S(ctx).display = Display{e.o, e.i, e.li};
            return true;
        }
    }
    return false;
}

bool c_position(Input& in, Context& ctx) {
    // The prefixed name maps to the same value as sticky, so the two can't be told apart
    // afterwards.
    static const Kw<Position> t[] = {{"static", Position::Static}, {"relative", Position::Relative},
                                     {"absolute", Position::Absolute}, {"fixed", Position::Fixed},
                                     {"sticky", Position::Sticky}, {"-webkit-sticky", Position::Sticky}};
    return keyword(in, t, S(ctx).position);
}
bool c_float(Input& in, Context& ctx) {
    static const Kw<Float> t[] = {{"none", Float::None}, {"left", Float::Left}, {"right", Float::Right},
                                  {"inline-start", Float::InlineStart}, {"inline-end", Float::InlineEnd}};
    return keyword(in, t, S(ctx).float_);
}
bool c_clear(Input& in, Context& ctx) {
    static const Kw<Clear> t[] = {{"none", Clear::None}, {"left", Clear::Left}, {"right", Clear::Right},
                                  {"both", Clear::Both}, {"inline-start", Clear::InlineStart},
                                  {"inline-end", Clear::InlineEnd}};
    return keyword(in, t, S(ctx).clear);
}
bool c_box_sizing(Input& in, Context& ctx) {
    static const Kw<BoxSizing> t[] = {{"content-box", BoxSizing::ContentBox}, {"border-box", BoxSizing::BorderBox}};
    return keyword(in, t, S(ctx).box_sizing);
}
// Both axes share one keyword table and are stored separately; neither computer looks at the other
// axis.
bool c_overflow_x(Input& in, Context& ctx) { return keyword(in, OVERFLOW_KW, S(ctx).overflow_x); }
bool c_overflow_y(Input& in, Context& ctx) { return keyword(in, OVERFLOW_KW, S(ctx).overflow_y); }
bool c_visibility(Input& in, Context& ctx) {
    static const Kw<Visibility> t[] = {{"visible", Visibility::Visible}, {"hidden", Visibility::Hidden},
                                       {"collapse", Visibility::Collapse}};
    return keyword(in, t, S(ctx).visibility);
}
bool c_direction(Input& in, Context& ctx) {
    static const Kw<Direction> t[] = {{"ltr", Direction::Ltr}, {"rtl", Direction::Rtl}};
    return keyword(in, t, S(ctx).direction);
}
bool c_z_index(Input& in, Context& ctx) {
    // The number is set to 0 along with the flag, so z_index alone can't distinguish auto from
    // "z-index: 0"; readers must look at z_index_auto first.
    if (in.ident("auto")) { S(ctx).z_index_auto = true; S(ctx).z_index = 0; return true; }
    auto v = integer(in);
    if (!v) return false;
    // The flag has to be cleared with every number, or a style that held auto before would still
    // count as auto.
    S(ctx).z_index_auto = false;
    S(ctx).z_index = *v;
    return true;
}
bool c_order(Input& in, Context& ctx) {
    return assign(integer(in), S(ctx).order);
}
bool c_opacity(Input& in, Context& ctx) {
    auto v = percentage_or_number(in);
    if (!v) return false;
    // Out-of-range numbers are valid and get clamped, not rejected: 1.5 is stored as 1 and -0.2 as
    // 0.
    S(ctx).opacity = std::clamp(*v, 0.0f, 1.0f);
    return true;
}

// ---- sizes ------------------------------------------------------------------------------

bool size_value(Input& in, Context& ctx, Size& out, bool is_max) {
    // is_max picks the keyword for "no constraint given": auto for the sizes and minimums, none
    // for the maximums. The keyword that isn't picked gets no match here and falls through to the
    // length parse at the end.
    if (!is_max && in.ident("auto")) { out = Size::automatic(); return true; }
    if (is_max && in.ident("none")) { out = Size::none(); return true; }
    // For the sizing keywords the kind carries the whole meaning and the length stays empty.
    // Prefixed spellings collapse into the standard kind, -webkit-fill-available into Stretch.
    if (in.ident("min-content") || in.ident("-webkit-min-content")) { out = {Size::Kind::MinContent, {}}; return true; }
    if (in.ident("max-content") || in.ident("-webkit-max-content")) { out = {Size::Kind::MaxContent, {}}; return true; }
    if (in.ident("fit-content") || in.ident("-webkit-fit-content")) { out = {Size::Kind::FitContent, {}}; return true; }
    if (in.ident("stretch") || in.ident("-webkit-fill-available")) { out = {Size::Kind::Stretch, {}}; return true; }
    const ComponentValue* v = in.peek();
    if (v && v->is_function("fit-content")) {
        // The arguments are read through an input of their own, which must be used up:
        // "fit-content(200px)" passes, "fit-content(200px 10px)" doesn't. Reading them doesn't
        // advance the outer input, so it is stepped past the function by hand, and only once the
        // argument is accepted.
        Input a{v->children};
        auto lp = length_percentage(a, ctx, false);
        if (!lp || !a.at_end()) return false;
        ++in.i;
        out = {Size::Kind::FitContentFunction, *lp};
        return true;
    }
    // Plain lengths and percentages come last, and negative ones are refused, as no size may be
    // negative.
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return false;
    out = Size::length(*lp);
    return true;
}
bool c_width(Input& in, Context& ctx) { return size_value(in, ctx, S(ctx).width, false); }
bool c_height(Input& in, Context& ctx) { return size_value(in, ctx, S(ctx).height, false); }
bool c_min_width(Input& in, Context& ctx) { return size_value(in, ctx, S(ctx).min_width, false); }
bool c_min_height(Input& in, Context& ctx) { return size_value(in, ctx, S(ctx).min_height, false); }
bool c_max_width(Input& in, Context& ctx) { return size_value(in, ctx, S(ctx).max_width, true); }
bool c_max_height(Input& in, Context& ctx) { return size_value(in, ctx, S(ctx).max_height, true); }
bool c_aspect_ratio(Input& in, Context& ctx) {
    AspectRatio r;
    // Cleared up front, because the flag also serves to detect a repeated auto and, at the end, a
    // value with nothing in it.
    r.is_auto = false;
    // Two rounds cover auto and a ratio in either order: "auto 16/9" and "16/9 auto" both store
    // is_auto with width 16 and height 9. Repeating either part, as in "auto auto", is rejected.
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        if (in.ident("auto")) {
            if (r.is_auto) return false;
            r.is_auto = true;
            continue;
        }
        if (r.has_ratio) return false;
        auto w = number(in, false);
        if (!w) return false;
        // A lone number is a ratio to 1, so "2" means 2/1. Once a slash is there, a second number
        // is required and "16/" fails.
        float h = 1;
        if (in.peek() && in.peek()->is_delim('/')) {
            ++in.i;
            auto hv = number(in, false);
            if (!hv) return false;
            h = *hv;
        }
        r.has_ratio = true;
        r.width = *w;
        r.height = h;
    }
    // Reached with neither part set only on empty input, since each round of the loop sets one of
    // them or returns.
    if (!r.is_auto && !r.has_ratio) return false;
    S(ctx).aspect_ratio = r;
    return true;
}

// Shared by the inset and margin computers, which leave allow_negative at its default. out changes
// only on success.
bool lpa(Input& in, Context& ctx, LengthPercentageAuto& out, bool allow_negative) {
    if (in.ident("auto")) { out = LengthPercentageAuto::automatic(); return true; }
    auto lp = length_percentage(in, ctx, allow_negative);
    if (!lp) return false;
    // The false marks the value as not auto, so that an earlier auto doesn't outlive a real
    // length.
    out = {false, *lp};
    return true;
}
bool c_top(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).top); }
bool c_right(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).right); }
bool c_bottom(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).bottom); }
bool c_left(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).left); }
bool c_margin_top(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).margin_top); }
bool c_margin_right(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).margin_right); }
bool c_margin_bottom(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).margin_bottom); }
bool c_margin_left(Input& in, Context& ctx) { return lpa(in, ctx, S(ctx).margin_left); }
// Padding has no auto and can't be negative, hence this helper instead of lpa.
bool lp_nonneg(Input& in, Context& ctx, LengthPercentage& out) {
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return false;
    out = *lp;
    return true;
}
bool c_padding_top(Input& in, Context& ctx) { return lp_nonneg(in, ctx, S(ctx).padding_top); }
bool c_padding_right(Input& in, Context& ctx) { return lp_nonneg(in, ctx, S(ctx).padding_right); }
bool c_padding_bottom(Input& in, Context& ctx) { return lp_nonneg(in, ctx, S(ctx).padding_bottom); }
bool c_padding_left(Input& in, Context& ctx) { return lp_nonneg(in, ctx, S(ctx).padding_left); }

}  // namespace frelm::props::detail
