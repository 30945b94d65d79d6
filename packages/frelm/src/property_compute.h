// Internal: the helpers and longhand computers that the property table names,
// defined across the compute_*.cpp files by group of properties.
#pragma once

#include "properties.h"

#include "value_parse.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace frelm::props::detail {

// Kept as a double, so float arithmetic that involves it is promoted and only narrowed when the
// result is stored.
inline constexpr double PI = 3.14159265358979323846;


// One row of a keyword table. Several names may carry the same value, as "auto" and "overlay" do
// in OVERFLOW_KW, so a row maps text to value and cannot be used to turn a value back into its
// text.
template <class E>
struct Kw {
    const char* name;
    E value;
};

// Looks the next non-blank component up in the table, ignoring ASCII case, and takes the first row
// that fits. N is deduced from the array, so a table needs no end marker. On false, out is
// unchanged and the component is not consumed, though leading whitespace is; a caller can
// therefore go on to try another kind of value at the same place.
template <class E, std::size_t N>
bool keyword(Input& in, const Kw<E> (&table)[N], E& out) {
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Ident)) return false;
    for (const auto& k : table) {
        if (eq_ignore_ascii_case(v->token.text, k.name)) {
            out = k.value;
            // peek() has already moved the index past whitespace onto this identifier, so one step
            // consumes exactly the keyword.
            ++in.i;
            return true;
        }
    }
    return false;
}

// Shorthand for the style being built. It dereferences without a check, so ctx.style must be set
// before anything that goes through it is called, although Context defaults it to null.
inline ComputedValues& S(Context& c) { return *c.style; }

// Stores a parsed value; false (nothing stored) when parsing failed.
template <class V, class T>
bool assign(V&& parsed, T& out) {
    if (!parsed) return false;
    // Forwarding lets a temporary optional give up its content by move, while an lvalue optional
    // is copied from and keeps its value.
    out = *std::forward<V>(parsed);
    return true;
}


// "overlay" is accepted as another spelling of "auto"; after parsing the two cannot be told apart.
inline const Kw<Overflow> OVERFLOW_KW[] = {{"visible", Overflow::Visible}, {"hidden", Overflow::Hidden},
                                    {"clip", Overflow::Clip}, {"scroll", Overflow::Scroll},
                                    {"auto", Overflow::Auto}, {"overlay", Overflow::Auto}};

inline const Kw<AlignKeyword> POSITION_KW[] = {
    {"center", AlignKeyword::Center}, {"start", AlignKeyword::Start}, {"end", AlignKeyword::End},
    {"self-start", AlignKeyword::SelfStart}, {"self-end", AlignKeyword::SelfEnd},
    {"flex-start", AlignKeyword::FlexStart}, {"flex-end", AlignKeyword::FlexEnd},
    {"left", AlignKeyword::Left}, {"right", AlignKeyword::Right}, {"anchor-center", AlignKeyword::AnchorCenter},
};

// A lookup in this table accepts "text" along with the three boxes, so a property that has no such
// value must rule it out after the match.
inline const Kw<BoxArea> BOX_KW[] = {{"border-box", BoxArea::BorderBox}, {"padding-box", BoxArea::PaddingBox},
                              {"content-box", BoxArea::ContentBox}, {"text", BoxArea::Text}};

// Functions with exactly the parameters (Input&, Context&) fit the Computer pointer type and can
// stand in a Longhand row. Those with further parameters are building blocks: they hand their
// result back through a reference or an optional and cannot be named in the table directly.
bool c_display(Input& in, Context& ctx);
bool c_position(Input& in, Context& ctx);
bool c_float(Input& in, Context& ctx);
bool c_clear(Input& in, Context& ctx);
bool c_box_sizing(Input& in, Context& ctx);
bool c_overflow_x(Input& in, Context& ctx);
bool c_overflow_y(Input& in, Context& ctx);
bool c_visibility(Input& in, Context& ctx);
bool c_direction(Input& in, Context& ctx);
bool c_z_index(Input& in, Context& ctx);
bool c_order(Input& in, Context& ctx);
bool c_opacity(Input& in, Context& ctx);
bool size_value(Input& in, Context& ctx, Size& out, bool is_max);
bool c_width(Input& in, Context& ctx);
bool c_height(Input& in, Context& ctx);
bool c_min_width(Input& in, Context& ctx);
bool c_min_height(Input& in, Context& ctx);
bool c_max_width(Input& in, Context& ctx);
bool c_max_height(Input& in, Context& ctx);
bool c_aspect_ratio(Input& in, Context& ctx);
// Negative values are permitted by default, so a caller for a property that forbids them has to
// pass false explicitly.
bool lpa(Input& in, Context& ctx, LengthPercentageAuto& out, bool allow_negative = true);
bool c_top(Input& in, Context& ctx);
bool c_right(Input& in, Context& ctx);
bool c_bottom(Input& in, Context& ctx);
bool c_left(Input& in, Context& ctx);
bool c_margin_top(Input& in, Context& ctx);
bool c_margin_right(Input& in, Context& ctx);
bool c_margin_bottom(Input& in, Context& ctx);
bool c_margin_left(Input& in, Context& ctx);
bool lp_nonneg(Input& in, Context& ctx, LengthPercentage& out);
bool c_padding_top(Input& in, Context& ctx);
bool c_padding_right(Input& in, Context& ctx);
bool c_padding_bottom(Input& in, Context& ctx);
bool c_padding_left(Input& in, Context& ctx);
bool bw(Input& in, Context& ctx, BorderSide& s);
bool bs(Input& in, BorderSide& s);
bool bc(Input& in, BorderSide& s);
bool c_btw(Input& in, Context& ctx);
bool c_brw(Input& in, Context& ctx);
bool c_bbw(Input& in, Context& ctx);
bool c_blw(Input& in, Context& ctx);
bool c_bts(Input& in, Context& ctx);
bool c_brs(Input& in, Context& ctx);
bool c_bbs(Input& in, Context& ctx);
bool c_bls(Input& in, Context& ctx);
bool c_btc(Input& in, Context& ctx);
bool c_brc(Input& in, Context& ctx);
bool c_bbc(Input& in, Context& ctx);
bool c_blc(Input& in, Context& ctx);
bool radius(Input& in, Context& ctx, CornerRadius& r);
bool c_rtl(Input& in, Context& ctx);
bool c_rtr(Input& in, Context& ctx);
bool c_rbr(Input& in, Context& ctx);
bool c_rbl(Input& in, Context& ctx);
bool c_outline_width(Input& in, Context& ctx);
bool c_outline_style(Input& in, Context& ctx);
bool c_outline_color(Input& in, Context& ctx);
bool c_outline_offset(Input& in, Context& ctx);
bool c_border_collapse(Input& in, Context& ctx);
bool c_table_layout(Input& in, Context& ctx);
bool c_border_spacing(Input& in, Context& ctx);
bool c_flex_direction(Input& in, Context& ctx);
bool c_flex_wrap(Input& in, Context& ctx);
bool c_flex_grow(Input& in, Context& ctx);
bool c_flex_shrink(Input& in, Context& ctx);
bool c_flex_basis(Input& in, Context& ctx);
// The three flags are adjacent bools, so swapping two of them at a call still compiles. Keep the
// order auto, left/right, legacy.
bool item_alignment(Input& in, Alignment& out, bool allow_auto, bool allow_left_right, bool allow_legacy);
bool content_alignment(Input& in, Alignment& out, bool allow_left_right);
bool c_align_items(Input& in, Context& ctx);
bool c_align_self(Input& in, Context& ctx);
bool c_justify_items(Input& in, Context& ctx);
bool c_justify_self(Input& in, Context& ctx);
bool c_align_content(Input& in, Context& ctx);
bool c_justify_content(Input& in, Context& ctx);
bool gap(Input& in, Context& ctx, bool& normal, LengthPercentage& v);
bool c_row_gap(Input& in, Context& ctx);
bool c_column_gap(Input& in, Context& ctx);
bool line_names(Input& in, LineNames& out);
// Returns an optional where most helpers here return bool, so the result can be given straight to
// assign().
std::optional<TrackBreadth> breadth(Input& in, Context& ctx, bool allow_fr);
std::optional<TrackSize> track_size(Input& in, Context& ctx);
bool track_list(Input& in, Context& ctx, GridTemplate& out);
bool grid_template(Input& in, Context& ctx, GridTemplate& out);
bool c_gtr(Input& in, Context& ctx);
bool c_gtc(Input& in, Context& ctx);
bool areas_from_strings(const std::vector<std::string>& rows, GridTemplateAreas& out);
bool c_gta(Input& in, Context& ctx);
bool auto_tracks(Input& in, Context& ctx, std::vector<TrackSize>& out);
bool c_gar(Input& in, Context& ctx);
bool c_gac(Input& in, Context& ctx);
bool c_gaf(Input& in, Context& ctx);
bool grid_line(Input& in, GridLine& out);
bool c_grs(Input& in, Context& ctx);
bool c_gre(Input& in, Context& ctx);
bool c_gcs(Input& in, Context& ctx);
bool c_gce(Input& in, Context& ctx);
bool c_font_family(Input& in, Context& ctx);
float generic_base_size(const Context& ctx);
bool c_font_size(Input& in, Context& ctx);
bool c_font_weight(Input& in, Context& ctx);
bool c_font_style(Input& in, Context& ctx);
bool c_font_stretch(Input& in, Context& ctx);
bool c_font_variation_settings(Input& in, Context& ctx);
bool c_line_height(Input& in, Context& ctx);
bool spacing(Input& in, Context& ctx, LengthPercentage& out);
bool c_letter_spacing(Input& in, Context& ctx);
bool c_word_spacing(Input& in, Context& ctx);
bool c_text_align(Input& in, Context& ctx);
bool c_text_indent(Input& in, Context& ctx);
bool c_text_transform(Input& in, Context& ctx);
bool c_white_space(Input& in, Context& ctx);
bool c_word_break(Input& in, Context& ctx);
bool c_overflow_wrap(Input& in, Context& ctx);
bool c_text_overflow(Input& in, Context& ctx);
bool c_vertical_align(Input& in, Context& ctx);
bool c_text_decoration_line(Input& in, Context& ctx);
bool c_text_decoration_style(Input& in, Context& ctx);
bool c_text_decoration_color(Input& in, Context& ctx);
bool c_text_decoration_thickness(Input& in, Context& ctx);
bool c_color(Input& in, Context& ctx);
bool c_caret_color(Input& in, Context& ctx);
bool c_background_color(Input& in, Context& ctx);
bool c_background_image(Input& in, Context& ctx);
// The two edge keywords are parameters, so the same code can read left/right on one axis and
// top/bottom on the other.
bool edge_position(Input& it, Context& c, LengthPercentage& v, const char* near_kw, const char* far_kw);
bool c_bg_pos_x(Input& in, Context& ctx);
bool c_bg_pos_y(Input& in, Context& ctx);
bool c_bg_size(Input& in, Context& ctx);
bool c_bg_repeat(Input& in, Context& ctx);
bool c_bg_clip(Input& in, Context& ctx);
bool c_bg_origin(Input& in, Context& ctx);
bool c_bg_attachment(Input& in, Context& ctx);
bool c_box_shadow(Input& in, Context& ctx);
bool transform_fn(const ComponentValue& f, Context& ctx, TransformOp& op);
bool c_transform(Input& in, Context& ctx);
bool origin_pair(Input& in, Context& ctx, LengthPercentage& x, LengthPercentage& y, int& count);
bool c_transform_origin(Input& in, Context& ctx);
bool c_translate(Input& in, Context& ctx);
bool c_rotate(Input& in, Context& ctx);
bool c_scale(Input& in, Context& ctx);
bool c_image_rendering(Input& in, Context& ctx);
bool c_object_fit(Input& in, Context& ctx);
bool c_object_position(Input& in, Context& ctx);
bool c_cursor(Input& in, Context& ctx);
bool c_pointer_events(Input& in, Context& ctx);
bool c_list_style_type(Input& in, Context& ctx);
bool c_list_style_position(Input& in, Context& ctx);
bool c_list_style_image(Input& in, Context& ctx);
bool c_content(Input& in, Context& ctx);
// This and the next three have the shape timing_list expects of its entry argument: they see one
// comma-separated item, report whether it is valid and have no output for a value. They must
// consume the item to its end, because timing_list rejects leftovers.
bool timing_function_entry(Input& it);
bool time_entry(Input& it);
bool nonneg_time_entry(Input& it);
bool ident_entry(Input& it);
bool c_tr_property(Input& in, Context& ctx);
bool c_tr_duration(Input& in, Context& ctx);
bool c_tr_timing(Input& in, Context& ctx);
bool c_tr_delay(Input& in, Context& ctx);
bool c_an_name(Input& in, Context& ctx);
bool c_an_duration(Input& in, Context& ctx);
bool c_an_timing(Input& in, Context& ctx);
bool c_an_delay(Input& in, Context& ctx);
bool c_an_iter(Input& in, Context& ctx);
bool c_an_direction(Input& in, Context& ctx);
bool c_an_fill(Input& in, Context& ctx);
bool c_an_play(Input& in, Context& ctx);

// Parses a comma-separated background value and spreads it over the layers of the style. parse(it,
// ctx, v) reads one item into v, and set(layer, v) stores it in one layer. The list is taken from
// in.v as a whole, whatever in.i is, so this must be the only reader of the value.
template <class T, class Parse, class Set>
bool layer_list(Input& in, Context& ctx, Parse parse, Set set) {
    // Values are gathered here first, so an invalid item anywhere leaves the layers as they were.
    std::vector<T> values;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        T v{};
        // The at_end() test rejects an item that starts well but has something left over after the
        // parsed part.
        if (!parse(it, ctx, v) || !it.at_end()) return false;
        values.push_back(std::move(v));
    }
    // The number of layers is not changed here: the list is fitted to whatever count the style
    // already holds. Whatever sets that count must therefore have run earlier, or the values are
    // spread over the wrong number of layers.
    auto& layers = S(ctx).background;
    // The modulo repeats a short list and ignores the surplus of a long one. With three layers and
    // values A, B the layers get A, B, A; with one layer and three values only the first is used.
    for (std::size_t k = 0; k < layers.size(); ++k) set(layers[k], values[k % values.size()]);
    // The items were read through their own cursors, so the outer one is moved to the end by hand;
    // otherwise at_end() would report unread input.
    in.i = in.v.size();
    return true;
}

// Checks a comma-separated list with entry and keeps the items as text. For "1s, 200ms" the result
// holds two strings, one per item, and no conversion to numbers happens here.
template <class F>
bool timing_list(Input& in, TimingList& out, F entry) {
    TimingList list;
    for (const auto& item : split_commas(in.v)) {
        Input it{item};
        // The empty test comes first so that entry is not called for the gap in a list such as
        // "a,,b", which makes the whole value invalid.
        if (item.empty() || !entry(it) || !it.at_end()) return false;
        list.values.push_back(syntax::serialize(item));
    }
    // Assigned only once the whole list has passed, so a failure leaves the previous list in
    // place.
    out = std::move(list);
    in.i = in.v.size();
    return true;
}

}  // namespace frelm::props::detail
