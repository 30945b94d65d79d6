// Small geometry records used by the box layout engine. All lengths are CSS px as f32.
#pragma once

#include <optional>

namespace plokk {

enum class AbsoluteAxis { HORIZONTAL, VERTICAL };

inline AbsoluteAxis other_axis(AbsoluteAxis axis) {
    return axis == AbsoluteAxis::HORIZONTAL ? AbsoluteAxis::VERTICAL : AbsoluteAxis::HORIZONTAL;
}

template <class T>
struct Size {
    T width{};
    T height{};

    T& get(AbsoluteAxis axis) { return axis == AbsoluteAxis::HORIZONTAL ? width : height; }
    const T& get(AbsoluteAxis axis) const { return axis == AbsoluteAxis::HORIZONTAL ? width : height; }
    bool operator==(const Size&) const = default;
};

template <class T>
struct Point {
    T x{};
    T y{};

    T& get(AbsoluteAxis axis) { return axis == AbsoluteAxis::HORIZONTAL ? x : y; }
    const T& get(AbsoluteAxis axis) const { return axis == AbsoluteAxis::HORIZONTAL ? x : y; }
    bool operator==(const Point&) const = default;
};

/// The four sides of a box (margins, borders, padding, insets).
template <class T>
struct Rect {
    T left{};
    T right{};
    T top{};
    T bottom{};

    T horizontal_sum() const { return left + right; }
    T vertical_sum() const { return top + bottom; }
    T sum(AbsoluteAxis axis) const { return axis == AbsoluteAxis::HORIZONTAL ? left + right : top + bottom; }
    T start(AbsoluteAxis axis) const { return axis == AbsoluteAxis::HORIZONTAL ? left : top; }
    T end(AbsoluteAxis axis) const { return axis == AbsoluteAxis::HORIZONTAL ? right : bottom; }
    Size<T> sums() const { return {left + right, top + bottom}; }
    bool operator==(const Rect&) const = default;
};

/// A start and an end value along one axis.
template <class T>
struct Line {
    T start{};
    T end{};
    bool operator==(const Line&) const = default;
};

using OptionalFloat = std::optional<float>;
using OptionalSize = Size<OptionalFloat>;

}  // namespace plokk
