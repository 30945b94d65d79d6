// Box-model and size helpers: the values every formatting context reads off a node's style,
// public so that hosts laying out their own boxes (inline content, replaced elements) size them
// exactly as the engine does.
#pragma once

#include <cmath>
#include <optional>

#include <plokk/tree.hpp>

namespace plokk {

/// A dimension resolved against a basis: lengths as they are, percentages and calc() of the
/// basis (none without one), auto none.
inline OptionalFloat resolve_dimension(LayoutTree& tree, const Dimension& d, OptionalFloat basis) {
    switch (d.kind) {
    case Dimension::Kind::LENGTH: return d.value;
    case Dimension::Kind::PERCENT: return basis ? OptionalFloat(*basis * d.value) : std::nullopt;
    case Dimension::Kind::CALC: return basis ? OptionalFloat(tree.resolve_calc_value(d.calc, *basis)) : std::nullopt;
    case Dimension::Kind::AUTO: break;
    }
    return std::nullopt;
}

/// Margins, padding and borders in px (percentages of `percent_basis`, the containing block's
/// width, 0 without one).
struct BoxModel {
    Rect<float> margin;             // auto margins count 0 here
    Rect<bool> margin_is_auto;
    Rect<float> padding;
    Rect<float> border;
    Rect<float> padding_border;     // padding + border per side
    Size<float> pb_sum;             // horizontal and vertical sums of padding_border
    Size<float> sizing_adjustment;  // added to content-box size styles to get border-box sizes
};

BoxModel resolve_box_model(LayoutTree& tree, const LayoutStyle& style, OptionalFloat percent_basis);

/// Border-box size, min size and max size from the style (the aspect ratio applied to size and
/// min size), resolved against `parent_size`.
struct SizeStyles {
    OptionalSize size;
    OptionalSize min;
    OptionalSize max;
};

SizeStyles resolve_size_styles(LayoutTree& tree, const LayoutStyle& style, const OptionalSize& parent_size,
                               Size<float> sizing_adjustment);

/// The style's aspect ratio when it is usable: finite and positive (a ratio with a zero or
/// infinite term, or NaN, counts as none).
inline std::optional<float> aspect_ratio_of(const LayoutStyle& s) {
    if (s.aspect_ratio && std::isfinite(*s.aspect_ratio) && *s.aspect_ratio > 0.0f) return s.aspect_ratio;
    return std::nullopt;
}

}  // namespace plokk
