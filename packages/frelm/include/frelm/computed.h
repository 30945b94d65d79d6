// ComputedValues: every computed property of one element (or pseudo-element or
// anonymous box). Immutable once built and shared by reference; two styles compare
// equal field by field, which restyle damage can build on.
#pragma once

#include <frelm/values.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace frelm {

enum class PseudoElement : std::uint8_t { None, Before, After, Marker, Placeholder, Selection };

/// A custom property's value after var() substitution: its CSS text, and the engine's
/// parsed form of it (kept so that descendants substitute it without parsing again).
struct CustomPropertyValue {
    std::string text;
    std::shared_ptr<const void> parsed;  // engine-internal
    bool operator==(const CustomPropertyValue& o) const { return text == o.text; }
};
/// Custom properties by name (with the leading "--"): an element's own values over the
/// set it inherited, which is shared, not copied. `own` entries without a value remove an
/// inherited one (a guaranteed-invalid value).
class CustomProperties {
public:
    CustomProperties() = default;
    explicit CustomProperties(std::shared_ptr<const CustomProperties> inherited);
    /// The value of `name`, or null.
    const CustomPropertyValue* find(std::string_view name) const;
    void set(const std::string& name, CustomPropertyValue value);
    void remove(const std::string& name);
    /// Every value by name (inherited ones included).
    std::map<std::string, CustomPropertyValue> flatten() const;
    bool empty() const { return count_ == 0; }
    /// 128 bits over every (name, value) pair and their count: equal for sets that compare
    /// equal (what operator== compares).
    std::array<std::uint64_t, 3> digest() const { return {digest_[0], digest_[1], std::uint64_t(count_)}; }
    bool operator==(const CustomProperties& o) const;

private:
    // a name with its hash, worked out once for a lookup through every layer
    struct NameProbe {
        std::string_view name;
        std::size_t hash;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
        std::size_t operator()(const NameProbe& p) const { return p.hash; }
    };
    struct NameEq {
        using is_transparent = void;
        static std::string_view view(std::string_view s) { return s; }
        static std::string_view view(const NameProbe& p) { return p.name; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const { return view(a) == view(b); }
    };
    std::unordered_map<std::string, std::optional<CustomPropertyValue>, NameHash, NameEq> own_;
    std::shared_ptr<const CustomProperties> inherited_;
    // a digest of every (name, value) pair, inherited ones included, kept up to date by
    // set() and remove(): sets compare by it without walking their layers
    std::uint64_t digest_[2] = {0, 0};
    std::size_t count_ = 0;
    void toggle(std::string_view name, const CustomPropertyValue& value);
};

struct ComputedValues {
    PseudoElement pseudo = PseudoElement::None;

    // box
    Display display;
    Position position = Position::Static;
    Float float_ = Float::None;
    Clear clear = Clear::None;
    BoxSizing box_sizing = BoxSizing::ContentBox;
    Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
    Visibility visibility = Visibility::Visible;           // inherited
    Direction direction = Direction::Ltr;                  // inherited
    std::int32_t z_index = 0;
    bool z_index_auto = true;
    std::int32_t order = 0;
    float opacity = 1;

    // sizes, insets, margins, padding
    Size width, height, min_width, min_height;
    Size max_width = Size::none(), max_height = Size::none();
    AspectRatio aspect_ratio;
    LengthPercentageAuto top = LengthPercentageAuto::automatic(), right = LengthPercentageAuto::automatic(),
                         bottom = LengthPercentageAuto::automatic(), left = LengthPercentageAuto::automatic();
    LengthPercentageAuto margin_top = LengthPercentageAuto::px(0), margin_right = LengthPercentageAuto::px(0),
                         margin_bottom = LengthPercentageAuto::px(0), margin_left = LengthPercentageAuto::px(0);
    LengthPercentage padding_top, padding_right, padding_bottom, padding_left;

    // borders and outline
    BorderSide border_top, border_right, border_bottom, border_left;
    CornerRadius border_top_left_radius, border_top_right_radius, border_bottom_right_radius,
        border_bottom_left_radius;
    std::int32_t outline_width = 3 * APP_UNITS_PER_PX;  // app units
    LineStyle outline_style = LineStyle::None;
    Color outline_color = Color::current_color();
    float outline_offset = 0;  // px
    BorderCollapse border_collapse = BorderCollapse::Separate;  // inherited
    float border_spacing_x = 0, border_spacing_y = 0;           // inherited, px
    TableLayout table_layout = TableLayout::Auto;

    // flex, grid, alignment
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::Nowrap;
    float flex_grow = 0, flex_shrink = 1;
    Size flex_basis;  // Auto, Content or a size
    Alignment align_items = Alignment::of(AlignKeyword::Normal);
    Alignment align_self = Alignment::of(AlignKeyword::Auto);
    Alignment align_content = Alignment::of(AlignKeyword::Normal);
    Alignment justify_items = Alignment::of(AlignKeyword::Legacy);
    Alignment justify_self = Alignment::of(AlignKeyword::Auto);
    Alignment justify_content = Alignment::of(AlignKeyword::Normal);
    bool row_gap_normal = true, column_gap_normal = true;
    LengthPercentage row_gap, column_gap;
    GridTemplate grid_template_rows, grid_template_columns;
    GridTemplateAreas grid_template_areas;
    std::vector<TrackSize> grid_auto_rows{TrackSize{}}, grid_auto_columns{TrackSize{}};
    GridAutoFlow grid_auto_flow;
    GridLine grid_row_start, grid_row_end, grid_column_start, grid_column_end;

    // font and text (inherited unless noted)
    std::vector<FontFamily> font_family{FontFamily{{}, GenericFamily::Serif}};
    float font_size = 16;  // px
    FontWeight font_weight;
    FontStyle font_style;
    FontStretch font_stretch;
    std::vector<FontVariation> font_variation_settings;
    LineHeight line_height;
    LengthPercentage letter_spacing, word_spacing;
    TextAlign text_align = TextAlign::Start;
    LengthPercentage text_indent;
    TextTransform text_transform = TextTransform::None;
    WhiteSpace white_space = WhiteSpace::Normal;
    WordBreak word_break = WordBreak::Normal;
    OverflowWrap overflow_wrap = OverflowWrap::Normal;
    TextOverflow text_overflow = TextOverflow::Clip;  // not inherited
    VerticalAlign vertical_align;                       // not inherited
    TextDecorationLine text_decoration_line;            // not inherited
    LineStyle text_decoration_style = LineStyle::Solid; // not inherited
    Color text_decoration_color = Color::current_color();  // not inherited
    TextDecorationThickness text_decoration_thickness;  // not inherited

    // colour and paint
    Rgba color = Rgba::opaque(0, 0, 0);  // inherited
    Color caret_color = Color::current_color();  // inherited; auto computes to currentColor
    bool caret_color_auto = true;
    Color background_color = Color::transparent();
    std::vector<BackgroundLayer> background{BackgroundLayer{}};
    std::vector<BoxShadow> box_shadow;
    std::vector<TransformOp> transform;
    LengthPercentage transform_origin_x = LengthPercentage::percent(0.5f),
                     transform_origin_y = LengthPercentage::percent(0.5f);
    float transform_origin_z = 0;
    // individual transform properties (applied before `transform`: translate, rotate, scale)
    bool translate_none = true;
    LengthPercentage translate_x, translate_y;
    float translate_z = 0;
    bool rotate_none = true;
    float rotate_x = 0, rotate_y = 0, rotate_z = 1, rotate_angle_deg = 0;
    bool scale_none = true;
    float scale_x = 1, scale_y = 1, scale_z = 1;
    ObjectFit object_fit = ObjectFit::Fill;
    ImageRendering image_rendering = ImageRendering::Auto;  // inherited
    LengthPercentage object_position_x = LengthPercentage::percent(0.5f),
                     object_position_y = LengthPercentage::percent(0.5f);

    // ui, lists, generated content
    Cursor cursor = Cursor::Auto;                         // inherited
    PointerEvents pointer_events = PointerEvents::Auto;   // inherited
    Atom list_style_type = Atom("disc");                  // inherited; a keyword, or a quoted string
    bool list_style_type_is_string = false;
    ListStylePosition list_style_position = ListStylePosition::Outside;  // inherited
    Image list_style_image;                                // inherited
    Content content;

    // transitions and animations (parsed and kept; not run yet). An empty list stands for
    // the initial value: all / 0s / ease / 0s, and none / 0s / ease / 0s / 1 / normal /
    // none / running.
    TimingList transition_property, transition_duration, transition_timing_function, transition_delay;
    TimingList animation_name, animation_duration, animation_timing_function, animation_delay,
        animation_iteration_count, animation_direction, animation_fill_mode, animation_play_state;

    std::shared_ptr<const CustomProperties> custom_properties;  // inherited; null when none
    float root_font_size = 16;  // the root element's font-size (px), the basis of rem

    /// How white space collapses, from white-space (normal and nowrap collapse; pre, pre-wrap
    /// preserve; pre-line preserves breaks; break-spaces).
    WhiteSpaceCollapse white_space_collapse() const;
    /// Whether lines wrap, from white-space (pre and nowrap do not).
    TextWrapMode text_wrap_mode() const;
    /// word-break as used: break-word breaks like normal (its effect is in used_overflow_wrap).
    WordBreak used_word_break() const;
    /// overflow-wrap as used: anywhere when word-break is break-word.
    OverflowWrap used_overflow_wrap() const;

    /// The initial values (what an element gets with no rules and no parent).
    static const ComputedValues& initial();

    bool operator==(const ComputedValues& o) const;
};

using ComputedStyle = std::shared_ptr<const ComputedValues>;

/// Resolves the transform properties (translate, rotate, scale, then the transform list)
/// to one matrix for a reference box of the given size, with the transform-origin applied.
/// The box may be given in CSS px or device px; lengths scale with `scale` (device px per
/// CSS px, 1 for a CSS-px box).
Matrix4 resolve_transform(const ComputedValues& style, float box_width, float box_height, float scale = 1);
/// Whether any transform property is set.
bool has_transform(const ComputedValues& style);

}  // namespace frelm
