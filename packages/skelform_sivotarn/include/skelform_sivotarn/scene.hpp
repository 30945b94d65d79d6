#pragma once
// The scene-drawing interface: the records every scene operation is made of, and
// the SceneSink concept that drawers are written against.

#include <any>
#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace skelform_sivotarn {

// (x, y) -> (a*x + c*y + e, b*x + d*y + f); T * U applies U first, then T.
struct SceneTransform {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

    static SceneTransform identity() { return {}; }
    static SceneTransform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static SceneTransform scale(double s) { return {s, 0, 0, s, 0, 0}; }
    friend SceneTransform operator*(const SceneTransform& t, const SceneTransform& u) {
        return {t.a * u.a + t.c * u.b, t.b * u.a + t.d * u.b, t.a * u.c + t.c * u.d,
                t.b * u.c + t.d * u.d, t.a * u.e + t.c * u.f + t.e, t.b * u.e + t.d * u.f + t.f};
    }
    friend bool operator==(const SceneTransform&, const SceneTransform&) = default;
};

struct ScenePoint {
    double x = 0, y = 0;
    friend bool operator==(const ScenePoint&, const ScenePoint&) = default;
};

// Left, top, right, bottom.
struct SceneRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const SceneRect&, const SceneRect&) = default;
};

// Corner radii: top-left, top-right, bottom-right, bottom-left.
struct SceneRoundedRect {
    SceneRect rect;
    std::array<double, 4> radii{};
};

struct SceneCircle {
    ScenePoint center;
    double radius = 0;
};

struct SceneLine {
    ScenePoint p0, p1;
};

enum class PathElementTag : std::uint8_t { MoveTo = 0, LineTo = 1, QuadTo = 2, CurveTo = 3, ClosePath = 4 };

struct PathElement {
    PathElementTag tag = PathElementTag::MoveTo;
    std::array<ScenePoint, 3> points{};

    static PathElement move_to(ScenePoint p) { return {PathElementTag::MoveTo, {p}}; }
    static PathElement line_to(ScenePoint p) { return {PathElementTag::LineTo, {p}}; }
    static PathElement quad_to(ScenePoint c, ScenePoint p) { return {PathElementTag::QuadTo, {c, p}}; }
    static PathElement curve_to(ScenePoint c1, ScenePoint c2, ScenePoint p) {
        return {PathElementTag::CurveTo, {c1, c2, p}};
    }
    static PathElement close_path() { return {PathElementTag::ClosePath, {}}; }
};

struct ScenePath {
    std::vector<PathElement> elements;
};

// Straight sRGB RGBA, 0..1.
struct SceneColor {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const SceneColor&, const SceneColor&) = default;
};

struct GradientStop {
    float offset = 0;
    SceneColor color;
};

struct LinearGradient {
    ScenePoint start, end;
};
struct RadialGradient {
    ScenePoint start_center, end_center;
    float start_radius = 0, end_radius = 0;
};
struct SweepGradient {
    ScenePoint center;
    float start_angle = 0, end_angle = 0;
};

struct SceneGradient {
    std::variant<LinearGradient, RadialGradient, SweepGradient> kind;
    std::vector<GradientStop> stops;
    std::uint8_t repeat = 0;
    std::array<std::uint8_t, 3> settings{};
};

enum class ImageFormat : std::uint8_t { Rgba8 = 0, Bgra8 = 1 };

// Pixels with an id naming their content: the same id means the same size and pixels.
struct SceneImage {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::uint64_t id = 0;
    std::uint32_t width = 0, height = 0;
    ImageFormat format = ImageFormat::Rgba8;
    std::uint8_t alpha_type = 0;
};

struct SceneImageBrush {
    SceneImage image;
    float alpha = 1.0f;
    std::uint8_t x_extend = 0, y_extend = 0, quality = 0;
};

// Pixels a registered paint source renders on demand.
struct CustomPaint {
    std::uint64_t source_id = 0;
    std::uint32_t width = 0, height = 0;
    double scale = 1.0;
};

// What a custom paint source renders.
struct CustomTexture {
    enum class Kind : std::uint32_t { Pixels = 0, Native = 1, Nothing = 2 };
    Kind kind = Kind::Nothing;
    std::uint32_t width = 0, height = 0;
    std::uint32_t native_handle = 0;                              // Native
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;      // Pixels: RGBA, tightly packed
};

class CustomPaintSource {
public:
    virtual ~CustomPaintSource() = default;
    virtual CustomTexture render(std::uint32_t width, std::uint32_t height, double scale) = 0;
};

// A shared, type-erased brush value; drawn only when it holds a CustomPaint.
struct SceneCustomBrush {
    std::shared_ptr<const std::any> value;
};

using SceneBrush = std::variant<SceneColor, SceneGradient, SceneImageBrush, SceneCustomBrush>;

// Font file bytes shared with their id, and the face within the file.
struct SceneBlob {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::uint64_t id = 0;
};
struct SceneFont {
    SceneBlob data;
    std::uint32_t index = 0;
};

struct SceneGlyph {
    std::uint32_t id = 0;
    float x = 0, y = 0;
};

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };
enum class StrokeJoin : std::uint8_t { Bevel = 0, Miter = 1, Round = 2 };
enum class StrokeCap : std::uint8_t { Butt = 0, Square = 1, Round = 2 };

struct StrokeStyle {
    double width = 1.0;
    StrokeJoin join = StrokeJoin::Miter;
    double miter_limit = 4.0;
    StrokeCap start_cap = StrokeCap::Butt;
    StrokeCap end_cap = StrokeCap::Butt;
    std::vector<double> dash_pattern;
    double dash_offset = 0.0;
};

struct SceneBlendMode {
    std::uint8_t mix = 0;
    std::uint8_t compose = 3;
};

// Any shape argument: a view of one of the five shape records.
class SceneShape {
public:
    SceneShape(const SceneRect& r) : v_(&r) {}
    SceneShape(const SceneRoundedRect& r) : v_(&r) {}
    SceneShape(const SceneCircle& c) : v_(&c) {}
    SceneShape(const SceneLine& l) : v_(&l) {}
    SceneShape(const ScenePath& p) : v_(&p) {}

    using View = std::variant<const SceneRect*, const SceneRoundedRect*, const SceneCircle*, const SceneLine*,
                              const ScenePath*>;
    const View& view() const { return v_; }

private:
    View v_;
};

// The seven scene operations. Drawers take the sink as a template parameter
// constrained by this concept.
template <class S>
concept SceneSink = requires(S& sink, const SceneTransform& t, const SceneBrush& brush,
                             const std::optional<SceneTransform>& brush_transform, const SceneShape& shape,
                             const StrokeStyle& style, const SceneFont& font, std::span<const std::int16_t> coords,
                             std::vector<SceneGlyph> glyphs, const SceneRect& rect, const SceneColor& color,
                             const SceneBlendMode& blend) {
    sink.fill(FillRule::NonZero, t, brush, brush_transform, shape);
    sink.stroke(style, t, brush, brush_transform, shape);
    sink.draw_glyphs(font, 1.0f, false, coords, FillRule::NonZero, brush, 1.0f, t, brush_transform,
                     std::move(glyphs));
    sink.draw_box_shadow(t, rect, color, 0.0, 0.0);
    sink.push_layer(blend, 1.0f, t, shape);
    sink.push_clip_layer(t, shape);
    sink.pop_layer();
};

}  // namespace skelform_sivotarn
