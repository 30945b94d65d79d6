/*
 * Builds and applies 4x4 matrices stored by column: row r of column c is m[c * 4 + r], which puts
 * translation in elements 12 to 14. The builders write only some elements and rely on a new Mat4
 * being zeroed.
 */
#include <orbispane/math.hpp>

#include <cmath>

namespace orbispane {

Mat4 Mat4::identity() {
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Mat4 Mat4::translation(float x, float y, float z) {
    Mat4 r = identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Mat4 Mat4::scale(float x, float y, float z) {
    Mat4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    r.m[15] = 1.0f;
    return r;
}

Mat4 Mat4::rotation_z(float radians) {
    Mat4 r = identity();
    const float c = std::cos(radians), s = std::sin(radians);
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}

// Maps the top left corner to (-1, 1) and the bottom right to (1, -1). At 800 by 600, the point
// (400, 300) lands on (0, 0).
Mat4 Mat4::screen_projection(float width, float height) {
    Mat4 r;
    r.m[0] = 2.0f / width;
    r.m[5] = -2.0f / height;
    r.m[10] = -1.0f;
    r.m[12] = -1.0f;
    r.m[13] = 1.0f;
    r.m[15] = 1.0f;
    return r;
}

// The product applies b first, then a.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    }
    return r;
}

std::array<float, 4> Mat4::transform(float x, float y, float z) const {
    std::array<float, 4> out{};
    const float v[4] = {x, y, z, 1.0f};
    for (int row = 0; row < 4; ++row) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * v[k];
        out[row] = sum;
    }
    return out;
}

}  // namespace orbispane
