// Computed value types. Lengths are CSS pixels (float) unless a field says app units
// (APP_UNITS_PER_PX per CSS pixel). Percentages are fractions (50% is 0.5).
#pragma once

#include <frelm/atom.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frelm {

inline constexpr int APP_UNITS_PER_PX = 60;

// ---- colour -------------------------------------------------------------------------

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;  // a: 255 is opaque
    static constexpr Rgba opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    bool operator==(const Rgba&) const = default;
};

/// A computed colour: an absolute colour, or currentColor kept until use.
struct Color {
    Rgba rgba;
    bool is_current_color = false;
    static Color current_color() { return Color{{}, true}; }
    static Color transparent() { return Color{}; }
    static Color from(Rgba c) { return Color{c, false}; }
    /// The colour to draw with, given the element's `color`.
    Rgba resolve(Rgba current) const { return is_current_color ? current : rgba; }
    bool operator==(const Color&) const = default;
};

// ---- calc() and lengths ---------------------------------------------------------------

/// The range a property allows its calc() results, applied when the expression is evaluated.
enum class CalcRange : std::uint8_t { All, NonNegative, AtLeastOne, ZeroToOne };

/// `value` clamped into `range` (NaN stays NaN).
float clamp_to_range(float value, CalcRange range);

/// A computed calc() expression over CSS pixels, percentages and numbers, kept when it
/// mixes lengths with percentages and so can only be evaluated against a basis.
struct CalcNode {
    enum class Op : std::uint8_t { Px, Percent, Number, Sum, Product, Negate, Invert, Min, Max, Clamp };
    Op op = Op::Px;
    /// The range of the property the expression belongs to (set on the root; inner nodes
    /// keep `All`).
    CalcRange range = CalcRange::All;
    float value = 0;  // leaves: px, fraction (for Percent) or number
    std::vector<std::shared_ptr<const CalcNode>> children;
    /// Evaluates with percentages taken of `basis` (CSS px), clamped into `range`.
    float resolve(float basis) const;
    bool has_percent() const;
    bool has_length() const;
    bool operator==(const CalcNode& o) const;
};

struct LengthPercentage {
    enum class Kind : std::uint8_t { Length, Percentage, Calc };
    Kind kind = Kind::Length;
    float value = 0;                          // px for Length, fraction for Percentage
    std::shared_ptr<const CalcNode> calc;     // Calc only

    static LengthPercentage px(float v) { return {Kind::Length, v, nullptr}; }
    static LengthPercentage percent(float fraction) { return {Kind::Percentage, fraction, nullptr}; }
    bool is_zero_length() const { return kind == Kind::Length && value == 0; }
    /// The used value against a percentage basis in CSS px.
    float resolve(float basis) const;
    bool operator==(const LengthPercentage& o) const;
};

struct LengthPercentageAuto {
    bool is_auto = false;
    LengthPercentage lp;
    static LengthPercentageAuto automatic() { return {true, {}}; }
    static LengthPercentageAuto px(float v) { return {false, LengthPercentage::px(v)}; }
    bool operator==(const LengthPercentageAuto&) const = default;
};

/// width/height/min-*/max-*/flex-basis sizes. For max sizes `None` stands for no maximum.
struct Size {
    enum class Kind : std::uint8_t { Auto, LengthPercentage, None, MinContent, MaxContent, FitContent,
                                     FitContentFunction, Stretch, Content /* flex-basis only */ };
    Kind kind = Kind::Auto;
    LengthPercentage lp;  // LengthPercentage and FitContentFunction
    static Size automatic() { return {}; }
    static Size none() { return {Kind::None, {}}; }
    static Size length(LengthPercentage v) { return {Kind::LengthPercentage, std::move(v)}; }
    bool operator==(const Size&) const = default;
};

// ---- box -----------------------------------------------------------------------------

enum class DisplayOutside : std::uint8_t { None, Block, Inline, TableCaption, Internal };
enum class DisplayInside : std::uint8_t {
    None, Contents, Flow, FlowRoot, Flex, Grid, Table, TableRowGroup, TableHeaderGroup,
    TableFooterGroup, TableRow, TableColumn, TableColumnGroup, TableCell, Ruby, RubyText,
};
struct Display {
    DisplayOutside outside = DisplayOutside::Inline;
    DisplayInside inside = DisplayInside::Flow;
    bool list_item = false;
    bool is_none() const { return outside == DisplayOutside::None && inside == DisplayInside::None; }
    bool is_contents() const { return inside == DisplayInside::Contents; }
    static Display none() { return {DisplayOutside::None, DisplayInside::None, false}; }
    static Display block() { return {DisplayOutside::Block, DisplayInside::Flow, false}; }
    bool operator==(const Display&) const = default;
};

enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed, Sticky };
enum class Float : std::uint8_t { None, Left, Right, InlineStart, InlineEnd };
enum class Clear : std::uint8_t { None, Left, Right, Both, InlineStart, InlineEnd };
enum class BoxSizing : std::uint8_t { ContentBox, BorderBox };
enum class Overflow : std::uint8_t { Visible, Hidden, Clip, Scroll, Auto };
enum class Visibility : std::uint8_t { Visible, Hidden, Collapse };
enum class Direction : std::uint8_t { Ltr, Rtl };

/// align-*/justify-* values: keyword in the low five bits, flags in the top three.
enum class AlignKeyword : std::uint8_t {
    Auto, Normal, Start, End, FlexStart, FlexEnd, Center, Left, Right, Baseline, LastBaseline,
    Stretch, SelfStart, SelfEnd, SpaceBetween, SpaceAround, SpaceEvenly, AnchorCenter, Legacy,
};
struct Alignment {
    static constexpr std::uint8_t LEGACY = 0x20, SAFE = 0x40, UNSAFE = 0x80;
    std::uint8_t bits = 0;
    AlignKeyword keyword() const { return AlignKeyword(bits & 0x1F); }
    std::uint8_t flags() const { return bits & 0xE0; }
    static Alignment of(AlignKeyword k, std::uint8_t flags = 0) { return {std::uint8_t(std::uint8_t(k) | flags)}; }
    bool operator==(const Alignment&) const = default;
};

enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { Nowrap, Wrap, WrapReverse };

struct AspectRatio {
    bool is_auto = true;       // the auto keyword was given (alone or with a ratio)
    bool has_ratio = false;
    float width = 0, height = 1;
    bool operator==(const AspectRatio&) const = default;
};

// ---- grid ----------------------------------------------------------------------------

struct TrackBreadth {
    enum class Kind : std::uint8_t { LengthPercentage, Fr, Auto, MinContent, MaxContent };
    Kind kind = Kind::Auto;
    LengthPercentage lp;
    float fr = 0;
    bool operator==(const TrackBreadth&) const = default;
};
struct TrackSize {
    enum class Kind : std::uint8_t { Breadth, Minmax, FitContent };
    Kind kind = Kind::Breadth;
    TrackBreadth min;   // Breadth: the breadth; Minmax: first argument
    TrackBreadth max;   // Minmax: second argument
    LengthPercentage fit_content;  // FitContent limit
    bool operator==(const TrackSize&) const = default;
};
using LineNames = std::vector<Atom>;
struct TrackRepeat {
    enum class Count : std::uint8_t { Number, AutoFill, AutoFit };
    Count count = Count::Number;
    std::uint32_t number = 1;                 // clamped to 10000
    std::vector<TrackSize> tracks;
    std::vector<LineNames> line_names;        // tracks.size() + 1 groups
    bool operator==(const TrackRepeat&) const = default;
};
struct TrackListEntry {
    bool is_repeat = false;
    TrackSize size;
    TrackRepeat repeat;
    bool operator==(const TrackListEntry&) const = default;
};
struct GridTemplate {
    enum class Kind : std::uint8_t { None, TrackList, Subgrid, Masonry };
    Kind kind = Kind::None;
    std::vector<TrackListEntry> entries;
    std::vector<LineNames> line_names;        // entries.size() + 1 groups
    bool operator==(const GridTemplate&) const = default;
};
struct NamedArea {
    Atom name;
    std::uint32_t row_start = 0, row_end = 0, column_start = 0, column_end = 0;  // grid lines, 1-based
    bool operator==(const NamedArea&) const = default;
};
struct GridTemplateAreas {
    bool is_none = true;
    std::vector<NamedArea> areas;
    std::uint32_t rows = 0, columns = 0;
    bool operator==(const GridTemplateAreas&) const = default;
};
/// grid-row-start & co: auto is no name, line 0, not span.
struct GridLine {
    Atom name;
    std::int32_t line = 0;  // clamped to -10000..10000
    bool span = false;
    bool is_auto() const { return name.empty() && line == 0 && !span; }
    bool operator==(const GridLine&) const = default;
};
struct GridAutoFlow {
    bool column = false;  // false: row
    bool dense = false;
    bool operator==(const GridAutoFlow&) const = default;
};

// ---- font and text -------------------------------------------------------------------

enum class GenericFamily : std::uint8_t { None, Serif, SansSerif, Monospace, Cursive, Fantasy, SystemUi };
struct FontFamily {
    Atom name;                                   // named family (empty for a generic one)
    GenericFamily generic = GenericFamily::None;
    bool operator==(const FontFamily&) const = default;
};
/// font-weight as an unsigned fixed-point number with 6 fraction bits (400 is 25600).
struct FontWeight {
    std::uint16_t raw = 400 << 6;
    float value() const { return float(raw) / 64.0f; }
    static FontWeight of(float w) { return {std::uint16_t(w * 64.0f + 0.5f)}; }
    bool operator==(const FontWeight&) const = default;
};
/// font-stretch as a percentage with 6 fraction bits (100% is 6400).
struct FontStretch {
    std::uint16_t raw = 100 << 6;
    float percent() const { return float(raw) / 64.0f; }
    static FontStretch of(float percent) { return {std::uint16_t(percent * 64.0f + 0.5f)}; }
    bool operator==(const FontStretch&) const = default;
};
/// font-style as an angle with 8 fraction bits: 0 normal, ITALIC italic, else oblique.
struct FontStyle {
    static constexpr std::int16_t ITALIC = 0x6400;
    std::int16_t raw = 0;
    bool is_normal() const { return raw == 0; }
    bool is_italic() const { return raw == ITALIC; }
    float oblique_degrees() const { return float(raw) / 256.0f; }
    static FontStyle oblique(float deg) { return {std::int16_t(deg * 256.0f)}; }
    bool operator==(const FontStyle&) const = default;
};
struct FontVariation {
    std::uint32_t tag = 0;  // first byte of the tag is the most significant
    float value = 0;
    bool operator==(const FontVariation&) const = default;
};
struct LineHeight {
    enum class Kind : std::uint8_t { Normal, Number, Length };
    Kind kind = Kind::Normal;
    float value = 0;  // number, or px
    bool operator==(const LineHeight&) const = default;
};
enum class TextAlign : std::uint8_t { Start, End, Left, Right, Center, Justify, LegacyLeft, LegacyRight, LegacyCenter };
enum class WhiteSpace : std::uint8_t { Normal, Pre, Nowrap, PreWrap, BreakSpaces, PreLine };
/// The two halves of white-space: how white space collapses and whether lines wrap.
enum class WhiteSpaceCollapse : std::uint8_t { Collapse, Preserve, PreserveBreaks, BreakSpaces };
enum class TextWrapMode : std::uint8_t { Wrap, Nowrap };
enum class WordBreak : std::uint8_t { Normal, BreakAll, KeepAll, BreakWord };
enum class OverflowWrap : std::uint8_t { Normal, BreakWord, Anywhere };
enum class TextTransform : std::uint8_t { None, Capitalize, Uppercase, Lowercase };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
struct VerticalAlign {
    enum class Kind : std::uint8_t { Baseline, Sub, Super, Top, TextTop, Middle, Bottom, TextBottom, Length };
    Kind kind = Kind::Baseline;
    LengthPercentage lp;
    bool operator==(const VerticalAlign&) const = default;
};
struct TextDecorationLine {
    static constexpr std::uint8_t UNDERLINE = 1, OVERLINE = 2, LINE_THROUGH = 4, BLINK = 8;
    std::uint8_t bits = 0;
    bool operator==(const TextDecorationLine&) const = default;
};
enum class LineStyle : std::uint8_t { None, Hidden, Solid, Double, Dotted, Dashed, Groove, Ridge, Inset, Outset, Wavy, Auto };
struct TextDecorationThickness {
    enum class Kind : std::uint8_t { Auto, FromFont, Length };
    Kind kind = Kind::Auto;
    LengthPercentage lp;
    bool operator==(const TextDecorationThickness&) const = default;
};

// ---- backgrounds, borders, effects ---------------------------------------------------

struct ColorStop {
    Color color;
    std::optional<LengthPercentage> position;  // conic: fraction of a turn as a percentage
    bool is_hint = false;                       // a transition hint (position only)
    bool operator==(const ColorStop&) const = default;
};
struct Gradient {
    enum class Kind : std::uint8_t { Linear, Radial, Conic };
    enum class RadialShape : std::uint8_t { Circle, Ellipse };
    enum class RadialExtent : std::uint8_t { ClosestSide, ClosestCorner, FarthestSide, FarthestCorner, Explicit };
    Kind kind = Kind::Linear;
    bool repeating = false;
    // linear: an angle in degrees (0 = to top), or "to" a side or a corner
    enum class Direction : std::uint8_t { Angle, Side, Corner };
    Direction direction = Direction::Angle;
    float angle_deg = 180;                   // Angle; for Side the equivalent angle as well
    std::int8_t side_x = 0, side_y = 0;      // Side/Corner: -1 left/top, +1 right/bottom, 0 none
    // radial and conic
    RadialShape shape = RadialShape::Ellipse;
    RadialExtent extent = RadialExtent::FarthestCorner;
    LengthPercentage radius_x, radius_y;
    LengthPercentage position_x = LengthPercentage::percent(0.5f), position_y = LengthPercentage::percent(0.5f);
    float from_angle_deg = 0;  // conic
    std::vector<ColorStop> stops;
    bool operator==(const Gradient&) const = default;
};
struct Image {
    enum class Kind : std::uint8_t { None, Url, Gradient };
    Kind kind = Kind::None;
    std::string url;                            // resolved URL text
    std::shared_ptr<const Gradient> gradient;
    bool operator==(const Image& o) const {
        return kind == o.kind && url == o.url &&
               (gradient == o.gradient || (gradient && o.gradient && *gradient == *o.gradient));
    }
};
enum class BackgroundRepeatKeyword : std::uint8_t { Repeat, Space, Round, NoRepeat };
enum class BoxArea : std::uint8_t { BorderBox, PaddingBox, ContentBox, Text };
enum class BackgroundAttachment : std::uint8_t { Scroll, Fixed, Local };
struct BackgroundSize {
    enum class Kind : std::uint8_t { Explicit, Cover, Contain };
    Kind kind = Kind::Explicit;
    LengthPercentageAuto width = LengthPercentageAuto::automatic();
    LengthPercentageAuto height = LengthPercentageAuto::automatic();
    bool operator==(const BackgroundSize&) const = default;
};
struct BackgroundLayer {
    Image image;
    LengthPercentage position_x = LengthPercentage::percent(0), position_y = LengthPercentage::percent(0);
    BackgroundSize size;
    BackgroundRepeatKeyword repeat_x = BackgroundRepeatKeyword::Repeat, repeat_y = BackgroundRepeatKeyword::Repeat;
    BoxArea clip = BoxArea::BorderBox;
    BoxArea origin = BoxArea::PaddingBox;
    BackgroundAttachment attachment = BackgroundAttachment::Scroll;
    bool operator==(const BackgroundLayer&) const = default;
};
struct BorderSide {
    std::int32_t width = 3 * APP_UNITS_PER_PX;  // app units, as specified (medium = 3px)
    LineStyle style = LineStyle::None;
    Color color = Color::current_color();
    /// The used width in CSS px: 0 when the style is none or hidden.
    float used_width_px() const;
    bool operator==(const BorderSide&) const = default;
};
struct CornerRadius {
    LengthPercentage x, y;
    bool operator==(const CornerRadius&) const = default;
};
struct BoxShadow {
    Color color = Color::current_color();
    float offset_x = 0, offset_y = 0, blur = 0, spread = 0;  // px
    bool inset = false;
    bool operator==(const BoxShadow&) const = default;
};
struct TransformOp {
    enum class Kind : std::uint8_t { Matrix, Matrix3d, Translate, Translate3d, Scale, Scale3d, Rotate,
                                     Rotate3d, Skew, Perspective };
    Kind kind = Kind::Translate;
    std::array<float, 16> m{};     // Matrix (a b c d e f) / Matrix3d (column-major 16)
    LengthPercentage tx, ty;       // Translate
    float tz = 0;                  // Translate3d z (px) / Perspective length
    float sx = 1, sy = 1, sz = 1;  // Scale
    float angle_x = 0, angle_y = 0;  // radians: Rotate (angle_x), Skew (x, y)
    float ax = 0, ay = 0, az = 1;  // Rotate3d axis
    bool operator==(const TransformOp&) const = default;
};
/// A 4x4 matrix, column-major (m[col * 4 + row]), acting on column vectors.
struct Matrix4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix4 identity() { return {}; }
    Matrix4 operator*(const Matrix4& o) const;
    bool is_2d() const;
    bool operator==(const Matrix4&) const = default;
};
enum class ObjectFit : std::uint8_t { Fill, Contain, Cover, None, ScaleDown };
enum class Cursor : std::uint8_t {
    Auto, Default, None, ContextMenu, Help, Pointer, Progress, Wait, Cell, Crosshair, Text,
    VerticalText, Alias, Copy, Move, NoDrop, NotAllowed, Grab, Grabbing, EResize, NResize,
    NeResize, NwResize, SResize, SeResize, SwResize, WResize, EwResize, NsResize, NeswResize,
    NwseResize, ColResize, RowResize, AllScroll, ZoomIn, ZoomOut,
};
enum class PointerEvents : std::uint8_t { Auto, None };
enum class ImageRendering : std::uint8_t { Auto, Smooth, HighQuality, CrispEdges, Pixelated };
enum class ListStylePosition : std::uint8_t { Outside, Inside };
enum class BorderCollapse : std::uint8_t { Separate, Collapse };
enum class TableLayout : std::uint8_t { Auto, Fixed };

struct ContentItem {
    enum class Kind : std::uint8_t { String, Counter, Counters, Attr, Url, OpenQuote, CloseQuote, NoOpenQuote, NoCloseQuote };
    Kind kind = Kind::String;
    std::string text;       // string, counter name, attribute name, url
    std::string separator;  // counters()
    bool operator==(const ContentItem&) const = default;
};
struct Content {
    enum class Kind : std::uint8_t { Normal, None, Items };
    Kind kind = Kind::Normal;
    std::vector<ContentItem> items;
    bool operator==(const Content&) const = default;
};

struct TimingList {  // transition/animation longhands, parsed and kept
    std::vector<std::string> values;  // serialized entries (names, timing functions)
    bool operator==(const TimingList&) const = default;
};

}  // namespace frelm
