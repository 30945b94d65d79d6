// Longhand computers, shorthand expansion and the property table.
#include "properties.h"

#include "value_parse.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace frelm::props {

constexpr double PI = 3.14159265358979323846;
namespace {

template <class E>
struct Kw {
    const char* name;
    E value;
};

template <class E, std::size_t N>
bool keyword(Input& in, const Kw<E> (&table)[N], E& out) {
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Ident)) return false;
    for (const auto& k : table) {
        if (eq_ignore_ascii_case(v->token.text, k.name)) {
            out = k.value;
            ++in.i;
            return true;
        }
    }
    return false;
}

ComputedValues& S(Context& c) { return *c.style; }

// Stores a parsed value; false (nothing stored) when parsing failed.
template <class V, class T>
bool assign(V&& parsed, T& out) {
    if (!parsed) return false;
    out = *std::forward<V>(parsed);
    return true;
}

// ---- box ---------------------------------------------------------------------------------

bool c_display(Input& in, Context& ctx) {
    using O = DisplayOutside;
    using I = DisplayInside;
    struct D { const char* name; O o; I i; bool li; };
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
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Ident)) return false;
    // two-keyword forms: <outside> <inside> [list-item]
    std::size_t save = in.i;
    Display d;
    bool have_outside = false, have_inside = false, li = false;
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
    if (count >= 2 && in.at_end()) {
        if (!have_outside) d.outside = O::Block;
        if (!have_inside) d.inside = I::Flow;
        if (li && d.inside != I::Flow && d.inside != I::FlowRoot) return false;
        d.list_item = li;
        S(ctx).display = d;
        return true;
    }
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
const Kw<Overflow> OVERFLOW_KW[] = {{"visible", Overflow::Visible}, {"hidden", Overflow::Hidden},
                                    {"clip", Overflow::Clip}, {"scroll", Overflow::Scroll},
                                    {"auto", Overflow::Auto}, {"overlay", Overflow::Auto}};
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
    if (in.ident("auto")) { S(ctx).z_index_auto = true; S(ctx).z_index = 0; return true; }
    auto v = integer(in);
    if (!v) return false;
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
    S(ctx).opacity = std::clamp(*v, 0.0f, 1.0f);
    return true;
}

// ---- sizes ------------------------------------------------------------------------------

bool size_value(Input& in, Context& ctx, Size& out, bool is_max) {
    if (!is_max && in.ident("auto")) { out = Size::automatic(); return true; }
    if (is_max && in.ident("none")) { out = Size::none(); return true; }
    if (in.ident("min-content") || in.ident("-webkit-min-content")) { out = {Size::Kind::MinContent, {}}; return true; }
    if (in.ident("max-content") || in.ident("-webkit-max-content")) { out = {Size::Kind::MaxContent, {}}; return true; }
    if (in.ident("fit-content") || in.ident("-webkit-fit-content")) { out = {Size::Kind::FitContent, {}}; return true; }
    if (in.ident("stretch") || in.ident("-webkit-fill-available")) { out = {Size::Kind::Stretch, {}}; return true; }
    const ComponentValue* v = in.peek();
    if (v && v->is_function("fit-content")) {
        Input a{v->children};
        auto lp = length_percentage(a, ctx, false);
        if (!lp || !a.at_end()) return false;
        ++in.i;
        out = {Size::Kind::FitContentFunction, *lp};
        return true;
    }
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
    r.is_auto = false;
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        if (in.ident("auto")) {
            if (r.is_auto) return false;
            r.is_auto = true;
            continue;
        }
        if (r.has_ratio) return false;
        auto w = number(in, false);
        if (!w) return false;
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
    if (!r.is_auto && !r.has_ratio) return false;
    S(ctx).aspect_ratio = r;
    return true;
}

bool lpa(Input& in, Context& ctx, LengthPercentageAuto& out, bool allow_negative = true) {
    if (in.ident("auto")) { out = LengthPercentageAuto::automatic(); return true; }
    auto lp = length_percentage(in, ctx, allow_negative);
    if (!lp) return false;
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

// ---- borders ------------------------------------------------------------------------------

bool bw(Input& in, Context& ctx, BorderSide& s) {
    auto w = line_width(in, ctx);
    if (!w) return false;
    s.width = *w;
    return true;
}
bool bs(Input& in, BorderSide& s) {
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
    auto x = length_percentage(in, ctx, false);
    if (!x) return false;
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
    if (!v || *v == LineStyle::Hidden) return false;
    S(ctx).outline_style = *v;
    return true;
}
bool c_outline_color(Input& in, Context& ctx) {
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
bool c_border_spacing(Input& in, Context& ctx) {
    auto x = length_only(in, ctx, false);
    if (!x) return false;
    auto y = in.at_end() ? x : length_only(in, ctx, false);
    if (!y) return false;
    S(ctx).border_spacing_x = *x;
    S(ctx).border_spacing_y = *y;
    return true;
}

// ---- flex and alignment ---------------------------------------------------------------------

bool c_flex_direction(Input& in, Context& ctx) {
    static const Kw<FlexDirection> t[] = {{"row", FlexDirection::Row}, {"row-reverse", FlexDirection::RowReverse},
                                          {"column", FlexDirection::Column},
                                          {"column-reverse", FlexDirection::ColumnReverse}};
    return keyword(in, t, S(ctx).flex_direction);
}
bool c_flex_wrap(Input& in, Context& ctx) {
    static const Kw<FlexWrap> t[] = {{"nowrap", FlexWrap::Nowrap}, {"wrap", FlexWrap::Wrap},
                                     {"wrap-reverse", FlexWrap::WrapReverse}};
    return keyword(in, t, S(ctx).flex_wrap);
}
bool c_flex_grow(Input& in, Context& ctx) {
    return assign(number(in, false), S(ctx).flex_grow);
}
bool c_flex_shrink(Input& in, Context& ctx) {
    return assign(number(in, false), S(ctx).flex_shrink);
}
bool c_flex_basis(Input& in, Context& ctx) {
    if (in.ident("content")) { S(ctx).flex_basis = {Size::Kind::Content, {}}; return true; }
    return size_value(in, ctx, S(ctx).flex_basis, false);
}

const Kw<AlignKeyword> POSITION_KW[] = {
    {"center", AlignKeyword::Center}, {"start", AlignKeyword::Start}, {"end", AlignKeyword::End},
    {"self-start", AlignKeyword::SelfStart}, {"self-end", AlignKeyword::SelfEnd},
    {"flex-start", AlignKeyword::FlexStart}, {"flex-end", AlignKeyword::FlexEnd},
    {"left", AlignKeyword::Left}, {"right", AlignKeyword::Right}, {"anchor-center", AlignKeyword::AnchorCenter},
};

// align-self/justify-self/align-items/justify-items grammar
bool item_alignment(Input& in, Alignment& out, bool allow_auto, bool allow_left_right, bool allow_legacy) {
    if (allow_auto && in.ident("auto")) { out = Alignment::of(AlignKeyword::Auto); return true; }
    if (in.ident("normal")) { out = Alignment::of(AlignKeyword::Normal); return true; }
    if (in.ident("stretch")) { out = Alignment::of(AlignKeyword::Stretch); return true; }
    if (in.ident("baseline")) { out = Alignment::of(AlignKeyword::Baseline); return true; }
    if (in.ident("first")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::Baseline);
        return true;
    }
    if (in.ident("last")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::LastBaseline);
        return true;
    }
    if (allow_legacy && in.ident("legacy")) {
        AlignKeyword k = AlignKeyword::Legacy;
        if (in.ident("left")) k = AlignKeyword::Left;
        else if (in.ident("right")) k = AlignKeyword::Right;
        else if (in.ident("center")) k = AlignKeyword::Center;
        out = k == AlignKeyword::Legacy ? Alignment::of(k) : Alignment::of(k, Alignment::LEGACY);
        return true;
    }
    std::uint8_t flags = 0;
    if (in.ident("safe")) flags = Alignment::SAFE;
    else if (in.ident("unsafe")) flags = Alignment::UNSAFE;
    AlignKeyword k;
    if (!keyword(in, POSITION_KW, k)) return false;
    if (!allow_left_right && (k == AlignKeyword::Left || k == AlignKeyword::Right)) return false;
    if (allow_legacy && flags == 0 && (k == AlignKeyword::Left || k == AlignKeyword::Right || k == AlignKeyword::Center) &&
        in.ident("legacy")) {
        out = Alignment::of(k, Alignment::LEGACY);
        return true;
    }
    out = Alignment::of(k, flags);
    return true;
}
bool content_alignment(Input& in, Alignment& out, bool allow_left_right) {
    if (in.ident("normal")) { out = Alignment::of(AlignKeyword::Normal); return true; }
    if (in.ident("stretch")) { out = Alignment::of(AlignKeyword::Stretch); return true; }
    if (in.ident("space-between")) { out = Alignment::of(AlignKeyword::SpaceBetween); return true; }
    if (in.ident("space-around")) { out = Alignment::of(AlignKeyword::SpaceAround); return true; }
    if (in.ident("space-evenly")) { out = Alignment::of(AlignKeyword::SpaceEvenly); return true; }
    if (in.ident("baseline")) { out = Alignment::of(AlignKeyword::Baseline); return true; }
    if (in.ident("first")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::Baseline);
        return true;
    }
    if (in.ident("last")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::LastBaseline);
        return true;
    }
    std::uint8_t flags = 0;
    if (in.ident("safe")) flags = Alignment::SAFE;
    else if (in.ident("unsafe")) flags = Alignment::UNSAFE;
    AlignKeyword k;
    if (!keyword(in, POSITION_KW, k)) return false;
    if (k == AlignKeyword::SelfStart || k == AlignKeyword::SelfEnd || k == AlignKeyword::AnchorCenter) return false;
    if (!allow_left_right && (k == AlignKeyword::Left || k == AlignKeyword::Right)) return false;
    out = Alignment::of(k, flags);
    return true;
}
bool c_align_items(Input& in, Context& ctx) { return item_alignment(in, S(ctx).align_items, false, false, false); }
bool c_align_self(Input& in, Context& ctx) { return item_alignment(in, S(ctx).align_self, true, false, false); }
bool c_justify_items(Input& in, Context& ctx) { return item_alignment(in, S(ctx).justify_items, false, true, true); }
bool c_justify_self(Input& in, Context& ctx) { return item_alignment(in, S(ctx).justify_self, true, true, false); }
bool c_align_content(Input& in, Context& ctx) { return content_alignment(in, S(ctx).align_content, false); }
bool c_justify_content(Input& in, Context& ctx) { return content_alignment(in, S(ctx).justify_content, true); }
bool gap(Input& in, Context& ctx, bool& normal, LengthPercentage& v) {
    if (in.ident("normal")) { normal = true; v = {}; return true; }
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return false;
    normal = false;
    v = *lp;
    return true;
}
bool c_row_gap(Input& in, Context& ctx) { return gap(in, ctx, S(ctx).row_gap_normal, S(ctx).row_gap); }
bool c_column_gap(Input& in, Context& ctx) { return gap(in, ctx, S(ctx).column_gap_normal, S(ctx).column_gap); }

// ---- grid -------------------------------------------------------------------------------------

bool line_names(Input& in, LineNames& out) {
    const ComponentValue* v = in.peek();
    if (!v || !v->is_block(TokenType::OpenSquare)) return false;
    ++in.i;
    Input b{v->children};
    while (!b.at_end()) {
        const ComponentValue* n = b.next();
        if (!n->is(TokenType::Ident) || n->is_ident("span") || n->is_ident("auto")) return false;
        out.push_back(Atom(n->token.text));
    }
    return true;
}

std::optional<TrackBreadth> breadth(Input& in, Context& ctx, bool allow_fr) {
    TrackBreadth b;
    if (in.ident("auto")) { b.kind = TrackBreadth::Kind::Auto; return b; }
    if (in.ident("min-content")) { b.kind = TrackBreadth::Kind::MinContent; return b; }
    if (in.ident("max-content")) { b.kind = TrackBreadth::Kind::MaxContent; return b; }
    const ComponentValue* v = in.peek();
    if (allow_fr && v && v->is(TokenType::Dimension) && eq_ignore_ascii_case(v->token.text, "fr")) {
        if (v->token.number < 0) return std::nullopt;
        ++in.i;
        b.kind = TrackBreadth::Kind::Fr;
        b.fr = float(v->token.number);
        return b;
    }
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return std::nullopt;
    b.kind = TrackBreadth::Kind::LengthPercentage;
    b.lp = *lp;
    return b;
}

std::optional<TrackSize> track_size(Input& in, Context& ctx) {
    TrackSize t;
    const ComponentValue* v = in.peek();
    if (!v) return std::nullopt;
    if (v->is_function("minmax")) {
        auto args = split_commas(v->children);
        if (args.size() != 2) return std::nullopt;
        Input a{args[0]}, b{args[1]};
        auto mn = breadth(a, ctx, true);
        auto mx = breadth(b, ctx, true);
        if (!mn || !mx || !a.at_end() || !b.at_end()) return std::nullopt;
        if (mn->kind == TrackBreadth::Kind::Fr) return std::nullopt;  // a flexible minimum is invalid
        ++in.i;
        t.kind = TrackSize::Kind::Minmax;
        t.min = *mn;
        t.max = *mx;
        return t;
    }
    if (v->is_function("fit-content")) {
        Input a{v->children};
        auto lp = length_percentage(a, ctx, false);
        if (!lp || !a.at_end()) return std::nullopt;
        ++in.i;
        t.kind = TrackSize::Kind::FitContent;
        t.fit_content = *lp;
        return t;
    }
    auto b = breadth(in, ctx, true);
    if (!b) return std::nullopt;
    t.min = *b;
    t.max = *b;
    return t;
}

bool track_list(Input& in, Context& ctx, GridTemplate& out) {
    out.kind = GridTemplate::Kind::TrackList;
    LineNames names;
    line_names(in, names);
    out.line_names.push_back(std::move(names));
    while (!in.at_end()) {
        const ComponentValue* v = in.peek();
        TrackListEntry e;
        if (v->is_function("repeat")) {
            auto args = split_commas(v->children);
            if (args.size() != 2) return false;
            Input c{args[0]};
            if (c.ident("auto-fill")) e.repeat.count = TrackRepeat::Count::AutoFill;
            else if (c.ident("auto-fit")) e.repeat.count = TrackRepeat::Count::AutoFit;
            else {
                auto n = integer(c);
                if (!n || *n < 1) return false;
                e.repeat.number = std::uint32_t(std::min(*n, 10000));
            }
            if (!c.at_end()) return false;
            Input r{args[1]};
            LineNames rn;
            line_names(r, rn);
            e.repeat.line_names.push_back(std::move(rn));
            while (!r.at_end()) {
                auto t = track_size(r, ctx);
                if (!t) return false;
                e.repeat.tracks.push_back(*t);
                LineNames after;
                line_names(r, after);
                e.repeat.line_names.push_back(std::move(after));
            }
            if (e.repeat.tracks.empty()) return false;
            e.is_repeat = true;
            ++in.i;
        } else {
            auto t = track_size(in, ctx);
            if (!t) return false;
            e.size = *t;
        }
        out.entries.push_back(std::move(e));
        LineNames after;
        line_names(in, after);
        out.line_names.push_back(std::move(after));
    }
    return !out.entries.empty();
}

bool grid_template(Input& in, Context& ctx, GridTemplate& out) {
    GridTemplate t;
    if (in.ident("none")) { out = t; return true; }
    if (in.ident("subgrid")) {
        t.kind = GridTemplate::Kind::Subgrid;
        while (!in.at_end()) {
            LineNames n;
            if (!line_names(in, n)) return false;
            t.line_names.push_back(std::move(n));
        }
        out = t;
        return true;
    }
    if (in.ident("masonry")) { t.kind = GridTemplate::Kind::Masonry; out = t; return true; }
    if (!track_list(in, ctx, t)) return false;
    out = std::move(t);
    return true;
}
bool c_gtr(Input& in, Context& ctx) { return grid_template(in, ctx, S(ctx).grid_template_rows); }
bool c_gtc(Input& in, Context& ctx) { return grid_template(in, ctx, S(ctx).grid_template_columns); }

bool areas_from_strings(const std::vector<std::string>& rows, GridTemplateAreas& out) {
    out = {};
    out.is_none = false;
    std::vector<std::vector<std::string>> cells;
    for (const auto& r : rows) {
        std::vector<std::string> row;
        std::size_t i = 0;
        while (i < r.size()) {
            char c = r[i];
            if (c == ' ' || c == '\t' || c == '\n') { ++i; continue; }
            if (c == '.') {
                while (i < r.size() && r[i] == '.') ++i;
                row.push_back("");
                continue;
            }
            std::size_t j = i;
            while (j < r.size() && r[j] != ' ' && r[j] != '\t' && r[j] != '\n' && r[j] != '.') ++j;
            row.push_back(r.substr(i, j - i));
            i = j;
        }
        if (row.empty()) return false;
        if (!cells.empty() && row.size() != cells[0].size()) return false;
        cells.push_back(std::move(row));
    }
    if (cells.empty()) return false;
    out.rows = std::uint32_t(cells.size());
    out.columns = std::uint32_t(cells[0].size());
    std::vector<std::string> seen;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            const std::string& n = cells[r][c];
            if (n.empty() || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
            seen.push_back(n);
            std::size_t c2 = c;
            while (c2 + 1 < cells[r].size() && cells[r][c2 + 1] == n) ++c2;
            std::size_t r2 = r;
            while (r2 + 1 < cells.size() && cells[r2 + 1][c] == n) ++r2;
            for (std::size_t y = 0; y < cells.size(); ++y)
                for (std::size_t x = 0; x < cells[y].size(); ++x) {
                    bool inside = y >= r && y <= r2 && x >= c && x <= c2;
                    if ((cells[y][x] == n) != inside) return false;  // not a rectangle
                }
            out.areas.push_back(NamedArea{Atom(n), std::uint32_t(r + 1), std::uint32_t(r2 + 2),
                                          std::uint32_t(c + 1), std::uint32_t(c2 + 2)});
        }
    }
    return true;
}
bool c_gta(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).grid_template_areas = {}; return true; }
    std::vector<std::string> rows;
    while (!in.at_end()) {
        const ComponentValue* v = in.next();
        if (!v->is(TokenType::String)) return false;
        rows.push_back(v->token.text);
    }
    return areas_from_strings(rows, S(ctx).grid_template_areas);
}
bool auto_tracks(Input& in, Context& ctx, std::vector<TrackSize>& out) {
    std::vector<TrackSize> list;
    while (!in.at_end()) {
        auto t = track_size(in, ctx);
        if (!t) return false;
        list.push_back(*t);
    }
    if (list.empty()) return false;
    out = std::move(list);
    return true;
}
bool c_gar(Input& in, Context& ctx) { return auto_tracks(in, ctx, S(ctx).grid_auto_rows); }
bool c_gac(Input& in, Context& ctx) { return auto_tracks(in, ctx, S(ctx).grid_auto_columns); }
bool c_gaf(Input& in, Context& ctx) {
    GridAutoFlow f;
    bool dir = false, dense = false;
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        if (!dir && in.ident("row")) { dir = true; f.column = false; }
        else if (!dir && in.ident("column")) { dir = true; f.column = true; }
        else if (!dense && in.ident("dense")) { dense = true; f.dense = true; }
        else return false;
    }
    if (!dir && !dense) return false;
    S(ctx).grid_auto_flow = f;
    return true;
}
bool grid_line(Input& in, GridLine& out) {
    GridLine g;
    if (in.ident("auto")) { out = g; return true; }
    bool have_int = false;
    for (int k = 0; k < 3 && !in.at_end(); ++k) {
        if (!g.span && in.ident("span")) { g.span = true; continue; }
        const ComponentValue* v = in.peek();
        if (!have_int && v->is(TokenType::Number) && v->token.is_integer) {
            ++in.i;
            have_int = true;
            g.line = std::int32_t(std::clamp(v->token.number, -10000.0, 10000.0));
            if (g.line == 0) return false;
            continue;
        }
        if (g.name.empty() && v->is(TokenType::Ident) && !v->is_ident("span") && !v->is_ident("auto")) {
            ++in.i;
            g.name = Atom(v->token.text);
            continue;
        }
        return false;
    }
    if (g.span && have_int && g.line < 0) return false;
    if (g.span && !have_int && g.name.empty()) return false;
    if (!g.span && !have_int && g.name.empty()) return false;
    if (g.span && !have_int) g.line = 0;
    out = g;
    return true;
}
bool c_grs(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_row_start); }
bool c_gre(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_row_end); }
bool c_gcs(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_column_start); }
bool c_gce(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_column_end); }

// ---- font and text -----------------------------------------------------------------------------

bool c_font_family(Input& in, Context& ctx) {
    std::vector<FontFamily> list;
    auto items = split_commas(in.v);
    for (const auto& item : items) {
        if (item.empty()) return false;
        if (item.size() == 1 && item[0].is(TokenType::String)) {
            list.push_back({Atom(item[0].token.text), GenericFamily::None});
            continue;
        }
        std::string name;
        for (const auto& v : item) {
            if (v.is(TokenType::Whitespace)) continue;
            if (!v.is(TokenType::Ident)) return false;
            if (!name.empty()) name += ' ';
            name += v.token.text;
        }
        static const Kw<GenericFamily> generics[] = {
            {"serif", GenericFamily::Serif}, {"sans-serif", GenericFamily::SansSerif},
            {"monospace", GenericFamily::Monospace}, {"cursive", GenericFamily::Cursive},
            {"fantasy", GenericFamily::Fantasy}, {"system-ui", GenericFamily::SystemUi},
            {"-apple-system", GenericFamily::SystemUi},
        };
        bool generic = false;
        if (item.size() == 1) {
            for (const auto& g : generics) {
                if (eq_ignore_ascii_case(name, g.name)) {
                    list.push_back({{}, g.value});
                    generic = true;
                    break;
                }
            }
            if (!generic && (eq_ignore_ascii_case(name, "inherit") || eq_ignore_ascii_case(name, "initial") ||
                             eq_ignore_ascii_case(name, "default") || eq_ignore_ascii_case(name, "unset")))
                return false;
        }
        if (!generic) list.push_back({Atom(name), GenericFamily::None});
    }
    S(ctx).font_family = std::move(list);
    in.i = in.v.size();
    return true;
}

float generic_base_size(const Context& ctx) {
    GenericFamily g = GenericFamily::None;
    if (ctx.style && ctx.style->font_family.size() == 1) g = ctx.style->font_family[0].generic;
    if (ctx.device && ctx.device->font_metrics && g != GenericFamily::None)
        return ctx.device->font_metrics->base_size_for_generic(g);
    return g == GenericFamily::Monospace ? 13.0f : 16.0f;
}

bool c_font_size(Input& in, Context& ctx) {
    static const Kw<float> kw[] = {{"xx-small", 3.f / 5}, {"x-small", 3.f / 4}, {"small", 8.f / 9},
                                   {"medium", 1.f}, {"large", 6.f / 5}, {"x-large", 3.f / 2},
                                   {"xx-large", 2.f}, {"xxx-large", 3.f}};
    float parent = ctx.parent ? ctx.parent->font_size : 16.0f;
    float scale;
    if (keyword(in, kw, scale)) { S(ctx).font_size = generic_base_size(ctx) * scale; return true; }
    if (in.ident("larger")) { S(ctx).font_size = parent * 1.2f; return true; }
    if (in.ident("smaller")) { S(ctx).font_size = parent / 1.2f; return true; }
    // em and percentages are relative to the parent's size
    Context c = ctx;
    ComputedValues tmp = *ctx.style;
    tmp.font_size = parent;
    c.style = &tmp;
    auto lp = length_percentage(in, c, false);
    if (!lp) return false;
    S(ctx).font_size = std::max(0.0f, lp->resolve(parent));
    return true;
}
bool c_font_weight(Input& in, Context& ctx) {
    float parent = ctx.parent ? ctx.parent->font_weight.value() : 400.0f;
    if (in.ident("normal")) { S(ctx).font_weight = FontWeight::of(400); return true; }
    if (in.ident("bold")) { S(ctx).font_weight = FontWeight::of(700); return true; }
    if (in.ident("bolder")) {
        S(ctx).font_weight = FontWeight::of(parent < 350 ? 400 : parent < 550 ? 700 : std::max(parent, 900.0f));
        return true;
    }
    if (in.ident("lighter")) {
        S(ctx).font_weight = FontWeight::of(parent < 100 ? parent : parent < 550 ? 100 : parent < 750 ? 400 : 700);
        return true;
    }
    auto v = number(in, false);
    if (!v || *v < 1 || *v > 1000) return false;
    S(ctx).font_weight = FontWeight::of(*v);
    return true;
}
bool c_font_style(Input& in, Context& ctx) {
    if (in.ident("normal")) { S(ctx).font_style = FontStyle{}; return true; }
    if (in.ident("italic")) { S(ctx).font_style = FontStyle{FontStyle::ITALIC}; return true; }
    if (in.ident("oblique")) {
        float deg = 14;
        if (!in.at_end()) {
            auto a = angle_deg(in, false);
            if (!a || *a < -90 || *a > 90) return false;
            deg = *a;
        }
        S(ctx).font_style = FontStyle::oblique(deg);
        return true;
    }
    return false;
}
bool c_font_stretch(Input& in, Context& ctx) {
    static const Kw<float> kw[] = {{"ultra-condensed", 50}, {"extra-condensed", 62.5f}, {"condensed", 75},
                                   {"semi-condensed", 87.5f}, {"normal", 100}, {"semi-expanded", 112.5f},
                                   {"expanded", 125}, {"extra-expanded", 150}, {"ultra-expanded", 200}};
    float p;
    if (keyword(in, kw, p)) { S(ctx).font_stretch = FontStretch::of(p); return true; }
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Percentage) || v->token.number < 0) return false;
    ++in.i;
    S(ctx).font_stretch = FontStretch::of(float(std::min(v->token.number, 1000.0)));
    return true;
}
bool c_font_variation_settings(Input& in, Context& ctx) {
    if (in.ident("normal")) { S(ctx).font_variation_settings.clear(); return true; }
    std::vector<FontVariation> list;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        const ComponentValue* t = it.next();
        if (!t || !t->is(TokenType::String) || t->token.text.size() != 4) return false;
        auto n = number(it);
        if (!n || !it.at_end()) return false;
        std::uint32_t tag = 0;
        for (char c : t->token.text) tag = (tag << 8) | std::uint8_t(c);
        list.push_back({tag, *n});
    }
    S(ctx).font_variation_settings = std::move(list);
    in.i = in.v.size();
    return true;
}
bool c_line_height(Input& in, Context& ctx) {
    if (in.ident("normal")) { S(ctx).line_height = {}; return true; }
    std::size_t save = in.i;
    if (auto n = number(in, false)) { S(ctx).line_height = {LineHeight::Kind::Number, *n}; return true; }
    in.i = save;
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return false;
    S(ctx).line_height = {LineHeight::Kind::Length, lp->resolve(S(ctx).font_size)};
    return true;
}
bool spacing(Input& in, Context& ctx, LengthPercentage& out) {
    if (in.ident("normal")) { out = {}; return true; }
    auto lp = length_percentage(in, ctx);
    if (!lp) return false;
    out = *lp;
    return true;
}
bool c_letter_spacing(Input& in, Context& ctx) { return spacing(in, ctx, S(ctx).letter_spacing); }
bool c_word_spacing(Input& in, Context& ctx) { return spacing(in, ctx, S(ctx).word_spacing); }
bool c_text_align(Input& in, Context& ctx) {
    static const Kw<TextAlign> t[] = {
        {"start", TextAlign::Start}, {"end", TextAlign::End}, {"left", TextAlign::Left},
        {"right", TextAlign::Right}, {"center", TextAlign::Center}, {"justify", TextAlign::Justify},
        {"match-parent", TextAlign::Start}, {"-webkit-left", TextAlign::LegacyLeft},
        {"-webkit-right", TextAlign::LegacyRight}, {"-webkit-center", TextAlign::LegacyCenter},
        {"-webkit-match-parent", TextAlign::Start},
    };
    return keyword(in, t, S(ctx).text_align);
}
bool c_text_indent(Input& in, Context& ctx) {
    return assign(length_percentage(in, ctx), S(ctx).text_indent);
}
bool c_text_transform(Input& in, Context& ctx) {
    static const Kw<TextTransform> t[] = {{"none", TextTransform::None}, {"capitalize", TextTransform::Capitalize},
                                          {"uppercase", TextTransform::Uppercase},
                                          {"lowercase", TextTransform::Lowercase}};
    return keyword(in, t, S(ctx).text_transform);
}
bool c_white_space(Input& in, Context& ctx) {
    static const Kw<WhiteSpace> t[] = {{"normal", WhiteSpace::Normal}, {"pre", WhiteSpace::Pre},
                                       {"nowrap", WhiteSpace::Nowrap}, {"pre-wrap", WhiteSpace::PreWrap},
                                       {"break-spaces", WhiteSpace::BreakSpaces}, {"pre-line", WhiteSpace::PreLine}};
    return keyword(in, t, S(ctx).white_space);
}
bool c_word_break(Input& in, Context& ctx) {
    static const Kw<WordBreak> t[] = {{"normal", WordBreak::Normal}, {"break-all", WordBreak::BreakAll},
                                      {"keep-all", WordBreak::KeepAll}, {"break-word", WordBreak::BreakWord}};
    return keyword(in, t, S(ctx).word_break);
}
bool c_overflow_wrap(Input& in, Context& ctx) {
    static const Kw<OverflowWrap> t[] = {{"normal", OverflowWrap::Normal}, {"break-word", OverflowWrap::BreakWord},
                                         {"anywhere", OverflowWrap::Anywhere}};
    return keyword(in, t, S(ctx).overflow_wrap);
}
bool c_text_overflow(Input& in, Context& ctx) {
    static const Kw<TextOverflow> t[] = {{"clip", TextOverflow::Clip}, {"ellipsis", TextOverflow::Ellipsis}};
    return keyword(in, t, S(ctx).text_overflow);
}
bool c_vertical_align(Input& in, Context& ctx) {
    using K = VerticalAlign::Kind;
    static const Kw<K> t[] = {{"baseline", K::Baseline}, {"sub", K::Sub}, {"super", K::Super}, {"top", K::Top},
                              {"text-top", K::TextTop}, {"middle", K::Middle}, {"bottom", K::Bottom},
                              {"text-bottom", K::TextBottom}};
    K k;
    if (keyword(in, t, k)) { S(ctx).vertical_align = {k, {}}; return true; }
    auto lp = length_percentage(in, ctx);
    if (!lp) return false;
    S(ctx).vertical_align = {K::Length, *lp};
    return true;
}
bool c_text_decoration_line(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).text_decoration_line = {}; return true; }
    std::uint8_t bits = 0;
    while (!in.at_end()) {
        std::uint8_t b = 0;
        if (in.ident("underline")) b = TextDecorationLine::UNDERLINE;
        else if (in.ident("overline")) b = TextDecorationLine::OVERLINE;
        else if (in.ident("line-through")) b = TextDecorationLine::LINE_THROUGH;
        else if (in.ident("blink")) b = TextDecorationLine::BLINK;
        else return false;
        if (bits & b) return false;
        bits |= b;
    }
    if (!bits) return false;
    S(ctx).text_decoration_line = {bits};
    return true;
}
bool c_text_decoration_style(Input& in, Context& ctx) {
    if (in.ident("wavy")) { S(ctx).text_decoration_style = LineStyle::Wavy; return true; }
    auto v = line_style(in);
    if (!v || (*v != LineStyle::Solid && *v != LineStyle::Double && *v != LineStyle::Dotted && *v != LineStyle::Dashed))
        return false;
    S(ctx).text_decoration_style = *v;
    return true;
}
bool c_text_decoration_color(Input& in, Context& ctx) {
    return assign(color(in), S(ctx).text_decoration_color);
}
bool c_text_decoration_thickness(Input& in, Context& ctx) {
    using K = TextDecorationThickness::Kind;
    if (in.ident("auto")) { S(ctx).text_decoration_thickness = {K::Auto, {}}; return true; }
    if (in.ident("from-font")) { S(ctx).text_decoration_thickness = {K::FromFont, {}}; return true; }
    auto lp = length_percentage(in, ctx);
    if (!lp) return false;
    S(ctx).text_decoration_thickness = {K::Length, *lp};
    return true;
}

// ---- colour and paint -----------------------------------------------------------------------

bool c_color(Input& in, Context& ctx) {
    bool current = false;
    auto c = parse_color_value(in, current);
    if (!c) return false;
    S(ctx).color = current ? (ctx.parent ? ctx.parent->color : ComputedValues::initial().color) : *c;
    return true;
}
bool c_caret_color(Input& in, Context& ctx) {
    if (in.ident("auto")) { S(ctx).caret_color = Color::current_color(); S(ctx).caret_color_auto = true; return true; }
    auto v = color(in);
    if (!v) return false;
    S(ctx).caret_color = *v;
    S(ctx).caret_color_auto = false;
    return true;
}
bool c_background_color(Input& in, Context& ctx) {
    return assign(color(in), S(ctx).background_color);
}

// background longhands: lists over layers. background-image sets the layer count and
// comes first in the table; the others repeat their list over the layers.
template <class T, class Parse, class Set>
bool layer_list(Input& in, Context& ctx, Parse parse, Set set) {
    std::vector<T> values;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        T v{};
        if (!parse(it, ctx, v) || !it.at_end()) return false;
        values.push_back(std::move(v));
    }
    auto& layers = S(ctx).background;
    for (std::size_t k = 0; k < layers.size(); ++k) set(layers[k], values[k % values.size()]);
    in.i = in.v.size();
    return true;
}
bool c_background_image(Input& in, Context& ctx) {
    std::vector<Image> images;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        Image img;
        if (!it.ident("none")) {
            auto i = image(it, ctx);
            if (!i) return false;
            img = *i;
        }
        if (!it.at_end()) return false;
        images.push_back(std::move(img));
    }
    auto& layers = S(ctx).background;
    layers.resize(images.size());
    for (std::size_t k = 0; k < images.size(); ++k) layers[k].image = images[k];
    in.i = in.v.size();
    return true;
}
// One axis of background-position: a keyword, a length-percentage, or an edge keyword
// followed by an offset (offsets from the far edge become calc(100% - offset)).
bool edge_position(Input& it, Context& c, LengthPercentage& v, const char* near_kw, const char* far_kw) {
    bool far = false;
    if (it.ident("center")) { v = LengthPercentage::percent(0.5f); return true; }
    if (it.ident(near_kw)) far = false;
    else if (it.ident(far_kw)) far = true;
    else {
        auto lp = length_percentage(it, c);
        if (!lp) return false;
        v = *lp;
        return true;
    }
    if (it.at_end()) {
        v = LengthPercentage::percent(far ? 1.0f : 0.0f);
        return true;
    }
    auto off = length_percentage(it, c);
    if (!off) return false;
    if (!far) { v = *off; return true; }
    if (off->kind == LengthPercentage::Kind::Percentage) { v = LengthPercentage::percent(1 - off->value); return true; }
    auto n = std::make_shared<CalcNode>();
    n->op = CalcNode::Op::Sum;
    auto h = std::make_shared<CalcNode>();
    h->op = CalcNode::Op::Percent;
    h->value = 1;
    auto neg = std::make_shared<CalcNode>();
    neg->op = CalcNode::Op::Negate;
    if (off->kind == LengthPercentage::Kind::Calc) {
        neg->children.push_back(off->calc);
    } else {
        auto l = std::make_shared<CalcNode>();
        l->op = CalcNode::Op::Px;
        l->value = off->value;
        neg->children.push_back(l);
    }
    n->children = {h, neg};
    v = LengthPercentage{LengthPercentage::Kind::Calc, 0, n};
    return true;
}
bool c_bg_pos_x(Input& in, Context& ctx) {
    return layer_list<LengthPercentage>(
        in, ctx, [](Input& it, Context& c, LengthPercentage& v) { return edge_position(it, c, v, "left", "right"); },
        [](BackgroundLayer& l, const LengthPercentage& v) { l.position_x = v; });
}
bool c_bg_pos_y(Input& in, Context& ctx) {
    return layer_list<LengthPercentage>(
        in, ctx, [](Input& it, Context& c, LengthPercentage& v) { return edge_position(it, c, v, "top", "bottom"); },
        [](BackgroundLayer& l, const LengthPercentage& v) { l.position_y = v; });
}
bool c_bg_size(Input& in, Context& ctx) {
    return layer_list<BackgroundSize>(
        in, ctx,
        [](Input& it, Context& c, BackgroundSize& v) {
            if (it.ident("cover")) { v.kind = BackgroundSize::Kind::Cover; return true; }
            if (it.ident("contain")) { v.kind = BackgroundSize::Kind::Contain; return true; }
            if (!lpa(it, c, v.width, false)) return false;
            if (it.at_end()) { v.height = LengthPercentageAuto::automatic(); return true; }
            return lpa(it, c, v.height, false);
        },
        [](BackgroundLayer& l, const BackgroundSize& v) { l.size = v; });
}
bool c_bg_repeat(Input& in, Context& ctx) {
    using R = BackgroundRepeatKeyword;
    return layer_list<std::pair<R, R>>(
        in, ctx,
        [](Input& it, Context&, std::pair<R, R>& v) {
            if (it.ident("repeat-x")) { v = {R::Repeat, R::NoRepeat}; return true; }
            if (it.ident("repeat-y")) { v = {R::NoRepeat, R::Repeat}; return true; }
            static const Kw<R> t[] = {{"repeat", R::Repeat}, {"space", R::Space}, {"round", R::Round},
                                      {"no-repeat", R::NoRepeat}};
            if (!keyword(it, t, v.first)) return false;
            v.second = v.first;
            if (!it.at_end() && !keyword(it, t, v.second)) return false;
            return true;
        },
        [](BackgroundLayer& l, const std::pair<R, R>& v) { l.repeat_x = v.first; l.repeat_y = v.second; });
}
const Kw<BoxArea> BOX_KW[] = {{"border-box", BoxArea::BorderBox}, {"padding-box", BoxArea::PaddingBox},
                              {"content-box", BoxArea::ContentBox}, {"text", BoxArea::Text}};
bool c_bg_clip(Input& in, Context& ctx) {
    return layer_list<BoxArea>(
        in, ctx, [](Input& it, Context&, BoxArea& v) { return keyword(it, BOX_KW, v); },
        [](BackgroundLayer& l, const BoxArea& v) { l.clip = v; });
}
bool c_bg_origin(Input& in, Context& ctx) {
    return layer_list<BoxArea>(
        in, ctx, [](Input& it, Context&, BoxArea& v) { return keyword(it, BOX_KW, v) && v != BoxArea::Text; },
        [](BackgroundLayer& l, const BoxArea& v) { l.origin = v; });
}
bool c_bg_attachment(Input& in, Context& ctx) {
    using A = BackgroundAttachment;
    return layer_list<A>(
        in, ctx,
        [](Input& it, Context&, A& v) {
            static const Kw<A> t[] = {{"scroll", A::Scroll}, {"fixed", A::Fixed}, {"local", A::Local}};
            return keyword(it, t, v);
        },
        [](BackgroundLayer& l, const A& v) { l.attachment = v; });
}

bool c_box_shadow(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).box_shadow.clear(); return true; }
    std::vector<BoxShadow> list;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        BoxShadow s;
        bool have_color = false, have_len = false, have_inset = false;
        while (!it.at_end()) {
            if (!have_inset && it.ident("inset")) { have_inset = s.inset = true; continue; }
            if (!have_len) {
                std::size_t save = it.i;
                if (auto x = length_only(it, ctx)) {
                    auto y = length_only(it, ctx);
                    if (!y) return false;
                    s.offset_x = *x;
                    s.offset_y = *y;
                    if (auto b = length_only(it, ctx, false)) {
                        s.blur = *b;
                        if (auto sp = length_only(it, ctx)) s.spread = *sp;
                    }
                    have_len = true;
                    continue;
                }
                it.i = save;
            }
            if (!have_color) {
                if (auto c = color(it)) { s.color = *c; have_color = true; continue; }
            }
            return false;
        }
        if (!have_len) return false;
        list.push_back(s);
    }
    S(ctx).box_shadow = std::move(list);
    in.i = in.v.size();
    return true;
}

bool transform_fn(const ComponentValue& f, Context& ctx, TransformOp& op) {
    std::string n = f.token.text;
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    auto args = split_commas(f.children);
    auto nums = [&](std::size_t count, float* out) {
        if (args.size() != count) return false;
        for (std::size_t k = 0; k < count; ++k) {
            Input a{args[k]};
            auto v = number(a);
            if (!v || !a.at_end()) return false;
            out[k] = *v;
        }
        return true;
    };
    auto lp_arg = [&](std::size_t k, LengthPercentage& out) {
        Input a{args[k]};
        auto v = length_percentage(a, ctx);
        if (!v || !a.at_end()) return false;
        out = *v;
        return true;
    };
    auto len_arg = [&](std::size_t k, float& out) {
        Input a{args[k]};
        auto v = length_only(a, ctx);
        if (!v || !a.at_end()) return false;
        out = *v;
        return true;
    };
    auto angle_arg = [&](std::size_t k, float& out) {
        Input a{args[k]};
        auto v = angle_deg(a);
        if (!v || !a.at_end()) return false;
        out = float(*v * PI / 180.0);
        return true;
    };
    auto scale_arg = [&](std::size_t k, float& out) {
        Input a{args[k]};
        auto v = percentage_or_number(a);
        if (!v || !a.at_end()) return false;
        out = *v;
        return true;
    };
    using K = TransformOp::Kind;
    if (n == "matrix") { op.kind = K::Matrix; return nums(6, op.m.data()); }
    if (n == "matrix3d") { op.kind = K::Matrix3d; return nums(16, op.m.data()); }
    if (n == "translate") {
        op.kind = K::Translate;
        if (args.empty() || args.size() > 2 || !lp_arg(0, op.tx)) return false;
        op.ty = {};
        return args.size() == 1 || lp_arg(1, op.ty);
    }
    if (n == "translatex") { op.kind = K::Translate; return args.size() == 1 && lp_arg(0, op.tx); }
    if (n == "translatey") { op.kind = K::Translate; return args.size() == 1 && lp_arg(0, op.ty); }
    if (n == "translatez") { op.kind = K::Translate3d; return args.size() == 1 && len_arg(0, op.tz); }
    if (n == "translate3d") {
        op.kind = K::Translate3d;
        return args.size() == 3 && lp_arg(0, op.tx) && lp_arg(1, op.ty) && len_arg(2, op.tz);
    }
    if (n == "scale") {
        op.kind = K::Scale;
        if (args.empty() || args.size() > 2 || !scale_arg(0, op.sx)) return false;
        op.sy = op.sx;
        return args.size() == 1 || scale_arg(1, op.sy);
    }
    if (n == "scalex") { op.kind = K::Scale; return args.size() == 1 && scale_arg(0, op.sx); }
    if (n == "scaley") { op.kind = K::Scale; return args.size() == 1 && scale_arg(0, op.sy); }
    if (n == "scalez") { op.kind = K::Scale3d; return args.size() == 1 && scale_arg(0, op.sz); }
    if (n == "scale3d") {
        op.kind = K::Scale3d;
        return args.size() == 3 && scale_arg(0, op.sx) && scale_arg(1, op.sy) && scale_arg(2, op.sz);
    }
    if (n == "rotate" || n == "rotatez") { op.kind = K::Rotate; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "rotatex") { op.kind = K::Rotate3d; op.ax = 1; op.ay = 0; op.az = 0; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "rotatey") { op.kind = K::Rotate3d; op.ax = 0; op.ay = 1; op.az = 0; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "rotate3d") {
        op.kind = K::Rotate3d;
        if (args.size() != 4) return false;
        float axis[3];
        for (int k = 0; k < 3; ++k) {
            Input a{args[std::size_t(k)]};
            auto v = number(a);
            if (!v || !a.at_end()) return false;
            axis[k] = *v;
        }
        op.ax = axis[0]; op.ay = axis[1]; op.az = axis[2];
        return angle_arg(3, op.angle_x);
    }
    if (n == "skew") {
        op.kind = K::Skew;
        if (args.empty() || args.size() > 2 || !angle_arg(0, op.angle_x)) return false;
        return args.size() == 1 || angle_arg(1, op.angle_y);
    }
    if (n == "skewx") { op.kind = K::Skew; return args.size() == 1 && angle_arg(0, op.angle_x); }
    if (n == "skewy") { op.kind = K::Skew; return args.size() == 1 && angle_arg(0, op.angle_y); }
    if (n == "perspective") {
        op.kind = K::Perspective;
        if (args.size() != 1) return false;
        Input a{args[0]};
        if (a.ident("none")) { op.tz = 0; return a.at_end(); }
        return len_arg(0, op.tz) && op.tz >= 0;
    }
    return false;
}
bool c_transform(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).transform.clear(); return true; }
    std::vector<TransformOp> ops;
    while (!in.at_end()) {
        const ComponentValue* f = in.next();
        if (f->kind != ComponentValue::Kind::Function) return false;
        TransformOp op;
        if (!transform_fn(*f, ctx, op)) return false;
        ops.push_back(op);
    }
    if (ops.empty()) return false;
    S(ctx).transform = std::move(ops);
    return true;
}
bool origin_pair(Input& in, Context& ctx, LengthPercentage& x, LengthPercentage& y, int& count) {
    // one or two of: left/center/right/top/bottom/<lp>
    std::vector<std::pair<int, LengthPercentage>> parts;  // axis: 0 x, 1 y, 2 either
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        if (in.ident("left")) parts.push_back({0, LengthPercentage::percent(0)});
        else if (in.ident("right")) parts.push_back({0, LengthPercentage::percent(1)});
        else if (in.ident("top")) parts.push_back({1, LengthPercentage::percent(0)});
        else if (in.ident("bottom")) parts.push_back({1, LengthPercentage::percent(1)});
        else if (in.ident("center")) parts.push_back({2, LengthPercentage::percent(0.5f)});
        else if (auto lp = length_percentage(in, ctx)) parts.push_back({3, *lp});
        else break;
    }
    count = int(parts.size());
    if (parts.empty()) return false;
    x = LengthPercentage::percent(0.5f);
    y = LengthPercentage::percent(0.5f);
    if (parts.size() == 1) {
        if (parts[0].first == 1) y = parts[0].second;
        else x = parts[0].second;
        return true;
    }
    auto a = parts[0], b = parts[1];
    if (a.first == 1 || b.first == 0) {
        if (a.first == 3 || b.first == 3) return false;
        std::swap(a, b);
    }
    if (a.first == 1 || b.first == 0) return false;
    x = a.second;
    y = b.second;
    return true;
}
bool c_transform_origin(Input& in, Context& ctx) {
    LengthPercentage x, y;
    int count = 0;
    if (!origin_pair(in, ctx, x, y, count)) return false;
    float z = 0;
    if (count == 2 && !in.at_end()) {
        auto l = length_only(in, ctx);
        if (!l) return false;
        z = *l;
    }
    S(ctx).transform_origin_x = x;
    S(ctx).transform_origin_y = y;
    S(ctx).transform_origin_z = z;
    return true;
}
bool c_translate(Input& in, Context& ctx) {
    auto& s = S(ctx);
    if (in.ident("none")) { s.translate_none = true; s.translate_x = s.translate_y = {}; s.translate_z = 0; return true; }
    auto x = length_percentage(in, ctx);
    if (!x) return false;
    LengthPercentage y;
    float z = 0;
    if (!in.at_end()) {
        auto yv = length_percentage(in, ctx);
        if (!yv) return false;
        y = *yv;
        if (!in.at_end()) {
            auto zv = length_only(in, ctx);
            if (!zv) return false;
            z = *zv;
        }
    }
    s.translate_none = false;
    s.translate_x = *x;
    s.translate_y = y;
    s.translate_z = z;
    return true;
}
bool c_rotate(Input& in, Context& ctx) {
    auto& s = S(ctx);
    if (in.ident("none")) { s.rotate_none = true; s.rotate_angle_deg = 0; return true; }
    float ax = 0, ay = 0, az = 1;
    bool axis = false;
    std::optional<float> angle;
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        if (!angle) {
            std::size_t save = in.i;
            if (auto a = angle_deg(in, true)) { angle = a; continue; }
            in.i = save;
        }
        if (axis) return false;
        if (in.ident("x")) { ax = 1; ay = 0; az = 0; axis = true; continue; }
        if (in.ident("y")) { ax = 0; ay = 1; az = 0; axis = true; continue; }
        if (in.ident("z")) { ax = 0; ay = 0; az = 1; axis = true; continue; }
        auto x = number(in);
        auto y = number(in);
        auto z = number(in);
        if (!x || !y || !z) return false;
        ax = *x;
        ay = *y;
        az = *z;
        axis = true;
    }
    if (!angle) return false;
    s.rotate_none = false;
    s.rotate_x = ax;
    s.rotate_y = ay;
    s.rotate_z = az;
    s.rotate_angle_deg = *angle;
    return true;
}
bool c_scale(Input& in, Context& ctx) {
    auto& s = S(ctx);
    if (in.ident("none")) { s.scale_none = true; s.scale_x = s.scale_y = s.scale_z = 1; return true; }
    auto x = percentage_or_number(in);
    if (!x) return false;
    float y = *x, z = 1;
    if (!in.at_end()) {
        auto yv = percentage_or_number(in);
        if (!yv) return false;
        y = *yv;
        if (!in.at_end()) {
            auto zv = percentage_or_number(in);
            if (!zv) return false;
            z = *zv;
        }
    }
    s.scale_none = false;
    s.scale_x = *x;
    s.scale_y = y;
    s.scale_z = z;
    return true;
}
bool c_image_rendering(Input& in, Context& ctx) {
    static const Kw<ImageRendering> t[] = {{"auto", ImageRendering::Auto}, {"smooth", ImageRendering::Smooth},
                                           {"high-quality", ImageRendering::HighQuality},
                                           {"crisp-edges", ImageRendering::CrispEdges},
                                           {"pixelated", ImageRendering::Pixelated},
                                           {"-webkit-optimize-contrast", ImageRendering::CrispEdges}};
    return keyword(in, t, S(ctx).image_rendering);
}
bool c_object_fit(Input& in, Context& ctx) {
    static const Kw<ObjectFit> t[] = {{"fill", ObjectFit::Fill}, {"contain", ObjectFit::Contain},
                                      {"cover", ObjectFit::Cover}, {"none", ObjectFit::None},
                                      {"scale-down", ObjectFit::ScaleDown}};
    return keyword(in, t, S(ctx).object_fit);
}
bool c_object_position(Input& in, Context& ctx) {
    return position(in, ctx, S(ctx).object_position_x, S(ctx).object_position_y);
}

// ---- ui, lists, content --------------------------------------------------------------------

bool c_cursor(Input& in, Context& ctx) {
    static const Kw<Cursor> t[] = {
        {"auto", Cursor::Auto}, {"default", Cursor::Default}, {"none", Cursor::None},
        {"context-menu", Cursor::ContextMenu}, {"help", Cursor::Help}, {"pointer", Cursor::Pointer},
        {"progress", Cursor::Progress}, {"wait", Cursor::Wait}, {"cell", Cursor::Cell},
        {"crosshair", Cursor::Crosshair}, {"text", Cursor::Text}, {"vertical-text", Cursor::VerticalText},
        {"alias", Cursor::Alias}, {"copy", Cursor::Copy}, {"move", Cursor::Move}, {"no-drop", Cursor::NoDrop},
        {"not-allowed", Cursor::NotAllowed}, {"grab", Cursor::Grab}, {"grabbing", Cursor::Grabbing},
        {"e-resize", Cursor::EResize}, {"n-resize", Cursor::NResize}, {"ne-resize", Cursor::NeResize},
        {"nw-resize", Cursor::NwResize}, {"s-resize", Cursor::SResize}, {"se-resize", Cursor::SeResize},
        {"sw-resize", Cursor::SwResize}, {"w-resize", Cursor::WResize}, {"ew-resize", Cursor::EwResize},
        {"ns-resize", Cursor::NsResize}, {"nesw-resize", Cursor::NeswResize}, {"nwse-resize", Cursor::NwseResize},
        {"col-resize", Cursor::ColResize}, {"row-resize", Cursor::RowResize}, {"all-scroll", Cursor::AllScroll},
        {"zoom-in", Cursor::ZoomIn}, {"zoom-out", Cursor::ZoomOut},
    };
    auto items = split_commas(in.v);
    for (std::size_t k = 0; k + 1 < items.size(); ++k) {
        Input it{items[k]};
        if (!image(it, ctx)) return false;
        if (!it.at_end()) {
            if (!number(it) || !number(it) || !it.at_end()) return false;
        }
    }
    Input last{items.back()};
    if (!keyword(last, t, S(ctx).cursor) || !last.at_end()) return false;
    in.i = in.v.size();
    return true;
}
bool c_pointer_events(Input& in, Context& ctx) {
    static const Kw<PointerEvents> t[] = {{"auto", PointerEvents::Auto}, {"none", PointerEvents::None},
                                          {"visiblepainted", PointerEvents::Auto}, {"all", PointerEvents::Auto}};
    return keyword(in, t, S(ctx).pointer_events);
}
bool c_list_style_type(Input& in, Context& ctx) {
    const ComponentValue* v = in.next();
    if (!v) return false;
    if (v->is(TokenType::String)) {
        S(ctx).list_style_type = Atom(v->token.text);
        S(ctx).list_style_type_is_string = true;
        return true;
    }
    if (!v->is(TokenType::Ident) || v->is_ident("inherit") || v->is_ident("initial") || v->is_ident("default"))
        return false;
    std::string name = v->token.text;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    S(ctx).list_style_type = Atom(name);
    S(ctx).list_style_type_is_string = false;
    return true;
}
bool c_list_style_position(Input& in, Context& ctx) {
    static const Kw<ListStylePosition> t[] = {{"outside", ListStylePosition::Outside}, {"inside", ListStylePosition::Inside}};
    return keyword(in, t, S(ctx).list_style_position);
}
bool c_list_style_image(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).list_style_image = {}; return true; }
    return assign(image(in, ctx), S(ctx).list_style_image);
}
bool c_content(Input& in, Context& ctx) {
    Content c;
    if (in.ident("normal")) { S(ctx).content = c; return true; }
    if (in.ident("none")) { c.kind = Content::Kind::None; S(ctx).content = c; return true; }
    c.kind = Content::Kind::Items;
    using K = ContentItem::Kind;
    while (!in.at_end()) {
        const ComponentValue* v = in.next();
        ContentItem item;
        if (v->is_delim('/')) {  // alternative text: read and dropped
            while (!in.at_end()) {
                const ComponentValue* a = in.next();
                if (!a->is(TokenType::String) && !a->is_function("attr")) return false;
            }
            break;
        }
        if (v->is(TokenType::String)) { item.kind = K::String; item.text = v->token.text; }
        else if (v->is_ident("open-quote")) item.kind = K::OpenQuote;
        else if (v->is_ident("close-quote")) item.kind = K::CloseQuote;
        else if (v->is_ident("no-open-quote")) item.kind = K::NoOpenQuote;
        else if (v->is_ident("no-close-quote")) item.kind = K::NoCloseQuote;
        else if (v->is(TokenType::Url) || v->is_function("url")) {
            Input one{in.v};
            one.i = in.i - 1;
            auto img = image(one, ctx);
            if (!img) return false;
            item.kind = K::Url;
            item.text = img->url;
        } else if (v->is_function("counter") || v->is_function("counters") || v->is_function("attr")) {
            auto args = split_commas(v->children);
            if (args.empty() || args[0].size() != 1 || !args[0][0].is(TokenType::Ident)) return false;
            item.text = args[0][0].token.text;
            if (v->is_function("attr")) {
                item.kind = K::Attr;
            } else if (v->is_function("counter")) {
                item.kind = K::Counter;
                if (args.size() > 2) return false;
            } else {
                item.kind = K::Counters;
                if (args.size() < 2 || args.size() > 3 || args[1].size() != 1 || !args[1][0].is(TokenType::String)) return false;
                item.separator = args[1][0].token.text;
            }
        } else {
            return false;
        }
        c.items.push_back(std::move(item));
    }
    if (c.items.empty()) return false;
    S(ctx).content = std::move(c);
    return true;
}

// transition/animation longhands: comma lists, each entry validated and kept as text.
bool timing_function_entry(Input& it) {
    static const char* kw[] = {"ease", "linear", "ease-in", "ease-out", "ease-in-out", "step-start", "step-end"};
    for (const char* k : kw)
        if (it.ident(k)) return true;
    const ComponentValue* v = it.peek();
    if (v && (v->is_function("cubic-bezier") || v->is_function("steps") || v->is_function("linear"))) {
        ++it.i;
        return true;
    }
    return false;
}
template <class F>
bool timing_list(Input& in, TimingList& out, F entry) {
    TimingList list;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        if (item.empty() || !entry(it) || !it.at_end()) return false;
        list.values.push_back(syntax::serialize(item));
    }
    out = std::move(list);
    in.i = in.v.size();
    return true;
}
bool time_entry(Input& it) { return time_seconds(it).has_value(); }
bool nonneg_time_entry(Input& it) { auto t = time_seconds(it); return t && *t >= 0; }
bool ident_entry(Input& it) {
    const ComponentValue* v = it.next();
    return v && (v->is(TokenType::Ident) || v->is(TokenType::String));
}
bool c_tr_property(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_property, ident_entry); }
bool c_tr_duration(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_duration, nonneg_time_entry); }
bool c_tr_timing(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_timing_function, timing_function_entry); }
bool c_tr_delay(Input& in, Context& ctx) { return timing_list(in, S(ctx).transition_delay, time_entry); }
bool c_an_name(Input& in, Context& ctx) { return timing_list(in, S(ctx).animation_name, ident_entry); }
bool c_an_duration(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_duration, [](Input& it) { return it.ident("auto") || nonneg_time_entry(it); });
}
bool c_an_timing(Input& in, Context& ctx) { return timing_list(in, S(ctx).animation_timing_function, timing_function_entry); }
bool c_an_delay(Input& in, Context& ctx) { return timing_list(in, S(ctx).animation_delay, time_entry); }
bool c_an_iter(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_iteration_count, [](Input& it) {
        if (it.ident("infinite")) return true;
        auto n = number(it, false);
        return n.has_value();
    });
}
bool c_an_direction(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_direction, [](Input& it) {
        return it.ident("normal") || it.ident("reverse") || it.ident("alternate") || it.ident("alternate-reverse");
    });
}
bool c_an_fill(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_fill_mode, [](Input& it) {
        return it.ident("none") || it.ident("forwards") || it.ident("backwards") || it.ident("both");
    });
}
bool c_an_play(Input& in, Context& ctx) {
    return timing_list(in, S(ctx).animation_play_state, [](Input& it) { return it.ident("running") || it.ident("paused"); });
}

#define COPY(...) [](ComputedValues& d, const ComputedValues& s) { __VA_ARGS__; }
#define F(f) COPY(d.f = s.f)

}  // namespace

// The table. Order matters twice: background-image comes before the other background
// longhands (it sets the layer count), and ids are indexes into this list.
const std::vector<Longhand>& longhands() {
    static const std::vector<Longhand> table = {
        // early: font properties other properties depend on
        {"font-family", true, c_font_family, F(font_family), true},
        {"font-size", true, c_font_size, F(font_size), true},
        {"font-weight", true, c_font_weight, F(font_weight), true},
        {"font-style", true, c_font_style, F(font_style), true},
        {"font-stretch", true, c_font_stretch, F(font_stretch), true},
        {"font-variation-settings", true, c_font_variation_settings, F(font_variation_settings), true},
        {"color", true, c_color, F(color), true},
        // box
        {"display", false, c_display, F(display), false},
        {"position", false, c_position, F(position), false},
        {"float", false, c_float, F(float_), false},
        {"clear", false, c_clear, F(clear), false},
        {"box-sizing", false, c_box_sizing, F(box_sizing), false},
        {"overflow-x", false, c_overflow_x, F(overflow_x), false},
        {"overflow-y", false, c_overflow_y, F(overflow_y), false},
        {"visibility", true, c_visibility, F(visibility), false},
        {"direction", true, c_direction, F(direction), false},
        {"z-index", false, c_z_index, COPY(d.z_index = s.z_index; d.z_index_auto = s.z_index_auto), false},
        {"order", false, c_order, F(order), false},
        {"opacity", false, c_opacity, F(opacity), false},
        {"width", false, c_width, F(width), false},
        {"height", false, c_height, F(height), false},
        {"min-width", false, c_min_width, F(min_width), false},
        {"min-height", false, c_min_height, F(min_height), false},
        {"max-width", false, c_max_width, F(max_width), false},
        {"max-height", false, c_max_height, F(max_height), false},
        {"aspect-ratio", false, c_aspect_ratio, F(aspect_ratio), false},
        {"top", false, c_top, F(top), false},
        {"right", false, c_right, F(right), false},
        {"bottom", false, c_bottom, F(bottom), false},
        {"left", false, c_left, F(left), false},
        {"margin-top", false, c_margin_top, F(margin_top), false},
        {"margin-right", false, c_margin_right, F(margin_right), false},
        {"margin-bottom", false, c_margin_bottom, F(margin_bottom), false},
        {"margin-left", false, c_margin_left, F(margin_left), false},
        {"padding-top", false, c_padding_top, F(padding_top), false},
        {"padding-right", false, c_padding_right, F(padding_right), false},
        {"padding-bottom", false, c_padding_bottom, F(padding_bottom), false},
        {"padding-left", false, c_padding_left, F(padding_left), false},
        {"border-top-width", false, c_btw, F(border_top.width), false},
        {"border-right-width", false, c_brw, F(border_right.width), false},
        {"border-bottom-width", false, c_bbw, F(border_bottom.width), false},
        {"border-left-width", false, c_blw, F(border_left.width), false},
        {"border-top-style", false, c_bts, F(border_top.style), false},
        {"border-right-style", false, c_brs, F(border_right.style), false},
        {"border-bottom-style", false, c_bbs, F(border_bottom.style), false},
        {"border-left-style", false, c_bls, F(border_left.style), false},
        {"border-top-color", false, c_btc, F(border_top.color), false},
        {"border-right-color", false, c_brc, F(border_right.color), false},
        {"border-bottom-color", false, c_bbc, F(border_bottom.color), false},
        {"border-left-color", false, c_blc, F(border_left.color), false},
        {"border-top-left-radius", false, c_rtl, F(border_top_left_radius), false},
        {"border-top-right-radius", false, c_rtr, F(border_top_right_radius), false},
        {"border-bottom-right-radius", false, c_rbr, F(border_bottom_right_radius), false},
        {"border-bottom-left-radius", false, c_rbl, F(border_bottom_left_radius), false},
        {"outline-width", false, c_outline_width, F(outline_width), false},
        {"outline-style", false, c_outline_style, F(outline_style), false},
        {"outline-color", false, c_outline_color, F(outline_color), false},
        {"outline-offset", false, c_outline_offset, F(outline_offset), false},
        {"border-collapse", true, c_border_collapse, F(border_collapse), false},
        {"border-spacing", true, c_border_spacing, COPY(d.border_spacing_x = s.border_spacing_x; d.border_spacing_y = s.border_spacing_y), false},
        {"flex-direction", false, c_flex_direction, F(flex_direction), false},
        {"flex-wrap", false, c_flex_wrap, F(flex_wrap), false},
        {"flex-grow", false, c_flex_grow, F(flex_grow), false},
        {"flex-shrink", false, c_flex_shrink, F(flex_shrink), false},
        {"flex-basis", false, c_flex_basis, F(flex_basis), false},
        {"align-items", false, c_align_items, F(align_items), false},
        {"align-self", false, c_align_self, F(align_self), false},
        {"align-content", false, c_align_content, F(align_content), false},
        {"justify-items", false, c_justify_items, F(justify_items), false},
        {"justify-self", false, c_justify_self, F(justify_self), false},
        {"justify-content", false, c_justify_content, F(justify_content), false},
        {"row-gap", false, c_row_gap, COPY(d.row_gap = s.row_gap; d.row_gap_normal = s.row_gap_normal), false},
        {"column-gap", false, c_column_gap, COPY(d.column_gap = s.column_gap; d.column_gap_normal = s.column_gap_normal), false},
        {"grid-template-rows", false, c_gtr, F(grid_template_rows), false},
        {"grid-template-columns", false, c_gtc, F(grid_template_columns), false},
        {"grid-template-areas", false, c_gta, F(grid_template_areas), false},
        {"grid-auto-rows", false, c_gar, F(grid_auto_rows), false},
        {"grid-auto-columns", false, c_gac, F(grid_auto_columns), false},
        {"grid-auto-flow", false, c_gaf, F(grid_auto_flow), false},
        {"grid-row-start", false, c_grs, F(grid_row_start), false},
        {"grid-row-end", false, c_gre, F(grid_row_end), false},
        {"grid-column-start", false, c_gcs, F(grid_column_start), false},
        {"grid-column-end", false, c_gce, F(grid_column_end), false},
        {"line-height", true, c_line_height, F(line_height), false},
        {"letter-spacing", true, c_letter_spacing, F(letter_spacing), false},
        {"word-spacing", true, c_word_spacing, F(word_spacing), false},
        {"text-align", true, c_text_align, F(text_align), false},
        {"text-indent", true, c_text_indent, F(text_indent), false},
        {"text-transform", true, c_text_transform, F(text_transform), false},
        {"white-space", true, c_white_space, F(white_space), false},
        {"word-break", true, c_word_break, F(word_break), false},
        {"overflow-wrap", true, c_overflow_wrap, F(overflow_wrap), false},
        {"text-overflow", false, c_text_overflow, F(text_overflow), false},
        {"vertical-align", false, c_vertical_align, F(vertical_align), false},
        {"text-decoration-line", false, c_text_decoration_line, F(text_decoration_line), false},
        {"text-decoration-style", false, c_text_decoration_style, F(text_decoration_style), false},
        {"text-decoration-color", false, c_text_decoration_color, F(text_decoration_color), false},
        {"text-decoration-thickness", false, c_text_decoration_thickness, F(text_decoration_thickness), false},
        {"caret-color", true, c_caret_color, COPY(d.caret_color = s.caret_color; d.caret_color_auto = s.caret_color_auto), false},
        {"background-color", false, c_background_color, F(background_color), false},
        {"background-image", false, c_background_image, F(background), false},
        {"background-position-x", false, c_bg_pos_x, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].position_x = s.background[k].position_x), false},
        {"background-position-y", false, c_bg_pos_y, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].position_y = s.background[k].position_y), false},
        {"background-size", false, c_bg_size, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].size = s.background[k].size), false},
        {"background-repeat", false, c_bg_repeat, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) { d.background[k].repeat_x = s.background[k].repeat_x; d.background[k].repeat_y = s.background[k].repeat_y; }), false},
        {"background-clip", false, c_bg_clip, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].clip = s.background[k].clip), false},
        {"background-origin", false, c_bg_origin, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].origin = s.background[k].origin), false},
        {"background-attachment", false, c_bg_attachment, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].attachment = s.background[k].attachment), false},
        {"box-shadow", false, c_box_shadow, F(box_shadow), false},
        {"transform", false, c_transform, F(transform), false},
        {"transform-origin", false, c_transform_origin, COPY(d.transform_origin_x = s.transform_origin_x; d.transform_origin_y = s.transform_origin_y; d.transform_origin_z = s.transform_origin_z), false},
        {"translate", false, c_translate, COPY(d.translate_none = s.translate_none; d.translate_x = s.translate_x; d.translate_y = s.translate_y; d.translate_z = s.translate_z), false},
        {"rotate", false, c_rotate, COPY(d.rotate_none = s.rotate_none; d.rotate_x = s.rotate_x; d.rotate_y = s.rotate_y; d.rotate_z = s.rotate_z; d.rotate_angle_deg = s.rotate_angle_deg), false},
        {"scale", false, c_scale, COPY(d.scale_none = s.scale_none; d.scale_x = s.scale_x; d.scale_y = s.scale_y; d.scale_z = s.scale_z), false},
        {"object-fit", false, c_object_fit, F(object_fit), false},
        {"image-rendering", true, c_image_rendering, F(image_rendering), false},
        {"object-position", false, c_object_position, COPY(d.object_position_x = s.object_position_x; d.object_position_y = s.object_position_y), false},
        {"cursor", true, c_cursor, F(cursor), false},
        {"pointer-events", true, c_pointer_events, F(pointer_events), false},
        {"list-style-type", true, c_list_style_type, COPY(d.list_style_type = s.list_style_type; d.list_style_type_is_string = s.list_style_type_is_string), false},
        {"list-style-position", true, c_list_style_position, F(list_style_position), false},
        {"list-style-image", true, c_list_style_image, F(list_style_image), false},
        {"content", false, c_content, F(content), false},
        {"transition-property", false, c_tr_property, F(transition_property), false},
        {"transition-duration", false, c_tr_duration, F(transition_duration), false},
        {"transition-timing-function", false, c_tr_timing, F(transition_timing_function), false},
        {"transition-delay", false, c_tr_delay, F(transition_delay), false},
        {"animation-name", false, c_an_name, F(animation_name), false},
        {"animation-duration", false, c_an_duration, F(animation_duration), false},
        {"animation-timing-function", false, c_an_timing, F(animation_timing_function), false},
        {"animation-delay", false, c_an_delay, F(animation_delay), false},
        {"animation-iteration-count", false, c_an_iter, F(animation_iteration_count), false},
        {"animation-direction", false, c_an_direction, F(animation_direction), false},
        {"animation-fill-mode", false, c_an_fill, F(animation_fill_mode), false},
        {"animation-play-state", false, c_an_play, F(animation_play_state), false},
    };
    return table;
}

namespace {

std::string lower(std::string_view s) {
    std::string o(s);
    for (char& c : o)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return o;
}

const std::unordered_map<std::string, PropertyId>& longhand_index() {
    static const auto* m = [] {
        auto* t = new std::unordered_map<std::string, PropertyId>();
        const auto& l = longhands();
        for (std::size_t k = 0; k < l.size(); ++k) t->emplace(l[k].name, PropertyId(k));
        // aliases
        static const std::pair<const char*, const char*> aliases[] = {
            {"word-wrap", "overflow-wrap"}, {"grid-row-gap", "row-gap"}, {"grid-column-gap", "column-gap"},
            {"-webkit-box-sizing", "box-sizing"}, {"-webkit-transform", "transform"},
            {"-webkit-transform-origin", "transform-origin"}, {"-webkit-box-shadow", "box-shadow"},
            {"-webkit-transition-property", "transition-property"},
            {"-webkit-transition-duration", "transition-duration"},
            {"-webkit-transition-timing-function", "transition-timing-function"},
            {"-webkit-transition-delay", "transition-delay"}, {"-webkit-animation-name", "animation-name"},
            {"-webkit-animation-duration", "animation-duration"}, {"-webkit-flex-direction", "flex-direction"},
            {"-webkit-flex-wrap", "flex-wrap"}, {"-webkit-flex-grow", "flex-grow"},
            {"-webkit-flex-shrink", "flex-shrink"}, {"-webkit-flex-basis", "flex-basis"},
            {"-webkit-align-items", "align-items"}, {"-webkit-align-self", "align-self"},
            {"-webkit-align-content", "align-content"}, {"-webkit-justify-content", "justify-content"},
            {"-webkit-order", "order"}, {"-webkit-background-clip", "background-clip"},
            {"-webkit-background-origin", "background-origin"}, {"-webkit-background-size", "background-size"},
            {"-webkit-border-top-left-radius", "border-top-left-radius"},
            {"-webkit-border-top-right-radius", "border-top-right-radius"},
            {"-webkit-border-bottom-left-radius", "border-bottom-left-radius"},
            {"-webkit-border-bottom-right-radius", "border-bottom-right-radius"},
            {"-webkit-text-decoration-line", "text-decoration-line"},
            {"-webkit-text-decoration-style", "text-decoration-style"},
            {"-webkit-text-decoration-color", "text-decoration-color"},
            {"-webkit-opacity", "opacity"}, {"-webkit-font-feature-settings", ""},
        };
        for (auto& [a, b] : aliases) {
            auto it = t->find(b);
            if (it != t->end()) t->emplace(a, it->second);
        }
        return t;
    }();
    return *m;
}

}  // namespace

PropertyId find_longhand(std::string_view name) {
    auto& idx = longhand_index();
    auto it = idx.find(lower(name));
    return it == idx.end() ? INVALID : it->second;
}

bool contains_var(const ComponentList& value) {
    for (const auto& v : value) {
        if (v.kind == ComponentValue::Kind::Function && (v.is_function("var") || v.is_function("env"))) return true;
        if (v.kind != ComponentValue::Kind::Token && contains_var(v.children)) return true;
    }
    return false;
}

bool compute(PropertyId id, const ComponentList& value, Context& ctx) {
    const auto& l = longhands();
    if (id >= l.size()) return false;
    Input in{value};
    if (in.at_end()) return false;
    if (!l[id].compute(in, ctx)) return false;
    return in.at_end();
}

bool validate(PropertyId id, const ComponentList& value) {
    static const Device device{};
    // Validity depends on the syntax only, so one scratch style per thread serves every call.
    thread_local ComputedValues scratch = ComputedValues::initial();
    Context ctx;
    ctx.style = &scratch;
    ctx.device = &device;
    return compute(id, value, ctx);
}

std::optional<float> parse_length_px(const ComponentValue& v, const Context& ctx) { return length_px(v, ctx); }

}  // namespace frelm::props
