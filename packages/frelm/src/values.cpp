/*
 * Turns style values into numbers and matrices, and compares styles for equality. Lengths resolve
 * recursively: a calc tree evaluates its children through the same resolve call that clamps the
 * node itself, so range limits hold at each level of the tree. Transforms are built on top of this
 * by converting lengths to device px and multiplying column-major matrices in a fixed order.
 * Custom properties form a chain of maps linked by inheritance, with a running digest and count
 * that let two sets be compared without walking them. The style comparison at the end relies on
 * these equality operators, so a change to one of them alters which styles count as the same.
 */
#include <frelm/computed.h>

#include <algorithm>
#include <cmath>

namespace frelm {

constexpr double PI = 3.14159265358979323846;

float clamp_to_range(float value, CalcRange range) {
    // NaN is handed on unchanged in all ranges, so an invalid input stays visible in the result
    // instead of depending on how min and max order it.
    if (std::isnan(value)) return value;
    switch (range) {
    case CalcRange::All: break;
    case CalcRange::NonNegative: return std::max(value, 0.0f);
    case CalcRange::AtLeastOne: return std::max(value, 1.0f);
    case CalcRange::ZeroToOne: return std::clamp(value, 0.0f, 1.0f);
    }
    return value;
}

namespace {

// Computes the node's raw value before its own range applies. Children go through resolve, not
// evaluate, so a child with a NonNegative range that sums to -5 contributes 0 here. Negate,
// Invert, Min and Max read children[0] unchecked, and Clamp reads three children, so the builder
// of the tree must supply them.
float evaluate(const CalcNode& n, float basis) {
    using Op = CalcNode::Op;
    const float value = n.value;
    const auto& children = n.children;
    switch (n.op) {
    case Op::Px: return value;
    // The percentage is stored as a fraction: 0.5 against a basis of 200 gives 100.
    case Op::Percent: return value * basis;
    case Op::Number: return value;
    case Op::Sum: {
        // Starting at 0 makes an empty sum 0; the product below starts at 1 for the same reason.
        float s = 0;
        for (const auto& c : children) s += c->resolve(basis);
        return s;
    }
    case Op::Product: {
        float p = 1;
        for (const auto& c : children) p *= c->resolve(basis);
        return p;
    }
    case Op::Negate: return -children[0]->resolve(basis);
    case Op::Invert: {
        float d = children[0]->resolve(basis);
        // A zero divisor gives 0 instead of infinity, so a division by zero makes the enclosing
        // product 0 when its other factors are finite.
        return d == 0 ? 0 : 1 / d;
    }
    case Op::Min: {
        // The first child seeds the result and is resolved again by the loop, which does not
        // change the minimum. Seeding with 0 instead would be wrong for all-positive children.
        float m = children[0]->resolve(basis);
        for (const auto& c : children) m = std::min(m, c->resolve(basis));
        return m;
    }
    case Op::Max: {
        float m = children[0]->resolve(basis);
        for (const auto& c : children) m = std::max(m, c->resolve(basis));
        return m;
    }
    case Op::Clamp: {
        float lo = children[0]->resolve(basis), v = children[1]->resolve(basis), hi = children[2]->resolve(basis);
        // The children are stored as lower bound, value, upper bound. The lower bound wins when
        // the bounds cross: with 10, 5, 3 the inner min gives 3 and the outer max gives 10.
        // std::clamp is not an option, since it is undefined when the lower bound exceeds the
        // upper.
        return std::max(lo, std::min(v, hi));
    }
    }
    return 0;
}

}  // namespace

float CalcNode::resolve(float basis) const { return clamp_to_range(evaluate(*this, basis), range); }

// Searches the tree for a Percent node and stops at the first one. It reports presence, not
// effect: a percentage of 0 still counts.
bool CalcNode::has_percent() const {
    if (op == Op::Percent) return true;
    for (const auto& c : children)
        if (c->has_percent()) return true;
    return false;
}

bool CalcNode::has_length() const {
    if (op == Op::Px) return true;
    for (const auto& c : children)
        if (c->has_length()) return true;
    return false;
}

// Structural comparison, not a numeric one. The order of children matters, so a sum of A and B
// differs from a sum of B and A although both resolve alike.
bool CalcNode::operator==(const CalcNode& o) const {
    // The child counts must match before the loop below, which indexes both lists with the same k.
    if (op != o.op || range != o.range || value != o.value || children.size() != o.children.size()) return false;
    for (std::size_t k = 0; k < children.size(); ++k)
        if (!(*children[k] == *o.children[k])) return false;
    return true;
}

float LengthPercentage::resolve(float basis) const {
    switch (kind) {
    case Kind::Length: return value;
    case Kind::Percentage: return value * basis;
    // A Calc value with no tree resolves to 0.
    case Kind::Calc: return calc ? calc->resolve(basis) : 0;
    }
    return 0;
}

// The kinds must match first, so a length of 0 and a percentage of 0 are different values.
bool LengthPercentage::operator==(const LengthPercentage& o) const {
    if (kind != o.kind) return false;
    if (kind != Kind::Calc) return value == o.value;
    // A shared tree, or two null ones, is settled by the pointer comparison. The deep comparison
    // runs when both trees exist, so one null tree against a real one is unequal.
    return calc == o.calc || (calc && o.calc && *calc == *o.calc);
}

float BorderSide::used_width_px() const {
    if (style == LineStyle::None || style == LineStyle::Hidden) return 0;
    // Both operands become float before the division, which keeps fractions of a pixel that an
    // integer division would drop.
    return float(width) / float(APP_UNITS_PER_PX);
}

// Elements are stored by column: row r of column c is at c * 4 + r. With column vectors, the
// product a * b applies b to a point first and a second.
Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[std::size_t(k * 4 + row)] * o.m[std::size_t(c * 4 + k)];
            r.m[std::size_t(c * 4 + row)] = s;
        }
    return r;
}

// Checks that the z row and column and the bottom row are those of the identity. The comparisons
// are exact, so the slightest rounding error in one of these elements makes the matrix count as
// 3D.
bool Matrix4::is_2d() const {
    return m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[10] == 1 &&
           m[11] == 0 && m[14] == 0 && m[15] == 1;
}

namespace {

// Sets the fourth column alone. Like the other builders here, it needs a default-constructed
// Matrix4 to be the identity.
Matrix4 translation(float x, float y, float z) {
    Matrix4 t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

// A length-percentage against a basis given in device px, lengths scaled to device px.
float scaled(const LengthPercentage& lp, float basis, float scale) {
    // The basis is brought down to the unit of the lengths before resolving, then the whole result
    // is scaled up. With scale 2 and a basis of 200, 50% becomes 200 / 2 * 0.5 * 2 = 100, while a
    // length of 10 becomes 20. Scaling after an undivided basis would double the percentage. A
    // scale of 0 skips the division and yields 0.
    return lp.resolve(scale > 0 ? basis / scale : basis) * scale;
}

Matrix4 rotation(float x, float y, float z, float radians) {
    Matrix4 r;
    // The general formula below computes m[10] as t * z * z + c, which rounding can move off 1,
    // and then is_2d would fail. Here m[10] is left untouched. A quarter turn gives m[1] = 1 and
    // m[4] = -1, up to rounding.
    if (x == 0 && y == 0 && z > 0) {  // about the z axis: keep the matrix exactly 2D
        float c = std::cos(radians), s = std::sin(radians);
        r.m[0] = c;
        r.m[1] = s;
        r.m[4] = -s;
        r.m[5] = c;
        return r;
    }
    // The formula needs a unit axis: (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). An axis of
    // length zero has no direction, so it returns the identity before the divisions.
    float len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return r;
    x /= len;
    y /= len;
    z /= len;
    float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    r.m[0] = t * x * x + c;     r.m[1] = t * x * y + s * z; r.m[2] = t * x * z - s * y;
    r.m[4] = t * x * y - s * z; r.m[5] = t * y * y + c;     r.m[6] = t * y * z + s * x;
    r.m[8] = t * x * z + s * y; r.m[9] = t * y * z - s * x; r.m[10] = t * z * z + c;
    return r;
}

// Builds the matrix of one list entry. w and h are the box size in device px, used as the bases
// for percentages in x and y.
Matrix4 op_matrix(const TransformOp& op, float w, float h, float scale) {
    Matrix4 r;
    using K = TransformOp::Kind;
    switch (op.kind) {
    case K::Matrix:
        // The six values fill the matrix two per column. The first four are ratios and stay as
        // they are; the last two are offsets and are scaled to device px.
        r.m[0] = op.m[0]; r.m[1] = op.m[1];
        r.m[4] = op.m[2]; r.m[5] = op.m[3];
        r.m[12] = op.m[4] * scale; r.m[13] = op.m[5] * scale;
        return r;
    case K::Matrix3d:
        r.m = op.m;
        r.m[12] *= scale;
        r.m[13] *= scale;
        r.m[14] *= scale;
        return r;
    case K::Translate: return translation(scaled(op.tx, w, scale), scaled(op.ty, h, scale), 0);
    case K::Translate3d: return translation(scaled(op.tx, w, scale), scaled(op.ty, h, scale), op.tz * scale);
    case K::Scale:
    case K::Scale3d:
        r.m[0] = op.sx;
        r.m[5] = op.sy;
        // The 2D form ignores sz and keeps 1, so the result still passes is_2d.
        r.m[10] = op.kind == K::Scale3d ? op.sz : 1;
        return r;
    // Plain rotations keep their angle in angle_x, in radians, the same field that skew uses for
    // its x angle.
    case K::Rotate: return rotation(0, 0, 1, op.angle_x);
    case K::Rotate3d: return rotation(op.ax, op.ay, op.az, op.angle_x);
    case K::Skew:
        // The x angle goes in m[4], which shifts x in proportion to y: at 45 degrees a point at y
        // = 10 moves by about 10 in x.
        r.m[4] = std::tan(op.angle_x);
        r.m[1] = std::tan(op.angle_y);
        return r;
    case K::Perspective:
        // A distance of 0 or less leaves the identity. A positive one is held to at least one
        // device px so that the quotient stays bounded: 500 at scale 2 gives -1/1000, while 0.25
        // at scale 2 is raised from 0.5 to 1 and gives -1.
        if (op.tz > 0) r.m[11] = -1.0f / std::max(op.tz * scale, 1.0f);
        return r;
    }
    return r;
}

}  // namespace

// Tests what is declared, not what it does: a rotation by 0 degrees counts as a transform as long
// as rotate_none is false.
bool has_transform(const ComputedValues& style) {
    return !style.transform.empty() || !style.translate_none || !style.rotate_none || !style.scale_none;
}

// Returns the matrix for a box measured in device px. The factors are multiplied left to right but
// act on a point from right to left: the origin is moved to zero, then the transform list, scale,
// rotate and translate act, and last the origin is moved back. Changing the order of these steps
// changes the result.
Matrix4 resolve_transform(const ComputedValues& style, float box_width, float box_height, float scale) {
    if (!has_transform(style)) return Matrix4::identity();
    float ox = scaled(style.transform_origin_x, box_width, scale);
    float oy = scaled(style.transform_origin_y, box_height, scale);
    float oz = style.transform_origin_z * scale;
    // The origin stays fixed under scaling and rotation. For a box 200 wide with a 50% origin, ox
    // is 100, and a scale of 2 takes x = 200 to (200 - 100) * 2 + 100 = 300.
    Matrix4 m = translation(ox, oy, oz);
    if (!style.translate_none)
        m = m * translation(scaled(style.translate_x, box_width, scale), scaled(style.translate_y, box_height, scale),
                            style.translate_z * scale);
    // This property holds degrees, unlike the angles in the transform list, so it is converted
    // here.
    if (!style.rotate_none)
        m = m * rotation(style.rotate_x, style.rotate_y, style.rotate_z, float(style.rotate_angle_deg * PI / 180.0));
    if (!style.scale_none) {
        Matrix4 sc;
        sc.m[0] = style.scale_x;
        sc.m[5] = style.scale_y;
        sc.m[10] = style.scale_z;
        m = m * sc;
    }
    // The list is multiplied in its own order, so its last entry acts on the point first.
    for (const auto& op : style.transform) m = m * op_matrix(op, box_width, box_height, scale);
    return m * translation(-ox, -oy, -oz);
}

// Walks from this set to its ancestors and lets the nearest entry decide. The returned pointer
// refers to storage inside the chain, so it must not be used after the entry is replaced.
const CustomPropertyValue* CustomProperties::find(std::string_view name) const {
    // The name is hashed once and the probe reused for the lookup in each map of the chain.
    const NameProbe probe{name, NameHash()(name)};
    for (const CustomProperties* p = this; p; p = p->inherited_.get()) {
        auto it = p->own_.find(probe);
        // An entry without a value marks a removed name. It ends the search with null, which hides
        // a value further up.
        if (it != p->own_.end()) return it->second ? &*it->second : nullptr;
    }
    return nullptr;
}

// Starts from the flattened ancestors and lays the own entries over them, so nearer values replace
// inherited ones and removal marks erase them.
std::map<std::string, CustomPropertyValue> CustomProperties::flatten() const {
    std::map<std::string, CustomPropertyValue> out;
    if (inherited_) out = inherited_->flatten();
    for (const auto& [name, value] : own_) {
        if (value) out.insert_or_assign(name, *value);
        else out.erase(name);
    }
    return out;
}

namespace {

// Spreads the bits of a hash over the whole word before it is XORed into the digest, so that
// similar entries do not leave similar patterns that could cancel out.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace

CustomProperties::CustomProperties(std::shared_ptr<const CustomProperties> inherited)
    : inherited_(std::move(inherited)) {
    // The digest covers the visible entries, inherited ones included, so a new child starts as
    // equal to its parent. It is a copy: a later change to the parent would not reach it. The
    // member is read because the parameter has been moved from.
    if (inherited_) {
        digest_[0] = inherited_->digest_[0];
        digest_[1] = inherited_->digest_[1];
        count_ = inherited_->count_;
    }
}

// XOR undoes itself, so the same call adds an entry to the digest or takes it out, and the order
// of additions does not matter. Just the name and the text take part.
void CustomProperties::toggle(std::string_view name, const CustomPropertyValue& value) {
    // two FNV-1a hashes of name, separator and text (with their own basis and prime), mixed:
    // both in one walk over the text
    constexpr std::uint64_t P0 = 0x100000001b3ull, P1 = 0x1000000001b3ull | 0x10000;
    std::uint64_t h0 = 0xcbf29ce484222325ull, h1 = 0x84222325cbf29ce4ull;
    for (char c : name) {
        // The cast stops bytes above 0x7F from being sign-extended where char is signed.
        h0 = (h0 ^ std::uint8_t(c)) * P0;
        h1 = (h1 ^ std::uint8_t(c)) * P1;
    }
    // Without a separator, name "ab" with text "c" would hash like name "a" with text "bc".
    h0 = (h0 ^ 0xFFu) * P0;  // separator: no byte of UTF-8 text
    h1 = (h1 ^ 0xFFu) * P1;
    for (char c : value.text) {
        h0 = (h0 ^ std::uint8_t(c)) * P0;
        h1 = (h1 ^ std::uint8_t(c)) * P1;
    }
    digest_[0] ^= mix(h0);
    digest_[1] ^= mix(h1);
}

// Keeps the digest and count in step with what find can see. Overriding an inherited name takes
// the old entry out and puts the new one in, so a parent with one name and a child that overrides
// it both have a count of 1.
void CustomProperties::set(const std::string& name, CustomPropertyValue value) {
    if (const CustomPropertyValue* old = find(name)) {
        toggle(name, *old);
        --count_;
    }
    // Must come before the value is moved into the map, as the digest needs its text. The old
    // entry is likewise read before the insertion that may overwrite it.
    toggle(name, value);
    ++count_;
    own_.insert_or_assign(name, std::optional(std::move(value)));
}

void CustomProperties::remove(const std::string& name) {
    if (const CustomPropertyValue* old = find(name)) {
        toggle(name, *old);
        --count_;
    }
    // A mark is stored instead of erasing the entry, since erasing would let an inherited value
    // show through again. Removing an unknown name also stores a mark but leaves digest and count
    // alone.
    own_.insert_or_assign(name, std::nullopt);
}

// How the entries are spread over the chain does not matter: an inherited value and an equal own
// value give the same digest.
bool CustomProperties::operator==(const CustomProperties& o) const {
    if (this == &o) return true;
    // 128 bits of digest over the same number of entries
    return count_ == o.count_ && digest_[0] == o.digest_[0] && digest_[1] == o.digest_[1];
}

const ComputedValues& ComputedValues::initial() {
    // Allocated once and not freed, so the reference stays valid even while other static objects
    // are being destroyed at exit.
    static const ComputedValues* v = new ComputedValues();
    return *v;
}

// A field left out of this list would not make two styles differ, so a new field that matters to
// comparison has to be added here.
bool ComputedValues::operator==(const ComputedValues& o) const {
    if (this == &o) return true;
    // Sets shared by pointer, or both absent, are equal at once. An absent set differs from a
    // present one even if the latter is empty. The call stands last in the chain, so it runs when
    // the other comparisons have all succeeded.
    auto custom_eq = [&] {
        if (custom_properties == o.custom_properties) return true;
        if (!custom_properties || !o.custom_properties) return false;
        return *custom_properties == *o.custom_properties;
    };
    return pseudo == o.pseudo && display == o.display && position == o.position && float_ == o.float_ &&
           clear == o.clear && box_sizing == o.box_sizing && overflow_x == o.overflow_x &&
           overflow_y == o.overflow_y && visibility == o.visibility && direction == o.direction &&
           z_index == o.z_index && z_index_auto == o.z_index_auto && order == o.order && opacity == o.opacity &&
           width == o.width && height == o.height && min_width == o.min_width && min_height == o.min_height &&
           max_width == o.max_width && max_height == o.max_height && aspect_ratio == o.aspect_ratio &&
           top == o.top && right == o.right && bottom == o.bottom && left == o.left &&
           margin_top == o.margin_top && margin_right == o.margin_right && margin_bottom == o.margin_bottom &&
           margin_left == o.margin_left && padding_top == o.padding_top && padding_right == o.padding_right &&
           padding_bottom == o.padding_bottom && padding_left == o.padding_left && border_top == o.border_top &&
           border_right == o.border_right && border_bottom == o.border_bottom && border_left == o.border_left &&
           border_top_left_radius == o.border_top_left_radius &&
           border_top_right_radius == o.border_top_right_radius &&
           border_bottom_right_radius == o.border_bottom_right_radius &&
           border_bottom_left_radius == o.border_bottom_left_radius && outline_width == o.outline_width &&
           outline_style == o.outline_style && outline_color == o.outline_color &&
           outline_offset == o.outline_offset && border_collapse == o.border_collapse && table_layout == o.table_layout &&
           border_spacing_x == o.border_spacing_x && border_spacing_y == o.border_spacing_y &&
           flex_direction == o.flex_direction && flex_wrap == o.flex_wrap && flex_grow == o.flex_grow &&
           flex_shrink == o.flex_shrink && flex_basis == o.flex_basis && align_items == o.align_items &&
           align_self == o.align_self && align_content == o.align_content && justify_items == o.justify_items &&
           justify_self == o.justify_self && justify_content == o.justify_content &&
           row_gap_normal == o.row_gap_normal && column_gap_normal == o.column_gap_normal &&
           row_gap == o.row_gap && column_gap == o.column_gap && grid_template_rows == o.grid_template_rows &&
           grid_template_columns == o.grid_template_columns && grid_template_areas == o.grid_template_areas &&
           grid_auto_rows == o.grid_auto_rows && grid_auto_columns == o.grid_auto_columns &&
           grid_auto_flow == o.grid_auto_flow && grid_row_start == o.grid_row_start &&
           grid_row_end == o.grid_row_end && grid_column_start == o.grid_column_start &&
           grid_column_end == o.grid_column_end && font_family == o.font_family && font_size == o.font_size &&
           font_weight == o.font_weight && font_style == o.font_style && font_stretch == o.font_stretch &&
           font_variation_settings == o.font_variation_settings && line_height == o.line_height &&
           letter_spacing == o.letter_spacing && word_spacing == o.word_spacing && text_align == o.text_align &&
           text_indent == o.text_indent && text_transform == o.text_transform && white_space == o.white_space &&
           word_break == o.word_break && overflow_wrap == o.overflow_wrap && text_overflow == o.text_overflow &&
           vertical_align == o.vertical_align && text_decoration_line == o.text_decoration_line &&
           text_decoration_style == o.text_decoration_style && text_decoration_color == o.text_decoration_color &&
           text_decoration_thickness == o.text_decoration_thickness && color == o.color &&
           caret_color == o.caret_color && caret_color_auto == o.caret_color_auto &&
           background_color == o.background_color && background == o.background && box_shadow == o.box_shadow &&
           transform == o.transform && transform_origin_x == o.transform_origin_x &&
           transform_origin_y == o.transform_origin_y && transform_origin_z == o.transform_origin_z &&
           object_fit == o.object_fit && image_rendering == o.image_rendering &&
           translate_none == o.translate_none && translate_x == o.translate_x && translate_y == o.translate_y &&
           translate_z == o.translate_z && rotate_none == o.rotate_none && rotate_x == o.rotate_x &&
           rotate_y == o.rotate_y && rotate_z == o.rotate_z && rotate_angle_deg == o.rotate_angle_deg &&
           scale_none == o.scale_none && scale_x == o.scale_x && scale_y == o.scale_y && scale_z == o.scale_z && object_position_x == o.object_position_x &&
           object_position_y == o.object_position_y && cursor == o.cursor && pointer_events == o.pointer_events &&
           list_style_type == o.list_style_type && list_style_type_is_string == o.list_style_type_is_string &&
           list_style_position == o.list_style_position && list_style_image == o.list_style_image &&
           content == o.content && transition_property == o.transition_property &&
           transition_duration == o.transition_duration &&
           transition_timing_function == o.transition_timing_function &&
           transition_delay == o.transition_delay && animation_name == o.animation_name &&
           animation_duration == o.animation_duration &&
           animation_timing_function == o.animation_timing_function && animation_delay == o.animation_delay &&
           animation_iteration_count == o.animation_iteration_count &&
           animation_direction == o.animation_direction && animation_fill_mode == o.animation_fill_mode &&
           animation_play_state == o.animation_play_state && root_font_size == o.root_font_size && custom_eq();
}

// Splits white_space into its handling of spaces; text_wrap_mode gives the wrapping half. Pre and
// PreWrap agree here and differ there.
WhiteSpaceCollapse ComputedValues::white_space_collapse() const {
    switch (white_space) {
    case WhiteSpace::Normal:
    case WhiteSpace::Nowrap: return WhiteSpaceCollapse::Collapse;
    case WhiteSpace::Pre:
    case WhiteSpace::PreWrap: return WhiteSpaceCollapse::Preserve;
    case WhiteSpace::PreLine: return WhiteSpaceCollapse::PreserveBreaks;
    case WhiteSpace::BreakSpaces: return WhiteSpaceCollapse::BreakSpaces;
    }
    return WhiteSpaceCollapse::Collapse;
}

TextWrapMode ComputedValues::text_wrap_mode() const {
    return white_space == WhiteSpace::Pre || white_space == WhiteSpace::Nowrap ? TextWrapMode::Nowrap
                                                                               : TextWrapMode::Wrap;
}

// BreakWord is expressed through a pair of values: this returns Normal while used_overflow_wrap
// returns Anywhere, overriding the element's own overflow_wrap. Callers need both methods to get
// the effect.
WordBreak ComputedValues::used_word_break() const {
    return word_break == WordBreak::BreakWord ? WordBreak::Normal : word_break;
}

OverflowWrap ComputedValues::used_overflow_wrap() const {
    return word_break == WordBreak::BreakWord ? OverflowWrap::Anywhere : overflow_wrap;
}

}  // namespace frelm
