/*
 * Builds a layout style by walking the computed values field by field, with one small converter
 * for each kind of value; the grid converters nest, from template to track to breadth to length.
 * Sizes, insets, margins, padding, gaps and track lengths all end in length_percentage, the one
 * place where a calc() expression becomes a handle. resolve_calc_handle is the way back: it
 * evaluates such a handle once layout knows the basis. There is no error return: a value either
 * falls to a default chosen by its converter or ends the process through internal_error.
 */
#include <frelm_plokk/convert.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace frelm_plokk {

namespace {

using plokk::Dimension;

/// A computed value the style engine never hands out: a broken invariant, not input.
[[noreturn]] void internal_error(const char* what) {
    // abort() does not promise to flush open streams, so the message goes to stderr, which is not
    // fully buffered by default.
    std::fprintf(stderr, "frelm_plokk: %s\n", what);
    std::abort();
}

// The parameter is 64 bits wide so that an oversized number arrives intact and is tested before it
// is narrowed: 0 and 65535 pass, while -1 and 65536 abort instead of wrapping to another
// valid-looking count.
std::uint16_t checked_u16(std::int64_t n, const char* what) {
    if (n < 0 || n > std::numeric_limits<std::uint16_t>::max()) internal_error(what);
    return static_cast<std::uint16_t>(n);
}

// The signed counterpart, for grid line numbers, where negative values count from the end of the
// grid and so must pass: -1 stays -1, and 32768 aborts.
std::int16_t checked_i16(std::int64_t n, const char* what) {
    if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max())
        internal_error(what);
    return static_cast<std::int16_t>(n);
}

// Lengths and percentages are handed over as stored, with no scaling, so both libraries must mean
// the same thing by the number. A calc() is not evaluated here because its percentages need a
// basis that only layout knows.
Dimension length_percentage(const frelm::LengthPercentage& lp) {
    switch (lp.kind) {
    case frelm::LengthPercentage::Kind::Length: return Dimension::length(lp.value);
    case frelm::LengthPercentage::Kind::Percentage: return Dimension::percent(lp.value);
    case frelm::LengthPercentage::Kind::Calc:
        // resolve_calc_handle reads a null handle as 0, so without this check a missing expression
        // would quietly become a zero length.
        if (!lp.calc) internal_error("calc() value without an expression");
        // Borrowed: the computed style owns the expression.
        return Dimension::calc_of(static_cast<plokk::CalcHandle>(lp.calc.get()));
    }
    // Reached only when the kind holds a value outside the listed ones. The switch has no default,
    // so a compiler with switch warnings can point here when a kind is added; the other switches
    // that end this way work alike.
    internal_error("unknown length-percentage");
}

Dimension length_percentage_auto(const frelm::LengthPercentageAuto& v) {
    return v.is_auto ? Dimension::auto_() : length_percentage(v.lp);
}

/// width, height, min-*, max-* and flex-basis sizes: only a length-percentage is a size for
/// the layout engine; auto, none, content and the intrinsic keywords are all automatic.
Dimension size(const frelm::Size& s) {
    // An automatic minimum, a maximum of none and an automatic width all become the same value;
    // what it means depends on the field to_layout_style stores it in.
    return s.kind == frelm::Size::Kind::LengthPercentage ? length_percentage(s.lp) : Dimension::auto_();
}

// Tables are laid out as grids, so the display value alone can't tell a table from a real grid
// container. The flag keeps that difference and ends up in item_is_table.
struct DisplayResult {
    plokk::Display display;
    bool is_table;
};

// Decides in two steps: the inner type picks the layout mode, then the outer type may override it.
DisplayResult display(const frelm::Display& d) {
    using I = frelm::DisplayInside;
    DisplayResult r{plokk::Display::FLEX, false};
    switch (d.inside) {
    case I::Flow:
    case I::FlowRoot:
    case I::TableCell:
    // ruby lays out as inline flow, ruby text as block flow: both are flow content here
    case I::Ruby:
    case I::RubyText: r.display = plokk::Display::BLOCK; break;
    case I::Flex: r.display = plokk::Display::FLEX; break;
    case I::Grid: r.display = plokk::Display::GRID; break;
    case I::Table: r = {plokk::Display::GRID, true}; break;
    case I::None: r.display = plokk::Display::NONE; break;
    // These share the value of a real flex container and leave is_table false, so the result does
    // not tell them apart from one.
    case I::Contents:
    case I::TableRowGroup:
    case I::TableHeaderGroup:
    case I::TableFooterGroup:
    case I::TableRow:
    case I::TableColumn:
    case I::TableColumnGroup: r.display = plokk::Display::FLEX; break;
    default: internal_error("undefined inner display type");
    }
    // Has to come after the inner switch so that an outer None wins whatever the inner type chose.
    // A table with outer None ends as NONE with is_table still true.
    switch (d.outside) {
    case frelm::DisplayOutside::None: r.display = plokk::Display::NONE; break;
    case frelm::DisplayOutside::Block:
    case frelm::DisplayOutside::Inline:
    case frelm::DisplayOutside::TableCaption:
    case frelm::DisplayOutside::Internal: break;
    default: internal_error("undefined outer display type");
    }
    return r;
}

plokk::Overflow overflow(frelm::Overflow o) {
    switch (o) {
    case frelm::Overflow::Visible: return plokk::Overflow::VISIBLE;
    case frelm::Overflow::Hidden: return plokk::Overflow::HIDDEN;
    case frelm::Overflow::Clip: return plokk::Overflow::CLIP;
    // Auto counts as scrollable whether or not the content overflows, since that is not known
    // before layout.
    case frelm::Overflow::Scroll:
    case frelm::Overflow::Auto: return plokk::Overflow::SCROLL;
    }
    internal_error("undefined overflow");
}

// Only the legacy values, which also align block children, concern box layout. Everything else,
// unknown values included, becomes AUTO rather than an abort.
plokk::TextAlign text_align(frelm::TextAlign a) {
    switch (a) {
    case frelm::TextAlign::LegacyLeft: return plokk::TextAlign::LEGACY_LEFT;
    case frelm::TextAlign::LegacyRight: return plokk::TextAlign::LEGACY_RIGHT;
    case frelm::TextAlign::LegacyCenter: return plokk::TextAlign::LEGACY_CENTER;
    default: return plokk::TextAlign::AUTO;
    }
}

/// align-items, align-self, justify-items, justify-self; the safe/unsafe/legacy flags are
/// dropped.
std::optional<plokk::AlignItems> item_alignment(frelm::Alignment a) {
    using K = frelm::AlignKeyword;
    using A = plokk::AlignItems;
    switch (a.keyword()) {
    // Normal becomes an explicit STRETCH here, whereas content_alignment leaves it unset.
    case K::Normal:
    case K::Legacy:  // bare legacy behaves as normal
    case K::Stretch: return A::STRETCH;
    case K::Start:
    case K::Left:
    case K::SelfStart: return A::START;
    case K::End:
    case K::Right:
    case K::SelfEnd: return A::END;
    case K::FlexStart: return A::FLEX_START;
    case K::FlexEnd: return A::FLEX_END;
    case K::Center: return A::CENTER;
    case K::Baseline: return A::BASELINE;
    default: return std::nullopt;  // auto, last baseline, the distributions, anchor-center
    }
}

/// align-content, justify-content.
std::optional<plokk::AlignContent> content_alignment(frelm::Alignment a) {
    using K = frelm::AlignKeyword;
    using C = plokk::AlignContent;
    // An empty result leaves the choice to the layout engine, so a keyword added to frelm without
    // a case here ends up there silently.
    switch (a.keyword()) {
    case K::Start:
    case K::Left: return C::START;
    case K::End:
    case K::Right: return C::END;
    case K::FlexStart: return C::FLEX_START;
    case K::FlexEnd: return C::FLEX_END;
    case K::Center: return C::CENTER;
    case K::Stretch: return C::STRETCH;
    case K::SpaceBetween: return C::SPACE_BETWEEN;
    case K::SpaceAround: return C::SPACE_AROUND;
    case K::SpaceEvenly: return C::SPACE_EVENLY;
    default: return std::nullopt;  // auto, normal, baselines, self-start/-end, anchor-center
    }
}

plokk::FlexDirection flex_direction(frelm::FlexDirection d) {
    switch (d) {
    case frelm::FlexDirection::Row: return plokk::FlexDirection::ROW;
    case frelm::FlexDirection::RowReverse: return plokk::FlexDirection::ROW_REVERSE;
    case frelm::FlexDirection::Column: return plokk::FlexDirection::COLUMN;
    case frelm::FlexDirection::ColumnReverse: return plokk::FlexDirection::COLUMN_REVERSE;
    }
    internal_error("undefined flex-direction");
}

plokk::FlexWrap flex_wrap(frelm::FlexWrap w) {
    switch (w) {
    case frelm::FlexWrap::Nowrap: return plokk::FlexWrap::NO_WRAP;
    case frelm::FlexWrap::Wrap: return plokk::FlexWrap::WRAP;
    case frelm::FlexWrap::WrapReverse: return plokk::FlexWrap::WRAP_REVERSE;
    }
    internal_error("undefined flex-wrap");
}

/// A border side's used width: nothing when its style draws no border, else app units to px.
Dimension border_width(const frelm::BorderSide& side) {
    // The style is tested first because the stored width may be non-zero even when no border is
    // drawn.
    if (side.style == frelm::LineStyle::None || side.style == frelm::LineStyle::Hidden) return Dimension::zero();
    // Dividing as floats keeps fractional pixels: if a px had 60 app units, a width of 90 would
    // give 1.5, not 1.
    return Dimension::length(static_cast<float>(side.width) / static_cast<float>(frelm::APP_UNITS_PER_PX));
}

// For normal the length is not read at all; in flex and grid containers normal means no gap.
Dimension gap(bool is_normal, const frelm::LengthPercentage& lp) {
    return is_normal ? Dimension::zero() : length_percentage(lp);
}

plokk::MinTrackSizing min_sizing(const frelm::TrackBreadth& b) {
    using K = plokk::MinTrackSizing::Kind;
    switch (b.kind) {
    case frelm::TrackBreadth::Kind::LengthPercentage: return {K::FIXED, length_percentage(b.lp)};
    case frelm::TrackBreadth::Kind::MinContent: return {K::MIN_CONTENT, {}};
    case frelm::TrackBreadth::Kind::MaxContent: return {K::MAX_CONTENT, {}};
    case frelm::TrackBreadth::Kind::Auto:
    case frelm::TrackBreadth::Kind::Fr: return {K::AUTO, {}};  // a flex factor is no minimum
    }
    internal_error("undefined track breadth");
}

plokk::MaxTrackSizing max_sizing(const frelm::TrackBreadth& b) {
    using K = plokk::MaxTrackSizing::Kind;
    switch (b.kind) {
    // The last member is the flex factor, which is zero for every kind but Fr.
    case frelm::TrackBreadth::Kind::LengthPercentage: return {K::FIXED, length_percentage(b.lp), 0.0f};
    case frelm::TrackBreadth::Kind::MinContent: return {K::MIN_CONTENT, {}, 0.0f};
    case frelm::TrackBreadth::Kind::MaxContent: return {K::MAX_CONTENT, {}, 0.0f};
    case frelm::TrackBreadth::Kind::Auto: return {K::AUTO, {}, 0.0f};
    case frelm::TrackBreadth::Kind::Fr: return {K::FRACTION, {}, b.fr};
    }
    internal_error("undefined track breadth");
}

// Order is kept because tracks are identified by their position. Used for both the implicit tracks
// and the tracks inside a repeat().
std::vector<plokk::TrackSizing> convert_track_sizes(const std::vector<frelm::TrackSize>& sizes) {
    std::vector<plokk::TrackSizing> out;
    out.reserve(sizes.size());
    for (const auto& s : sizes) out.push_back(convert_track_size(s));
    return out;
}

/// grid-auto-rows/-columns. A lone `auto`, the initial value, gives an empty list, which the
/// layout engine reads as auto tracks too: most elements then allocate nothing here.
std::vector<plokk::TrackSizing> auto_tracks(const std::vector<frelm::TrackSize>& sizes) {
    // Only this exact form is shortened. A list of two autos, or a single minmax(auto, auto),
    // takes the full conversion below.
    if (sizes.size() == 1 && sizes[0].kind == frelm::TrackSize::Kind::Breadth &&
        sizes[0].min.kind == frelm::TrackBreadth::Kind::Auto)
        return {};
    return convert_track_sizes(sizes);
}

// An empty group still produces an entry: groups belong to grid lines by position, so dropping one
// would shift the names after it. The groups {a}, {}, {b} stay three.
std::vector<plokk::LineNames> convert_name_groups(const std::vector<frelm::LineNames>& groups) {
    std::vector<plokk::LineNames> out;
    out.reserve(groups.size());
    for (const auto& g : groups) out.push_back(convert_line_names(g));
    return out;
}

// The number means a count of tracks when span is set and a line number otherwise, hence the
// unsigned check for one and the signed check for the other. Span 2 gives span(2), line -1 gives
// line(-1), and foo 3 gives named_line("foo", 3). Zero passes both checks unchanged.
plokk::GridPlacement placement(const frelm::GridLine& line) {
    using P = plokk::GridPlacement;
    if (line.is_auto()) return P::auto_();
    if (line.span) {
        if (line.name.empty()) return P::span(checked_u16(line.line, "grid span out of range"));
        return P::named_span(line.name.str(), checked_u16(line.line, "named grid span out of range"));
    }
    if (line.name.empty()) return P::line(checked_i16(line.line, "grid line out of range"));
    return P::named_line(line.name.str(), checked_i16(line.line, "grid line out of range"));
}

plokk::GridAutoFlow auto_flow(const frelm::GridAutoFlow& f) {
    if (f.column) return f.dense ? plokk::GridAutoFlow::COLUMN_DENSE : plokk::GridAutoFlow::COLUMN;
    return f.dense ? plokk::GridAutoFlow::ROW_DENSE : plokk::GridAutoFlow::ROW;
}

// Gives the names outside repeat(); those inside travel with their repetition in
// convert_grid_template. The kind test must match the one there, so that a template without tracks
// has no names either.
std::vector<plokk::LineNames> template_line_names(const frelm::GridTemplate& tmpl) {
    if (tmpl.kind != frelm::GridTemplate::Kind::TrackList) return {};
    return convert_name_groups(tmpl.line_names);
}

std::vector<plokk::NamedArea> template_areas(const frelm::GridTemplateAreas& areas) {
    std::vector<plokk::NamedArea> out;
    if (areas.is_none) return out;
    out.reserve(areas.areas.size());
    for (const auto& a : areas.areas) {
        // low 16 bits of the engine's line numbers (they never exceed them)
        out.push_back({a.name.str(), static_cast<std::uint16_t>(a.row_start), static_cast<std::uint16_t>(a.row_end),
                       static_cast<std::uint16_t>(a.column_start), static_cast<std::uint16_t>(a.column_end)});
    }
    return out;
}

}  // namespace

plokk::TrackSizing convert_track_size(const frelm::TrackSize& size) {
    switch (size.kind) {
    case frelm::TrackSize::Kind::Breadth: {
        // A single breadth is stored in min, and max is not read for this kind. A size of 100px
        // becomes a fixed minimum and a fixed maximum of 100px.
        const frelm::TrackBreadth& b = size.min;
        // A lone flex factor is minmax(auto, N fr); every other breadth is both bounds.
        if (b.kind == frelm::TrackBreadth::Kind::Fr) return plokk::TrackSizing::fr(b.fr);
        return {min_sizing(b), max_sizing(b)};
    }
    // The bounds convert independently: minmax(100px, 2fr) gives a fixed minimum of 100px and a
    // maximum of FRACTION with factor 2.
    case frelm::TrackSize::Kind::Minmax: return {min_sizing(size.min), max_sizing(size.max)};
    case frelm::TrackSize::Kind::FitContent:
        // A calc() limit stays a calc handle: the layout engine resolves it like any other.
        return plokk::TrackSizing::fit_content(length_percentage(size.fit_content));
    }
    internal_error("undefined track size");
}

// Gives one component per entry, in source order, and does not expand repetitions: repeat(3, 10px
// 1fr) becomes a single component with count 3 and two tracks.
std::vector<plokk::TrackComponent> convert_grid_template(const frelm::GridTemplate& tmpl) {
    std::vector<plokk::TrackComponent> out;
    if (tmpl.kind != frelm::GridTemplate::Kind::TrackList) return out;
    out.reserve(tmpl.entries.size());
    for (const auto& e : tmpl.entries) {
        if (!e.is_repeat) {
            out.push_back(plokk::TrackComponent::track(convert_track_size(e.size)));
            continue;
        }
        plokk::GridRepetition r;
        switch (e.repeat.count) {
        // How often an automatic repetition fits depends on the container's size, so only the kind
        // is set for these two and the count keeps its default.
        case frelm::TrackRepeat::Count::AutoFill: r.count_kind = plokk::GridRepetition::Count::AUTO_FILL; break;
        case frelm::TrackRepeat::Count::AutoFit: r.count_kind = plokk::GridRepetition::Count::AUTO_FIT; break;
        case frelm::TrackRepeat::Count::Number:
            r.count_kind = plokk::GridRepetition::Count::COUNT;
            r.count = checked_u16(e.repeat.number, "repeat() count out of range");
            break;
        }
        r.tracks = convert_track_sizes(e.repeat.tracks);
        r.line_names = convert_name_groups(e.repeat.line_names);
        out.push_back(plokk::TrackComponent::repeat(std::move(r)));
    }
    return out;
}

// Order and duplicates are kept, and an empty group gives an empty list.
plokk::LineNames convert_line_names(const frelm::LineNames& names) {
    plokk::LineNames out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(n.str());
    return out;
}

// The handle carries no type, so the cast back is unchecked: it must be one that length_percentage
// made, and the computed style that owns the expression must still be alive. For a width of
// calc(50% - 20px) and a basis of 200, the result is 80.
float resolve_calc_handle(plokk::CalcHandle handle, float basis) {
    if (!handle) return 0.0f;
    // The expression carries its property's range (non-negative for sizes, padding, gaps)
    // and clamps into it as it is evaluated.
    const float v = static_cast<const frelm::CalcNode*>(handle)->resolve(basis);
    // NaN compares false with everything, so it can slip through clamping and would then spread
    // through every sum layout makes with it. Infinities are not caught here.
    return std::isnan(v) ? 0.0f : v;
}

// Each block reads only the computed values, never a field of the result set earlier, so the
// blocks do not depend on their order.
plokk::LayoutStyle to_layout_style(const frelm::ComputedValues& s) {
    plokk::LayoutStyle out;

    const DisplayResult d = display(s.display);
    out.display = d.display;
    out.item_is_table = d.is_table;

    out.size = {size(s.width), size(s.height)};
    out.min_size = {size(s.min_width), size(s.min_height)};
    out.max_size = {size(s.max_width), size(s.max_height)};
    // Width over height, so 16 / 9 gives about 1.78. Without a ratio the field keeps its default.
    if (s.aspect_ratio.has_ratio) out.aspect_ratio = s.aspect_ratio.width / s.aspect_ratio.height;
    out.box_sizing =
        s.box_sizing == frelm::BoxSizing::BorderBox ? plokk::BoxSizing::BORDER_BOX : plokk::BoxSizing::CONTENT_BOX;
    // Fixed is merged with absolute and every other position becomes RELATIVE, so the result no
    // longer tells those apart.
    out.position = (s.position == frelm::Position::Absolute || s.position == frelm::Position::Fixed)
                       ? plokk::Position::ABSOLUTE
                       : plokk::Position::RELATIVE;
    out.overflow = {overflow(s.overflow_x), overflow(s.overflow_y)};

    // The sides are filled by position as left, right, top, bottom, not in the CSS shorthand
    // order. All four have the same type, so a swapped pair would still compile; margin, padding
    // and border follow the same order.
    out.inset = {length_percentage_auto(s.left), length_percentage_auto(s.right), length_percentage_auto(s.top),
                 length_percentage_auto(s.bottom)};
    out.margin = {length_percentage_auto(s.margin_left), length_percentage_auto(s.margin_right),
                  length_percentage_auto(s.margin_top), length_percentage_auto(s.margin_bottom)};
    out.padding = {length_percentage(s.padding_left), length_percentage(s.padding_right),
                   length_percentage(s.padding_top), length_percentage(s.padding_bottom)};
    out.border = {border_width(s.border_left), border_width(s.border_right), border_width(s.border_top),
                  border_width(s.border_bottom)};
    // Horizontal comes first, as with the sizes: the column gap separates columns and so is the
    // width.
    out.gap = {gap(s.column_gap_normal, s.column_gap), gap(s.row_gap_normal, s.row_gap)};

    out.align_items = item_alignment(s.align_items);
    out.align_self = item_alignment(s.align_self);
    out.justify_items = item_alignment(s.justify_items);
    out.justify_self = item_alignment(s.justify_self);
    out.align_content = content_alignment(s.align_content);
    out.justify_content = content_alignment(s.justify_content);

    out.direction = s.direction == frelm::Direction::Rtl ? plokk::Direction::RTL : plokk::Direction::LTR;
    out.text_align = text_align(s.text_align);
    out.flex_direction = flex_direction(s.flex_direction);
    out.flex_wrap = flex_wrap(s.flex_wrap);
    out.flex_grow = s.flex_grow;
    out.flex_shrink = s.flex_shrink;
    out.flex_basis = size(s.flex_basis);

    // Tracks and line names are taken from the same template in two passes; both must read the
    // same property, or names would land on the wrong lines.
    out.grid_template_rows = convert_grid_template(s.grid_template_rows);
    out.grid_template_columns = convert_grid_template(s.grid_template_columns);
    out.grid_template_row_names = template_line_names(s.grid_template_rows);
    out.grid_template_column_names = template_line_names(s.grid_template_columns);
    out.grid_template_areas = template_areas(s.grid_template_areas);
    out.grid_auto_rows = auto_tracks(s.grid_auto_rows);
    out.grid_auto_columns = auto_tracks(s.grid_auto_columns);
    out.grid_auto_flow = auto_flow(s.grid_auto_flow);
    // Start comes before end, and each is converted alone: nothing here compares or reorders the
    // two.
    out.grid_row = {placement(s.grid_row_start), placement(s.grid_row_end)};
    out.grid_column = {placement(s.grid_column_start), placement(s.grid_column_end)};

    // Neither value is derived from the style. No scrollbar width is given even where overflow
    // became SCROLL, and a caller whose element is replaced has to set that flag on the result.
    out.scrollbar_width = 0.0f;
    out.item_is_replaced = false;
    return out;
}

}  // namespace frelm_plokk
