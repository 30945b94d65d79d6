// Restyle damage: which stages must run again after an element's computed style changed.
#include <frelm/style_data.h>

namespace frelm {

bool ElementStyles::operator==(const ElementStyles& o) const {
    auto eq = [](const ComputedStyle& a, const ComputedStyle& b) { return a == b || (a && b && *a == *b); };
    return eq(primary, o.primary) && eq(before, o.before) && eq(after, o.after) && eq(marker, o.marker);
}

namespace {

using CV = ComputedValues;

template <typename... M>
bool any_differs(const CV& a, const CV& b, M... members) {
    return ((!(a.*members == b.*members)) || ...);
}

template <typename... M>
void take(CV& dst, const CV& src, M... members) {
    ((dst.*members = src.*members), ...);
}

bool out_of_flow(const CV& s) {
    return s.position == Position::Absolute || s.position == Position::Fixed || s.float_ != Float::None;
}

// Fields whose change needs painting only.
void take_repaint_fields(CV& dst, const CV& src) {
    take(dst, src, &CV::color, &CV::caret_color, &CV::caret_color_auto, &CV::background_color, &CV::visibility,
         &CV::cursor, &CV::pointer_events, &CV::image_rendering, &CV::object_fit, &CV::object_position_x,
         &CV::object_position_y, &CV::outline_color, &CV::text_decoration_line, &CV::text_decoration_style,
         &CV::text_decoration_color, &CV::text_decoration_thickness, &CV::border_top_left_radius,
         &CV::border_top_right_radius, &CV::border_bottom_right_radius, &CV::border_bottom_left_radius,
         &CV::transition_property, &CV::transition_duration, &CV::transition_timing_function,
         &CV::transition_delay, &CV::animation_name, &CV::animation_duration, &CV::animation_timing_function,
         &CV::animation_delay, &CV::animation_iteration_count, &CV::animation_direction, &CV::animation_fill_mode,
         &CV::animation_play_state);
    // border colours; widths and styles change the geometry
    dst.border_top.color = src.border_top.color;
    dst.border_right.color = src.border_right.color;
    dst.border_bottom.color = src.border_bottom.color;
    dst.border_left.color = src.border_left.color;
    // background layers keep their geometry-free parts
    if (dst.background.size() == src.background.size()) dst.background = src.background;
}

// Fields whose change may reorder painting.
void take_stacking_fields(CV& dst, const CV& src) {
    take(dst, src, &CV::z_index, &CV::z_index_auto, &CV::opacity);
}

// Fields whose change moves overflow areas without a new layout.
void take_overflow_fields(CV& dst, const CV& src) {
    take(dst, src, &CV::box_shadow, &CV::outline_width, &CV::outline_style, &CV::outline_offset, &CV::transform,
         &CV::transform_origin_x, &CV::transform_origin_y, &CV::transform_origin_z, &CV::translate_none,
         &CV::translate_x, &CV::translate_y, &CV::translate_z, &CV::rotate_none, &CV::rotate_x, &CV::rotate_y,
         &CV::rotate_z, &CV::rotate_angle_deg, &CV::scale_none, &CV::scale_x, &CV::scale_y, &CV::scale_z);
}

bool makes_box(const ComputedStyle& s) { return s && s->content.kind == Content::Kind::Items && !s->display.is_none(); }

}  // namespace

std::uint16_t compute_damage(const ComputedValues& o, const ComputedValues& n) {
    if (o == n) return 0;
    if (!(o.display == n.display) || out_of_flow(o) != out_of_flow(n) || !(o.content == n.content))
        return RestyleDamage::ALL_DAMAGE;
    // A table's grid is built with its boxes, from its table-layout and border-collapse.
    if (n.display.inside == DisplayInside::Table &&
        (o.table_layout != n.table_layout || o.border_collapse != n.border_collapse))
        return RestyleDamage::ALL_DAMAGE;
    // Take the cheaper classes of fields from the old style into a copy of the new one:
    // whatever still differs afterwards needs a layout.
    CV probe = n;
    take_repaint_fields(probe, o);
    take_stacking_fields(probe, o);
    take_overflow_fields(probe, o);
    if (!(probe == o)) return RestyleDamage::RELAYOUT;
    probe = n;
    take_repaint_fields(probe, o);
    take_stacking_fields(probe, o);
    if (!(probe == o)) return RestyleDamage::RECALCULATE_OVERFLOW;
    probe = n;
    take_repaint_fields(probe, o);
    if (!(probe == o)) {
        // transparency changes only repaint unless it crosses "fully opaque" (a new stacking context)
        bool stacking = o.z_index != n.z_index || o.z_index_auto != n.z_index_auto || ((o.opacity < 1) != (n.opacity < 1));
        return stacking ? RestyleDamage::REBUILD_STACKING_CONTEXT : RestyleDamage::REPAINT;
    }
    return RestyleDamage::REPAINT;
}

std::uint16_t compute_damage(const ElementStyles& o, const ElementStyles& n) {
    std::uint16_t d = 0;
    if (o.primary && n.primary) d |= compute_damage(*o.primary, *n.primary);
    else if (o.primary || n.primary) d |= RestyleDamage::ALL_DAMAGE;
    for (auto pair : {std::pair(&o.before, &n.before), std::pair(&o.after, &n.after), std::pair(&o.marker, &n.marker)}) {
        const ComputedStyle& a = *pair.first;
        const ComputedStyle& b = *pair.second;
        if (makes_box(a) != makes_box(b)) d |= RestyleDamage::ALL_DAMAGE;
        else if (a && b) d |= compute_damage(*a, *b);
        else if (bool(a) != bool(b)) d |= RestyleDamage::RELAYOUT;  // a marker appearing or going
    }
    return d;
}

}  // namespace frelm
