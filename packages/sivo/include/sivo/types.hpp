#pragma once
// Value types of the vector drawing library: colours, transforms, paints,
// scissors, blend settings, vertices and errors.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sivo {

// Straight (not premultiplied) RGBA, each 0..1.
struct SivoColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    friend bool operator==(const SivoColor&, const SivoColor&) = default;
};

// (x, y) -> (a*x + c*y + e, b*x + d*y + f).
struct SivoTransform {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float e = 0.0f;
    float f = 0.0f;

    static SivoTransform identity() { return {}; }
    static SivoTransform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }

    // Replaces *this by the map that applies *this first and then s.
    void multiply(const SivoTransform& s);
    // The inverse; the identity when |det| < 1e-6.
    SivoTransform inverse() const;
    float average_scale() const;
    std::pair<float, float> apply(float x, float y) const { return {a * x + c * y + e, b * x + d * y + f}; }

    friend bool operator==(const SivoTransform&, const SivoTransform&) = default;
};

struct SivoPaint {
    std::optional<std::uint64_t> image;
    SivoTransform transform;
    std::array<float, 2> extent{0.0f, 0.0f};
    SivoColor inner_color;
    SivoColor outer_color;
    float radius = 0.0f;
    float feather = 1.0f;

    static SivoPaint color(SivoColor c);
    static SivoPaint linear_gradient(float sx, float sy, float ex, float ey, SivoColor inner, SivoColor outer);
    static SivoPaint radial_gradient(float cx, float cy, float inner_radius, float outer_radius, SivoColor inner,
                                     SivoColor outer);
    static SivoPaint box_gradient(float x, float y, float w, float h, float radius, float feather, SivoColor inner,
                                  SivoColor outer);
    static SivoPaint image_pattern(float ox, float oy, float w, float h, float angle, std::uint64_t image, float alpha);

    friend bool operator==(const SivoPaint&, const SivoPaint&) = default;
};

// Scissor rectangle: transform of its centre-origin space and half extents.
// A negative first extent means no scissor.
struct SivoScissor {
    SivoTransform transform{0, 0, 0, 0, 0, 0};
    std::array<float, 2> extent{-1.0f, -1.0f};

    bool active() const { return extent[0] >= 0.0f; }
    friend bool operator==(const SivoScissor&, const SivoScissor&) = default;
};

enum class BlendFactor : std::uint8_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    OneMinusSrcColor = 3,
    DstColor = 4,
    OneMinusDstColor = 5,
    SrcAlpha = 6,
    OneMinusSrcAlpha = 7,
    DstAlpha = 8,
    OneMinusDstAlpha = 9,
    SrcAlphaSaturate = 10,
};

// Source colour, destination colour, source alpha, destination alpha.
// The default is premultiplied source-over.
struct CompositeOperation {
    BlendFactor src_rgb = BlendFactor::One;
    BlendFactor dst_rgb = BlendFactor::OneMinusSrcAlpha;
    BlendFactor src_alpha = BlendFactor::One;
    BlendFactor dst_alpha = BlendFactor::OneMinusSrcAlpha;

    friend bool operator==(const CompositeOperation&, const CompositeOperation&) = default;
};

enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };
enum class Winding : std::uint8_t { Solid = 0, Hole = 1 };

enum class TextureKind : std::uint8_t { Rgba = 0, Alpha = 1 };

// Image flag bits the library and its backends read.
namespace image_flags {
inline constexpr std::uint32_t FLIP_Y = 8;
inline constexpr std::uint32_t PREMULTIPLIED = 16;
inline constexpr std::uint32_t NEAREST = 32;
}  // namespace image_flags

// Position in device pixels and texture or fringe coordinate.
struct SivoVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;

    friend bool operator==(const SivoVertex&, const SivoVertex&) = default;
};

// A positioned glyph of a run, in user space.
struct SivoGlyph {
    float x = 0.0f;
    float y = 0.0f;
    std::uint16_t id = 0;
};

struct SivoError {
    enum class Kind : std::uint8_t { Texture = 0, Shader = 1, Font = 2 };
    Kind kind = Kind::Texture;
    std::string message;

    static SivoError texture(std::string m) { return {Kind::Texture, std::move(m)}; }
    static SivoError shader(std::string m) { return {Kind::Shader, std::move(m)}; }
    static SivoError font(std::string m) { return {Kind::Font, std::move(m)}; }

    const char* kind_name() const;
    // The kind's name followed by the message in double quotes inside parentheses,
    // e.g. Font("Glyph too large for atlas").
    std::string debug_text() const;
    friend bool operator==(const SivoError&, const SivoError&) = default;
};

// Success, or the error that stopped an operation. Reads as the launcher's results do:
// true when the operation succeeded.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(SivoError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const SivoError& error() const { return *error_; }
    friend bool operator==(const Status&, const Status&) = default;

private:
    std::optional<SivoError> error_;
};

// A value or an error.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(SivoError error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const SivoError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, SivoError> v_;
};

}  // namespace sivo
