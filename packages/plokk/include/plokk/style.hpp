// LayoutStyle: the style record the box layout engine reads for every node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <plokk/geometry.hpp>

namespace plokk {

/// An opaque reference to a calc() expression owned by the host; the engine resolves it
/// against a basis through LayoutTree::resolve_calc_value.
using CalcHandle = const void*;

/// A length in CSS px, a percentage (a fraction of its basis: 50% is 0.5), a calc() handle,
/// or auto. Fields that cannot be auto (padding, border, gaps) never hold AUTO.
struct Dimension {
    enum class Kind : std::uint8_t { LENGTH, PERCENT, CALC, AUTO };
    Kind kind = Kind::AUTO;
    float value = 0.0f;
    CalcHandle calc = nullptr;

    static Dimension length(float px) { return {Kind::LENGTH, px, nullptr}; }
    static Dimension percent(float fraction) { return {Kind::PERCENT, fraction, nullptr}; }
    static Dimension calc_of(CalcHandle handle) { return {Kind::CALC, 0.0f, handle}; }
    static Dimension auto_() { return {Kind::AUTO, 0.0f, nullptr}; }
    static Dimension zero() { return length(0.0f); }

    bool is_auto() const { return kind == Kind::AUTO; }
    bool operator==(const Dimension&) const = default;
};
using LengthPercentage = Dimension;
using LengthPercentageAuto = Dimension;

enum class Display : std::uint8_t { BLOCK, FLEX, GRID, NONE };
enum class BoxSizing : std::uint8_t { BORDER_BOX, CONTENT_BOX };
enum class Position : std::uint8_t { RELATIVE, ABSOLUTE };
enum class Overflow : std::uint8_t { VISIBLE, CLIP, HIDDEN, SCROLL };
enum class Direction : std::uint8_t { LTR, RTL };
/// Only the legacy alignment keywords reach layout; they align block children.
enum class TextAlign : std::uint8_t { AUTO, LEGACY_LEFT, LEGACY_RIGHT, LEGACY_CENTER };

/// align-items, align-self, justify-items, justify-self.
enum class AlignItems : std::uint8_t { START, END, FLEX_START, FLEX_END, CENTER, BASELINE, STRETCH };
/// align-content, justify-content.
enum class AlignContent : std::uint8_t {
    START, END, FLEX_START, FLEX_END, CENTER, STRETCH, SPACE_BETWEEN, SPACE_AROUND, SPACE_EVENLY
};

enum class FlexDirection : std::uint8_t { ROW, COLUMN, ROW_REVERSE, COLUMN_REVERSE };
enum class FlexWrap : std::uint8_t { NO_WRAP, WRAP, WRAP_REVERSE };

/// The minimum sizing function of a grid track.
struct MinTrackSizing {
    enum class Kind : std::uint8_t { FIXED, AUTO, MIN_CONTENT, MAX_CONTENT };
    Kind kind = Kind::AUTO;
    LengthPercentage value{};  // FIXED only
    bool operator==(const MinTrackSizing&) const = default;
};

/// The maximum sizing function of a grid track.
struct MaxTrackSizing {
    enum class Kind : std::uint8_t { FIXED, AUTO, MIN_CONTENT, MAX_CONTENT, FIT_CONTENT, FRACTION };
    Kind kind = Kind::AUTO;
    LengthPercentage value{};  // FIXED and FIT_CONTENT (a length or a percentage)
    float fraction = 0.0f;     // FRACTION
    bool operator==(const MaxTrackSizing&) const = default;
};

/// A track sizing pair: minimum and maximum sizing function.
struct TrackSizing {
    MinTrackSizing min{};
    MaxTrackSizing max{};

    static TrackSizing fixed(LengthPercentage v) {
        return {{MinTrackSizing::Kind::FIXED, v}, {MaxTrackSizing::Kind::FIXED, v, 0.0f}};
    }
    static TrackSizing length(float px) { return fixed(Dimension::length(px)); }
    static TrackSizing percent(float f) { return fixed(Dimension::percent(f)); }
    static TrackSizing auto_() { return {}; }
    static TrackSizing min_content() {
        return {{MinTrackSizing::Kind::MIN_CONTENT, {}}, {MaxTrackSizing::Kind::MIN_CONTENT, {}, 0.0f}};
    }
    static TrackSizing max_content() {
        return {{MinTrackSizing::Kind::MAX_CONTENT, {}}, {MaxTrackSizing::Kind::MAX_CONTENT, {}, 0.0f}};
    }
    static TrackSizing fr(float f) { return {{}, {MaxTrackSizing::Kind::FRACTION, {}, f}}; }
    static TrackSizing fit_content(LengthPercentage limit) {
        return {{}, {MaxTrackSizing::Kind::FIT_CONTENT, limit, 0.0f}};
    }
    static TrackSizing minmax(MinTrackSizing min, MaxTrackSizing max) { return {min, max}; }
    bool operator==(const TrackSizing&) const = default;
};

using LineNames = std::vector<std::string>;

/// repeat(): a count (auto-fill, auto-fit or a number), its tracks and its line-name groups
/// (one group per line position of the repetition: tracks.size() + 1 groups, or none).
struct GridRepetition {
    enum class Count : std::uint8_t { AUTO_FILL, AUTO_FIT, COUNT };
    Count count_kind = Count::COUNT;
    std::uint16_t count = 1;
    std::vector<TrackSizing> tracks;
    std::vector<LineNames> line_names;
    bool operator==(const GridRepetition&) const = default;
};

/// One entry of an explicit track list: a single track or a repetition.
struct TrackComponent {
    bool is_repetition = false;
    TrackSizing single{};
    GridRepetition repetition{};

    static TrackComponent track(TrackSizing t) { return {false, t, {}}; }
    static TrackComponent repeat(GridRepetition r) { return {true, {}, std::move(r)}; }
    bool operator==(const TrackComponent&) const = default;
};

/// grid-template-areas entry; lines are 1-based, end lines exclusive as in CSS.
struct NamedArea {
    std::string name;
    std::uint16_t row_start = 0;
    std::uint16_t row_end = 0;
    std::uint16_t column_start = 0;
    std::uint16_t column_end = 0;
    bool operator==(const NamedArea&) const = default;
};

/// grid-row-start and friends.
struct GridPlacement {
    enum class Kind : std::uint8_t { AUTO, LINE, NAMED_LINE, SPAN, NAMED_SPAN };
    Kind kind = Kind::AUTO;
    std::int16_t value = 0;  // line number (never 0 for LINE), occurrence, or span count
    std::string name;

    static GridPlacement auto_() { return {}; }
    static GridPlacement line(std::int16_t n) { return {Kind::LINE, n, {}}; }
    static GridPlacement span(std::uint16_t n) { return {Kind::SPAN, static_cast<std::int16_t>(n), {}}; }
    static GridPlacement named_line(std::string name, std::int16_t n) {
        return {Kind::NAMED_LINE, n, std::move(name)};
    }
    static GridPlacement named_span(std::string name, std::uint16_t n) {
        return {Kind::NAMED_SPAN, static_cast<std::int16_t>(n), std::move(name)};
    }
    bool operator==(const GridPlacement&) const = default;
};

enum class GridAutoFlow : std::uint8_t { ROW, COLUMN, ROW_DENSE, COLUMN_DENSE };

/// Everything the engine reads about one node. Field meanings follow the CSS properties of
/// the same name; defaults() gives the engine's initial values.
struct LayoutStyle {
    Display display = Display::FLEX;
    bool item_is_table = false;
    bool item_is_replaced = false;
    BoxSizing box_sizing = BoxSizing::BORDER_BOX;
    Position position = Position::RELATIVE;
    Point<Overflow> overflow{Overflow::VISIBLE, Overflow::VISIBLE};
    float scrollbar_width = 0.0f;
    Direction direction = Direction::LTR;
    TextAlign text_align = TextAlign::AUTO;

    Rect<LengthPercentageAuto> inset{Dimension::auto_(), Dimension::auto_(), Dimension::auto_(),
                                     Dimension::auto_()};
    Size<Dimension> size{Dimension::auto_(), Dimension::auto_()};
    Size<Dimension> min_size{Dimension::auto_(), Dimension::auto_()};
    Size<Dimension> max_size{Dimension::auto_(), Dimension::auto_()};
    std::optional<float> aspect_ratio;
    Rect<LengthPercentageAuto> margin{Dimension::zero(), Dimension::zero(), Dimension::zero(),
                                      Dimension::zero()};
    Rect<LengthPercentage> padding{Dimension::zero(), Dimension::zero(), Dimension::zero(),
                                   Dimension::zero()};
    Rect<LengthPercentage> border{Dimension::zero(), Dimension::zero(), Dimension::zero(),
                                  Dimension::zero()};
    Size<LengthPercentage> gap{Dimension::zero(), Dimension::zero()};  // width: column-gap

    std::optional<AlignItems> align_items;
    std::optional<AlignItems> align_self;
    std::optional<AlignItems> justify_items;
    std::optional<AlignItems> justify_self;
    std::optional<AlignContent> align_content;
    std::optional<AlignContent> justify_content;

    FlexDirection flex_direction = FlexDirection::ROW;
    FlexWrap flex_wrap = FlexWrap::NO_WRAP;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    Dimension flex_basis = Dimension::auto_();

    std::vector<TrackComponent> grid_template_rows;
    std::vector<TrackComponent> grid_template_columns;
    std::vector<LineNames> grid_template_row_names;
    std::vector<LineNames> grid_template_column_names;
    std::vector<NamedArea> grid_template_areas;
    std::vector<TrackSizing> grid_auto_rows;
    std::vector<TrackSizing> grid_auto_columns;
    GridAutoFlow grid_auto_flow = GridAutoFlow::ROW;
    Line<GridPlacement> grid_row{};
    Line<GridPlacement> grid_column{};

    static LayoutStyle defaults() { return {}; }
    bool operator==(const LayoutStyle&) const = default;
};

}  // namespace plokk
