// Helpers shared by the formatting contexts: optional arithmetic, value resolution, box model.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include <plokk/box_model.hpp>
#include <plokk/compute.hpp>

namespace plokk::detail {

using ::plokk::aspect_ratio_of;
using ::plokk::BoxModel;
using ::plokk::resolve_box_model;
using ::plokk::resolve_size_styles;
using ::plokk::SizeStyles;

constexpr float INF = std::numeric_limits<float>::infinity();

// ---- Optional arithmetic -------------------------------------------------------------------
// A missing limit leaves the value alone; a missing value stays missing.

inline OptionalFloat opt_min(OptionalFloat v, OptionalFloat limit) {
    if (v && limit) return std::min(*v, *limit);
    return v;
}
inline OptionalFloat opt_max(OptionalFloat v, OptionalFloat limit) {
    if (v && limit) return std::max(*v, *limit);
    return v;
}
/// Max first, then min: a minimum wins over a smaller maximum, as in CSS.
inline OptionalFloat opt_clamp(OptionalFloat v, OptionalFloat min, OptionalFloat max) {
    return opt_max(opt_min(v, max), min);
}
inline float clamp_f(float v, OptionalFloat min, OptionalFloat max) {
    if (max) v = std::min(v, *max);
    if (min) v = std::max(v, *min);
    return v;
}
inline OptionalFloat opt_add(OptionalFloat v, float d) { return v ? OptionalFloat(*v + d) : std::nullopt; }
inline OptionalFloat opt_sub(OptionalFloat v, float d) { return v ? OptionalFloat(*v - d) : std::nullopt; }
inline OptionalFloat opt_or(OptionalFloat a, OptionalFloat b) { return a ? a : b; }

inline OptionalSize size_or(const OptionalSize& a, const OptionalSize& b) {
    return {opt_or(a.width, b.width), opt_or(a.height, b.height)};
}
inline OptionalSize size_clamp(const OptionalSize& v, const OptionalSize& min, const OptionalSize& max) {
    return {opt_clamp(v.width, min.width, max.width), opt_clamp(v.height, min.height, max.height)};
}
inline OptionalSize size_add(const OptionalSize& v, Size<float> d) {
    return {opt_add(v.width, d.width), opt_add(v.height, d.height)};
}
inline OptionalSize size_sub(const OptionalSize& v, Size<float> d) {
    return {opt_sub(v.width, d.width), opt_sub(v.height, d.height)};
}

// ---- Value resolution ----------------------------------------------------------------------

inline OptionalFloat resolve(LayoutTree& tree, const Dimension& d, OptionalFloat basis) {
    return resolve_dimension(tree, d, basis);
}
inline float resolve_or_zero(LayoutTree& tree, const Dimension& d, OptionalFloat basis) {
    if (d.kind == Dimension::Kind::LENGTH) return d.value;  // the common case, kept cheap
    return resolve(tree, d, basis).value_or(0.0f);
}
inline Rect<float> resolve_rect(LayoutTree& tree, const Rect<Dimension>& r, OptionalFloat basis) {
    return {resolve_or_zero(tree, r.left, basis), resolve_or_zero(tree, r.right, basis),
            resolve_or_zero(tree, r.top, basis), resolve_or_zero(tree, r.bottom, basis)};
}
inline OptionalSize resolve_size(LayoutTree& tree, const Size<Dimension>& s, const OptionalSize& basis) {
    return {resolve(tree, s.width, basis.width), resolve(tree, s.height, basis.height)};
}


/// A width alone gives height = width / ratio; a height alone gives width = height x ratio.
inline OptionalSize apply_aspect_ratio(OptionalSize s, std::optional<float> ratio) {
    if (!ratio) return s;
    if (s.width && !s.height) s.height = *s.width / *ratio;
    else if (s.height && !s.width) s.width = *s.height * *ratio;
    return s;
}

/// Sizes fixed by the parent or by the size styles, with an aspect ratio carrying a fixed size
/// over to the other axis (clamped by that axis's min and max sizes).
inline OptionalSize transfer_aspect_ratio(OptionalSize s, std::optional<float> ratio, const OptionalSize& min,
                                          const OptionalSize& max) {
    if (!ratio) return s;
    if (s.width && !s.height) s.height = clamp_f(*s.width / *ratio, min.height, max.height);
    else if (s.height && !s.width) s.width = clamp_f(*s.height * *ratio, min.width, max.width);
    return s;
}

// ---- Box model -----------------------------------------------------------------------------


// A display:none child takes no space: it gets an empty layout in its order and its
// subtree a hidden layout. True when the child was such a child.
bool lay_out_if_hidden(LayoutTree& tree, NodeId child, const LayoutStyle& style, std::uint32_t order);


inline bool is_scroll_container(Overflow o) { return o == Overflow::HIDDEN || o == Overflow::SCROLL; }

/// Space taken by scrollbars: a vertical scrollbar takes width, a horizontal one height.
inline Size<float> scrollbar_gutter(const LayoutStyle& s) {
    return {s.overflow.y == Overflow::SCROLL ? s.scrollbar_width : 0.0f,
            s.overflow.x == Overflow::SCROLL ? s.scrollbar_width : 0.0f};
}

/// Offset of a relatively positioned box from its insets; left wins over right, top over bottom.
Point<float> relative_offset(LayoutTree& tree, const LayoutStyle& style, const OptionalSize& basis);

// ---- Child calls ---------------------------------------------------------------------------

LayoutOutput perform_child_layout(LayoutTree& tree, NodeId child, const OptionalSize& known,
                                  const OptionalSize& parent_size, Size<AvailableSpace> available,
                                  SizingMode sizing_mode = SizingMode::INHERENT_SIZE,
                                  BlockContext* block_context = nullptr,
                                  Line<bool> collapsible = {false, false});
Size<float> measure_child_size(LayoutTree& tree, NodeId child, const OptionalSize& known,
                               const OptionalSize& parent_size, Size<AvailableSpace> available,
                               SizingMode sizing_mode, RequestedAxis axis);

void store_layout(LayoutTree& tree, NodeId node, std::uint32_t order, Point<float> location,
                  const LayoutOutput& out, const BoxModel& box);

// ---- Absolutely positioned children --------------------------------------------------------

/// The containing block of an absolutely positioned child, from the container's border box.
struct ContainingBlock {
    Point<float> origin;
    Size<float> size;
};

/// The padding box of a container: its border box less borders and scrollbar gutters.
ContainingBlock padding_box(Size<float> container_size, Rect<float> border, Size<float> scrollbar);

/// Lays out an absolutely positioned child against its containing block. The static position
/// (where the child's margin box would start in flow, from the container's border box) is used
/// on an axis whose insets are both auto.
void layout_absolute_child(LayoutTree& tree, NodeId child, std::uint32_t order, ContainingBlock cb,
                           Point<float> static_position);

/// Moves an absolutely positioned child whose insets are both auto on an axis to its aligned
/// static position inside `area` (from the container's border box): `offset_of(free space)`
/// gives the distance from the area's start to the child's margin box.
template <class OffsetOf>
void align_static_position(LayoutTree& tree, NodeId child, AbsoluteAxis axis, float area_start, float area_size,
                           OffsetOf offset_of) {
    const LayoutStyle& s = tree.get_style(child);
    const bool h = axis == AbsoluteAxis::HORIZONTAL;
    if (!(h ? s.inset.left.is_auto() && s.inset.right.is_auto() : s.inset.top.is_auto() && s.inset.bottom.is_auto())) {
        return;
    }
    Layout l = tree.get_unrounded_layout(child);
    const float outer = l.size.get(axis) + l.margin.sum(axis);
    l.location.get(axis) = area_start + offset_of(area_size - outer) + l.margin.start(axis);
    tree.store_unrounded_layout(child, l);
}

// ---- Content alignment ---------------------------------------------------------------------

/// Offset of the first of `count` items (is_first) or the extra space before every later item,
/// distributing `free_space` by a content alignment value (CSS Box Alignment 5.3).
float content_alignment_offset(float free_space, std::size_t count, AlignContent alignment, bool is_first);

/// Fallback of distributed alignments when the free space is negative or there is one item.
AlignContent alignment_fallback(AlignContent a, float free_space, std::size_t count);

}  // namespace plokk::detail
