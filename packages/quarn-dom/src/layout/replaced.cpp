// Sizes of replaced elements (images, canvases, SVG): known sizes, size styles, size
// attributes and the inherent size, with min/max violations resolved keeping the ratio.
#include "layout/bridge.hpp"

#include <cmath>
#include <limits>

namespace quarn_dom::layout_detail {

namespace {

// fmin and fmax return the other operand when one is NaN, so an undefined size takes on the limit:
// nan_min(NaN, 300) is 300.
float nan_min(float a, float b) { return std::fmin(a, b); }
float nan_max(float a, float b) { return std::fmax(a, b); }

}  // namespace

// Works on the content box throughout and adds padding and border back on return. The starting
// size comes from the first source that has a width or height: known dimensions, size styles,
// attributes, then the inherent size.
plokk::Size<float> compute_replaced_size(DocumentTree& tree, const plokk::LayoutInput& in, const ReplacedSizeInput& r,
                                         const plokk::LayoutStyle& st) {
    using OptF = std::optional<float>;
    const OptF pw = in.parent_size.width;
    const plokk::Size<float> pb{
        tree.resolve_or_zero(st.padding.left, pw) + tree.resolve_or_zero(st.padding.right, pw) +
            tree.resolve_or_zero(st.border.left, pw) + tree.resolve_or_zero(st.border.right, pw),
        tree.resolve_or_zero(st.padding.top, pw) + tree.resolve_or_zero(st.padding.bottom, pw) +
            tree.resolve_or_zero(st.border.top, pw) + tree.resolve_or_zero(st.border.bottom, pw)};
    // What box-sizing takes off a styled size to reach the content size. With 10 of padding on
    // each side, a border-box width of 200 means 180 of content; a content-box width stays 200.
    const plokk::Size<float> adj = st.box_sizing == plokk::BoxSizing::BORDER_BOX ? pb : plokk::Size<float>{0, 0};

    // A ratio only counts when it is finite and positive (an element without an inherent
    // size has none).
    OptF ratio = st.aspect_ratio ? *st.aspect_ratio : r.inherent_width / r.inherent_height;
    if (ratio && !(std::isfinite(*ratio) && *ratio > 0)) ratio.reset();
    const auto fallback_w = [&] { return r.attr_width.value_or(r.inherent_width); };
    const auto fallback_h = [&] { return r.attr_height.value_or(r.inherent_height); };
    // At least one side must be given. With a ratio of 2, a width of 300 gets a height of 150;
    // without a ratio the missing side comes from its attribute, then the inherent size. Two given
    // sides are kept even if they do not fit the ratio.
    const auto complete = [&](OptF w, OptF h) -> plokk::Size<float> {
        if (w && !h) h = ratio ? *w / *ratio : fallback_h();
        if (h && !w) w = ratio ? *h * *ratio : fallback_w();
        return {*w, *h};
    };

    // Under a min-content query percentages resolve against 0, so a width of 50% asks for no room.
    const plokk::OptionalSize bases{
        in.available_space.width.kind == plokk::AvailableSpace::Kind::MIN_CONTENT ? OptF(0.0f) : in.parent_size.width,
        in.available_space.height.kind == plokk::AvailableSpace::Kind::MIN_CONTENT ? OptF(0.0f)
                                                                                   : in.parent_size.height};
    OptF sw = tree.resolve(st.size.width, bases.width), sh = tree.resolve(st.size.height, bases.height);
    if (ratio && sw && !sh) sh = *sw / *ratio;
    if (ratio && sh && !sw) sw = *sh * *ratio;

    OptF minw = tree.resolve(st.min_size.width, in.parent_size.width);
    OptF minh = tree.resolve(st.min_size.height, in.parent_size.height);
    // The minimum is reduced to content size before the maximum is compared with it below.
    if (minw) *minw -= adj.width;
    if (minh) *minh -= adj.height;
    OptF maxw = tree.resolve(st.max_size.width, bases.width);
    OptF maxh = tree.resolve(st.max_size.height, bases.height);
    // Definite available space acts as a further maximum: a maximum of 500 in a space of 300
    // becomes 300.
    if (in.available_space.width.is_definite())
        maxw = maxw ? nan_min(*maxw, in.available_space.width.value) : in.available_space.width.value;
    if (in.available_space.height.is_definite())
        maxh = maxh ? nan_min(*maxh, in.available_space.height.value) : in.available_space.height.value;
    // The adjustment comes off max once; a larger min still wins.
    if (maxw) maxw = minw ? nan_max(*maxw - adj.width, *minw) : *maxw - adj.width;
    if (maxh) maxh = minh ? nan_max(*maxh - adj.height, *minh) : *maxh - adj.height;

    plokk::Size<float> size;
    const OptF kw = in.known_dimensions.width, kh = in.known_dimensions.height;
    if (kw || kh) {
        // Known dimensions include padding and border whatever box-sizing says, so the full amount
        // comes off here.
        size = complete(kw ? OptF(*kw - pb.width) : std::nullopt, kh ? OptF(*kh - pb.height) : std::nullopt);
    } else if (sw || sh) {
        size = complete(sw ? OptF(*sw - adj.width) : std::nullopt, sh ? OptF(*sh - adj.height) : std::nullopt);
    } else if (r.attr_width || r.attr_height) {
        size = complete(r.attr_width, r.attr_height);
    } else {
        size = {r.inherent_width, r.inherent_height};
    }
    // Subtracting padding can go below zero, which becomes 0. NaN is kept so that a limit can
    // still replace it.
    size.width = std::isnan(size.width) ? size.width : std::max(size.width, 0.0f);
    size.height = std::isnan(size.height) ? size.height : std::max(size.height, 0.0f);

    // The minimum is applied last and so wins over a smaller maximum.
    const auto clamp = [](float v, OptF lo, OptF hi) {
        if (hi) v = nan_min(v, *hi);
        if (lo) v = nan_max(v, *lo);
        return v;
    };
    if (!ratio) {
        // Without a ratio each axis is clamped on its own.
        plokk::Size<float> out{clamp(size.width, minw, maxw), clamp(size.height, minh, maxh)};
        if (!std::isfinite(out.width)) out.width = 0;
        if (!std::isfinite(out.height)) out.height = 0;
        return {out.width + pb.width, out.height + pb.height};
    }

    enum class V { None, Below, Above };
    // NaN fails both comparisons and counts as no violation.
    const auto violation = [](float v, OptF lo, OptF hi) {
        if (v < lo.value_or(0.0f)) return V::Below;
        if (v > hi.value_or(std::numeric_limits<float>::infinity())) return V::Above;
        return V::None;
    };
    const float W = size.width, H = size.height;
    V vw = violation(W, minw, maxw), vh = violation(H, minh, maxh);
    if (vw == V::Above && vh == V::Above) {
        // The tighter limit decides. For 400 by 200 with maximums 200 and 150, the factors are 0.5
        // and 0.75, so the width rules and the result is 200 by 100.
        if (*maxh / H >= *maxw / W) vh = V::None; else vw = V::None;
    } else if (vw == V::Below && vh == V::Below) {
        // Here the larger growth decides. For 50 by 25 with both minimums 100, the factors are 2
        // and 4, so the height rules and the result is 200 by 100.
        if (minh.value_or(0.0f) / H >= minw.value_or(0.0f) / W) vw = V::None; else vh = V::None;
    }
    const float rt = *ratio;
    const float lo_w = minw.value_or(0.0f), lo_h = minh.value_or(0.0f);
    plokk::Size<float> out{W, H};
    // The violating axis takes its limit and the other follows by the ratio, unless that would
    // break its own opposite limit, which then wins over the ratio.
    if (vw == V::Above && vh == V::None) {
        out = {*maxw, minh ? nan_max(*maxw / rt, *minh) : *maxw / rt};
    } else if (vw == V::Below && vh == V::None) {
        out = {lo_w, maxh ? nan_min(lo_w / rt, *maxh) : lo_w / rt};
    } else if (vw == V::None && vh == V::Above) {
        out = {minw ? nan_max(*maxh * rt, *minw) : *maxh * rt, *maxh};
    } else if (vw == V::None && vh == V::Below) {
        out = {maxw ? nan_min(lo_h * rt, *maxw) : lo_h * rt, lo_h};
    } else if (vw == V::Below && vh == V::Above) {
        // When the axes break opposite limits no size keeps the ratio, so both limits are used as
        // they are.
        out = {lo_w, *maxh};
    } else if (vw == V::Above && vh == V::Below) {
        out = {*maxw, lo_h};
    }
    // Nothing undefined leaves here: a size no rule could settle is 0.
    if (!std::isfinite(out.width)) out.width = 0;
    if (!std::isfinite(out.height)) out.height = 0;
    return {out.width + pb.width, out.height + pb.height};
}

}  // namespace quarn_dom::layout_detail
