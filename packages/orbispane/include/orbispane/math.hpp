#pragma once
// Small value types shared by the framework's drawing code.

#include <array>
#include <cstdint>

namespace orbispane {

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Integer rectangle in framebuffer pixels (clip and viewport).
struct IRect {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const IRect&, const IRect&) = default;
};

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

// 4 x 4 matrix, column-major (m[column * 4 + row]).
struct Mat4 {
    std::array<float, 16> m{};

    static Mat4 identity();
    static Mat4 translation(float x, float y, float z);
    static Mat4 scale(float x, float y, float z);
    static Mat4 rotation_z(float radians);
    // Maps x 0..width onto -1..1 and y 0..height onto 1..-1, z scaled by -1.
    static Mat4 screen_projection(float width, float height);

    friend Mat4 operator*(const Mat4& left, const Mat4& right);
    friend bool operator==(const Mat4&, const Mat4&) = default;
    // Applies the matrix to (x, y, z, 1).
    std::array<float, 4> transform(float x, float y, float z) const;
};

}  // namespace orbispane
