// Layout call records: what a node is asked (LayoutInput), what it answers (LayoutOutput),
// and what is stored per node (Layout).
#pragma once

#include <algorithm>
#include <cstdint>

#include <plokk/geometry.hpp>

namespace plokk {

/// Space offered to a node along one axis: a definite amount, or a min-/max-content constraint.
struct AvailableSpace {
    enum class Kind : std::uint8_t { DEFINITE, MIN_CONTENT, MAX_CONTENT };
    Kind kind = Kind::MAX_CONTENT;
    float value = 0.0f;  // DEFINITE only

    static constexpr AvailableSpace definite(float v) { return {Kind::DEFINITE, v}; }
    static constexpr AvailableSpace min_content() { return {Kind::MIN_CONTENT, 0.0f}; }
    static constexpr AvailableSpace max_content() { return {Kind::MAX_CONTENT, 0.0f}; }
    static AvailableSpace from(OptionalFloat v) { return v ? definite(*v) : max_content(); }

    bool is_definite() const { return kind == Kind::DEFINITE; }
    OptionalFloat as_option() const { return is_definite() ? OptionalFloat(value) : std::nullopt; }
    /// True when both are definite and within f32 epsilon, or both the same constraint.
    bool roughly_equals(const AvailableSpace& o) const;
    AvailableSpace minus(float v) const { return is_definite() ? definite(value - v) : *this; }
    AvailableSpace maybe_minus(OptionalFloat v) const { return v ? minus(*v) : *this; }
    bool operator==(const AvailableSpace&) const = default;
};

enum class RunMode : std::uint8_t { PERFORM_LAYOUT, COMPUTE_SIZE, PERFORM_HIDDEN_LAYOUT };
/// CONTENT_SIZE ignores the node's own size styles (used to measure content contributions).
enum class SizingMode : std::uint8_t { CONTENT_SIZE, INHERENT_SIZE };
enum class RequestedAxis : std::uint8_t { HORIZONTAL, VERTICAL, BOTH };

struct LayoutInput {
    OptionalSize known_dimensions{};  // border-box sizes the parent has fixed
    OptionalSize parent_size{};       // percentage bases
    Size<AvailableSpace> available_space{};
    RunMode run_mode = RunMode::PERFORM_LAYOUT;
    SizingMode sizing_mode = SizingMode::INHERENT_SIZE;
    RequestedAxis axis = RequestedAxis::BOTH;
    Line<bool> vertical_margins_are_collapsible{false, false};
};

/// The largest positive and the most negative of a set of adjoining margins (CSS 2.2 8.3.1).
struct CollapsibleMarginSet {
    float positive = 0.0f;
    float negative = 0.0f;

    static CollapsibleMarginSet from_margin(float m) {
        return m >= 0 ? CollapsibleMarginSet{m, 0.0f} : CollapsibleMarginSet{0.0f, m};
    }
    CollapsibleMarginSet collapse_with_margin(float m) const {
        return {std::max(positive, m), std::min(negative, m)};
    }
    CollapsibleMarginSet collapse_with_set(CollapsibleMarginSet o) const {
        return {std::max(positive, o.positive), std::min(negative, o.negative)};
    }
    float resolve() const { return positive + negative; }
    bool operator==(const CollapsibleMarginSet&) const = default;
};

struct LayoutOutput {
    Size<float> size{};
    Size<float> content_size{};
    Point<OptionalFloat> first_baselines{};
    CollapsibleMarginSet top_margin{};     // includes the node's own top margin
    CollapsibleMarginSet bottom_margin{};  // includes the node's own bottom margin
    bool margins_can_collapse_through = false;

    static LayoutOutput hidden() { return {}; }
    static LayoutOutput from_size(Size<float> s) { return {s, {}, {}, {}, {}, false}; }
    bool operator==(const LayoutOutput&) const = default;
};

/// The stored result for one node, relative to its layout parent's border box.
struct Layout {
    std::uint32_t order = 0;
    Point<float> location{};
    Size<float> size{};
    Size<float> content_size{};
    Size<float> scrollbar_size{};
    Rect<float> border{};
    Rect<float> padding{};
    Rect<float> margin{};

    static Layout with_order(std::uint32_t order) {
        Layout l;
        l.order = order;
        return l;
    }
    bool operator==(const Layout&) const = default;
};

}  // namespace plokk
