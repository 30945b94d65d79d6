// The property table, shorthand expansion and the longhand lookups.
#include "property_compute.h"

#include <frelm/per_thread.h>

#include <unordered_map>

namespace frelm::props {

using namespace detail;

// Builds a row's copy entry as a lambda that writes to d from s. The variadic parameter keeps a
// body whole even if it holds commas outside parentheses, which would otherwise split it into
// several macro arguments.
#define COPY(...) [](ComputedValues& d, const ComputedValues& s) { __VA_ARGS__; }
// Builds the equality entry that goes with COPY. It has to compare each field that the row's COPY
// moves, or same_inherited could report two differing styles as equal.
#define SAME(...) [](const ComputedValues& a, const ComputedValues& b) { return __VA_ARGS__; }
// a property of every background layer: the same layer count, and the field equal in each
#define SAME_LAYERS(...)                                                                          \
    SAME(std::equal(a.background.begin(), a.background.end(), b.background.begin(), b.background.end(), \
                    [](const BackgroundLayer& x, const BackgroundLayer& y) { return __VA_ARGS__; }))
// Fills two columns of a row at once, the copy and the equality entry. A nested path works too:
// F(border_top.width) gives d.border_top.width = s.border_top.width and the matching comparison.
// It suits a property held in one field; a value with a companion flag, such as z_index with
// z_index_auto, needs COPY and SAME written out.
#define F(f) COPY(d.f = s.f), SAME(a.f == b.f)


// The table. Order matters twice: background-image comes before the other background
// longhands (it sets the layer count), and ids are indexes into this list.
const std::vector<Longhand>& longhands() {
    // Built once, on the first call, and only read after that. A row inserted in the middle shifts
    // the id of each row below it. The last column is true only for the first seven rows.
    // background-image copies and compares whole layers, while the other layer rows first resize d
    // to the layer count of s and then move their own field: with three layers in s and one in d,
    // d gains two layers whose remaining fields have their defaults, and with the counts swapped d
    // loses two.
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
        {"z-index", false, c_z_index, COPY(d.z_index = s.z_index; d.z_index_auto = s.z_index_auto), SAME(a.z_index == b.z_index && a.z_index_auto == b.z_index_auto), false},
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
        {"table-layout", false, c_table_layout, F(table_layout), false},
        {"border-spacing", true, c_border_spacing, COPY(d.border_spacing_x = s.border_spacing_x; d.border_spacing_y = s.border_spacing_y), SAME(a.border_spacing_x == b.border_spacing_x && a.border_spacing_y == b.border_spacing_y), false},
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
        {"row-gap", false, c_row_gap, COPY(d.row_gap = s.row_gap; d.row_gap_normal = s.row_gap_normal), SAME(a.row_gap == b.row_gap && a.row_gap_normal == b.row_gap_normal), false},
        {"column-gap", false, c_column_gap, COPY(d.column_gap = s.column_gap; d.column_gap_normal = s.column_gap_normal), SAME(a.column_gap == b.column_gap && a.column_gap_normal == b.column_gap_normal), false},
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
        {"caret-color", true, c_caret_color, COPY(d.caret_color = s.caret_color; d.caret_color_auto = s.caret_color_auto), SAME(a.caret_color == b.caret_color && a.caret_color_auto == b.caret_color_auto), false},
        {"background-color", false, c_background_color, F(background_color), false},
        {"background-image", false, c_background_image, F(background), false},
        {"background-position-x", false, c_bg_pos_x, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].position_x = s.background[k].position_x), SAME_LAYERS(x.position_x == y.position_x), false},
        {"background-position-y", false, c_bg_pos_y, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].position_y = s.background[k].position_y), SAME_LAYERS(x.position_y == y.position_y), false},
        {"background-size", false, c_bg_size, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].size = s.background[k].size), SAME_LAYERS(x.size == y.size), false},
        {"background-repeat", false, c_bg_repeat, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) { d.background[k].repeat_x = s.background[k].repeat_x; d.background[k].repeat_y = s.background[k].repeat_y; }), SAME_LAYERS(x.repeat_x == y.repeat_x && x.repeat_y == y.repeat_y), false},
        {"background-clip", false, c_bg_clip, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].clip = s.background[k].clip), SAME_LAYERS(x.clip == y.clip), false},
        {"background-origin", false, c_bg_origin, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].origin = s.background[k].origin), SAME_LAYERS(x.origin == y.origin), false},
        {"background-attachment", false, c_bg_attachment, COPY(d.background.resize(s.background.size()); for (std::size_t k = 0; k < s.background.size(); ++k) d.background[k].attachment = s.background[k].attachment), SAME_LAYERS(x.attachment == y.attachment), false},
        {"box-shadow", false, c_box_shadow, F(box_shadow), false},
        {"transform", false, c_transform, F(transform), false},
        {"transform-origin", false, c_transform_origin, COPY(d.transform_origin_x = s.transform_origin_x; d.transform_origin_y = s.transform_origin_y; d.transform_origin_z = s.transform_origin_z), SAME(a.transform_origin_x == b.transform_origin_x && a.transform_origin_y == b.transform_origin_y && a.transform_origin_z == b.transform_origin_z), false},
        {"translate", false, c_translate, COPY(d.translate_none = s.translate_none; d.translate_x = s.translate_x; d.translate_y = s.translate_y; d.translate_z = s.translate_z), SAME(a.translate_none == b.translate_none && a.translate_x == b.translate_x && a.translate_y == b.translate_y && a.translate_z == b.translate_z), false},
        {"rotate", false, c_rotate, COPY(d.rotate_none = s.rotate_none; d.rotate_x = s.rotate_x; d.rotate_y = s.rotate_y; d.rotate_z = s.rotate_z; d.rotate_angle_deg = s.rotate_angle_deg), SAME(a.rotate_none == b.rotate_none && a.rotate_x == b.rotate_x && a.rotate_y == b.rotate_y && a.rotate_z == b.rotate_z && a.rotate_angle_deg == b.rotate_angle_deg), false},
        {"scale", false, c_scale, COPY(d.scale_none = s.scale_none; d.scale_x = s.scale_x; d.scale_y = s.scale_y; d.scale_z = s.scale_z), SAME(a.scale_none == b.scale_none && a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.scale_z == b.scale_z), false},
        {"object-fit", false, c_object_fit, F(object_fit), false},
        {"image-rendering", true, c_image_rendering, F(image_rendering), false},
        {"object-position", false, c_object_position, COPY(d.object_position_x = s.object_position_x; d.object_position_y = s.object_position_y), SAME(a.object_position_x == b.object_position_x && a.object_position_y == b.object_position_y), false},
        {"cursor", true, c_cursor, F(cursor), false},
        {"pointer-events", true, c_pointer_events, F(pointer_events), false},
        {"list-style-type", true, c_list_style_type, COPY(d.list_style_type = s.list_style_type; d.list_style_type_is_string = s.list_style_type_is_string), SAME(a.list_style_type == b.list_style_type && a.list_style_type_is_string == b.list_style_type_is_string), false},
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

// Compares the inherited rows in table order and stops at the first difference, so the font rows
// and color are tested first. True says nothing about the other properties: two styles that differ
// only in width count as equal here. A new inherited property takes part as soon as its row
// carries the flag.
bool same_inherited(const ComputedValues& a, const ComputedValues& b) {
    // Collected on the first call and kept, so later calls skip the rows that are not inherited.
    // This works because the table does not change once built, which also keeps the stored ids
    // within its range.
    static const std::vector<PropertyId> inherited = [] {
        std::vector<PropertyId> ids;
        const auto& l = longhands();
        for (std::size_t k = 0; k < l.size(); ++k)
            if (l[k].inherited) ids.push_back(PropertyId(k));
        return ids;
    }();
    const auto& l = longhands();
    for (PropertyId id : inherited)
        if (!l[id].same(a, b)) return false;
    return true;
}

namespace {

// Folds only A to Z and leaves other bytes, UTF-8 sequences included, as they are. Unlike
// std::tolower it does not depend on the locale, so property names match the same way everywhere.
std::string lower(std::string_view s) {
    std::string o(s);
    for (char& c : o)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return o;
}

// Maps names and aliases to ids. Lookups fold their input with lower first, so a table name or
// alias written with a capital letter could never be found.
const std::unordered_map<std::string, PropertyId>& longhand_index() {
    // The map is allocated once and never freed, so it stays usable by code that runs while static
    // objects are destroyed at exit.
    static const auto* m = [] {
        auto* t = new std::unordered_map<std::string, PropertyId>();
        const auto& l = longhands();
        // Table names go in before the aliases because each alias is resolved by a lookup in this
        // same map. emplace keeps an existing entry, so an alias cannot take over the name of a
        // real longhand.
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
        // The first name is the alias, the second its target. An alias shares the target's id:
        // "word-wrap" and "overflow-wrap" lead to the same row, so code that works with ids sees
        // no difference. An entry whose target is not in the map is dropped without an error, and
        // its alias then looks up as INVALID.
        for (auto& [a, b] : aliases) {
            auto it = t->find(b);
            if (it != t->end()) t->emplace(a, it->second);
        }
        return t;
    }();
    return *m;
}

}  // namespace

// Ignores ASCII case and accepts aliases: "Word-Wrap" is folded to "word-wrap" and gives the id of
// overflow-wrap. Shorthands are not rows of the table, so "margin" gives INVALID just as an
// unknown name does.
PropertyId find_longhand(std::string_view name) {
    auto& idx = longhand_index();
    auto it = idx.find(lower(name));
    return it == idx.end() ? INVALID : it->second;
}

// Searches the value depth first and stops at the first hit. env() counts as well as var(), in
// spite of the name. An empty list gives false.
bool contains_var(const ComponentList& value) {
    for (const auto& v : value) {
        if (v.kind == ComponentValue::Kind::Function && (v.is_function("var") || v.is_function("env"))) return true;
        // Functions and blocks are searched inside: in calc(1px + var(--gap)) the outer function
        // is no match, but its children hold var. The recursion goes as deep as the value is
        // nested.
        if (v.kind != ComponentValue::Kind::Token && contains_var(v.children)) return true;
    }
    return false;
}

namespace {

// Units whose computed value needs nothing but the number (font-, viewport- and
// container-relative lengths are left out).
bool absolute_unit(std::string_view u) {
    // Matched without regard to case, so 10PX and 1Q count too. Leaving a unit out is the cautious
    // choice, as context_free_values then treats it as dependent on the context; a unit added
    // wrongly would let through a value that differs between elements.
    static constexpr std::string_view UNITS[] = {"px", "cm", "mm", "q", "in", "pt", "pc", "deg", "grad", "rad",
                                                 "turn", "s", "ms", "fr", "dpi", "dpcm", "dppx", "x", "hz", "khz"};
    for (auto a : UNITS)
        if (eq_ignore_ascii_case(u, a)) return true;
    return false;
}

// Looks for anything that could make the result differ between elements or devices, and gives
// false on the first find. It does not check that the value fits a property, and an empty list
// gives true. Tokens other than dimensions and percentages pass whatever their text is, so plain
// numbers and keywords count as context-free here.
bool context_free_values(const ComponentList& value, bool allow_percent) {
    for (const auto& v : value) {
        if (v.kind == ComponentValue::Kind::Token) {
            // 2em and 10vw stop here, while 2px and 90deg go on. An unknown unit is refused in the
            // same way as a relative one.
            if (v.token.type == TokenType::Dimension && !absolute_unit(v.token.text)) return false;
            if (v.token.type == TokenType::Percentage && !allow_percent) return false;
            continue;
        }
        // image-set() picks by the device; attr() and env() read the element or the device
        if (v.kind == ComponentValue::Kind::Function &&
            (v.is_function("image-set") || v.is_function("-webkit-image-set") || v.is_function("attr") ||
             v.is_function("env") || v.is_function("var")))
            return false;
        // The flag goes down with the recursion, so calc(50% + 1px) is refused for line-height
        // just as a bare 50% is. calc(1em + 2px) is refused for any property because of the nested
        // 1em.
        if (!context_free_values(v.children, allow_percent)) return false;
    }
    return true;
}

}  // namespace

// False is the cautious answer, also given for an id outside the table, and true does not mean
// that the value is valid. For example, width: 50% and line-height: 20px give true and
// line-height: 150% gives false. font-size: 16px gives false as well, since that property is
// refused by name before its value is looked at.
bool context_free(PropertyId id, const ComponentList& value) {
    const auto& l = longhands();
    if (id >= l.size()) return false;
    // This is the table's own name even if the id was found through an alias:
    // -webkit-background-size arrives as background-size and is caught by the prefix test below.
    // background-color is exempt from that test because it has a field of its own instead of one
    // in each layer.
    std::string_view name = l[id].name;
    // these read the parent (relative sizes and weights, currentColor), the font or the
    // layer count that background-image set on the same style
    if (name == "font-size" || name == "font-weight" || name == "color" ||
        (name.starts_with("background-") && name != "background-color"))
        return false;
    // a percentage line-height computes against the element's font size
    return context_free_values(value, name != "line-height");
}

// Runs the row's own function over the value. It succeeds only if the id is in range, the value is
// not empty, the function accepts what it reads and nothing is left over. validate goes through
// here as well, so both agree on what is accepted.
bool compute(PropertyId id, const ComponentList& value, Context& ctx) {
    const auto& l = longhands();
    if (id >= l.size()) return false;
    Input in{value};
    if (in.at_end()) return false;
    if (!l[id].compute(in, ctx)) return false;
    // The row's function may stop after a good start. If a property takes a single length, 10px
    // 20px leaves 20px unread and is refused here. The function has already run with ctx by then,
    // so a false result is no promise that ctx.style is unchanged.
    return in.at_end();
}

// Checks a value by computing it against a throwaway style, so there is no separate grammar to
// keep in step with the compute functions. Only the returned bool matters; whatever lands in the
// scratch style is ignored.
bool validate(PropertyId id, const ComponentList& value) {
    static const Device device{};
    // Validity depends on the syntax only, so one scratch style per thread serves every call.
    struct Scratch {
        // Starts from the initial values and is not reset between calls, so it carries what
        // earlier validations wrote. A compute function must therefore not let its verdict depend
        // on values already in the style.
        ComputedValues style = ComputedValues::initial();
    };
    Context ctx;
    // Scratch is declared inside this function, so other code cannot name the type and ask
    // per_thread for the same instance. One instance per thread avoids both a lock and building a
    // full ComputedValues for each call.
    ctx.style = &per_thread<Scratch>().style;
    ctx.device = &device;
    return compute(id, value, ctx);
}

// Hands the component to length_px and returns its result as it is, an empty one included.
std::optional<float> parse_length_px(const ComponentValue& v, const Context& ctx) { return length_px(v, ctx); }

}  // namespace frelm::props
