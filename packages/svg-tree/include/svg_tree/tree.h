// The render tree an SVG document is converted into: groups, paths, images and text,
// every node with its absolute transform, every length resolved and every reference
// (gradients, clip paths, nested documents) made concrete.
#pragma once

#include <svg_tree/font_database.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace svg_tree {

/// x' = sx*x + kx*y + tx, y' = ky*x + sy*y + ty.
struct Transform {
    float sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;

    static Transform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }
    /// this * other: applies other first, then this.
    Transform operator*(const Transform& o) const {
        return {sx * o.sx + kx * o.ky, sx * o.kx + kx * o.sy, ky * o.sx + sy * o.ky,
                ky * o.kx + sy * o.sy, sx * o.tx + kx * o.ty + tx, ky * o.tx + sy * o.ty + ty};
    }
    std::array<float, 2> apply(float x, float y) const { return {sx * x + kx * y + tx, ky * x + sy * y + ty}; }
    bool is_identity() const { return *this == Transform{}; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

/// x, y, width, height.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Stop {
    float offset = 0;
    Color color;
    float opacity = 1;
};

struct LinearGradient {
    float x1 = 0, y1 = 0, x2 = 1, y2 = 0;
    Transform transform;
    std::vector<Stop> stops;
};

struct RadialGradient {
    float cx = 0.5f, cy = 0.5f, r = 0.5f, fx = 0.5f, fy = 0.5f;
    Transform transform;
    std::vector<Stop> stops;
};

/// A pattern paint; its content is not kept (it is drawn as an error marker).
struct Pattern {};

using Paint = std::variant<Color, std::shared_ptr<const LinearGradient>, std::shared_ptr<const RadialGradient>, Pattern>;

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, MiterClip, Round, Bevel };
enum class PaintOrder : std::uint8_t { FillAndStroke, StrokeAndFill };

/// The SVG blend modes, normal first, in the order of the keywords.
enum class BlendMode : std::uint8_t {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
    Difference, Exclusion, Hue, Saturation, Color, Luminosity
};

struct Fill {
    Paint paint = Color{};
    float opacity = 1;
    FillRule rule = FillRule::NonZero;
};

struct DashArray {
    std::vector<float> lengths;
    float offset = 0;
};

struct Stroke {
    Paint paint = Color{};
    float opacity = 1;
    float width = 1;
    float miter_limit = 4;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    std::optional<DashArray> dash;
};

struct PathSegment {
    enum class Kind : std::uint8_t { Move, Line, Quad, Cubic, Close };
    Kind kind = Kind::Move;
    /// Control points then the end point: Move/Line use p[0]; Quad p[0..1]; Cubic p[0..2].
    std::array<std::array<float, 2>, 3> p{};
};

struct Path {
    Transform abs_transform;
    bool visible = true;
    PaintOrder paint_order = PaintOrder::FillAndStroke;
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;
    std::vector<PathSegment> data;
    Rect bounding_box;  ///< in the path's own space
};

struct Tree;

/// A slot in which a renderer keeps what it derives from a node once (for example
/// decoded pixels with a stable id). Shared by the node's copies; the tree never reads it.
struct RenderMemo {
    std::mutex mutex;
    std::shared_ptr<const void> value;
};

enum class ImageKind : std::uint8_t { Jpeg, Png, Gif, Webp, Svg };

struct Image {
    Transform abs_transform;  ///< maps the image's pixels (or the nested tree's space) into place
    bool visible = true;
    ImageKind kind = ImageKind::Png;
    std::shared_ptr<const std::vector<std::uint8_t>> data;  ///< raster bytes
    std::uint32_t pixel_width = 0, pixel_height = 0;        ///< raster size from the header
    std::shared_ptr<const Tree> tree;                       ///< kind Svg
    Rect bounding_box;                                      ///< in the parent's space
    std::shared_ptr<RenderMemo> memo = std::make_shared<RenderMemo>();
};

struct Node;

struct ClipPath;

struct Group {
    Transform abs_transform;
    float opacity = 1;
    BlendMode blend_mode = BlendMode::Normal;
    std::shared_ptr<const ClipPath> clip_path;
    Rect layer_bounding_box;
    std::vector<Node> children;
};

struct ClipPath {
    Transform transform;
    Group root;
};

struct PositionedGlyph {
    FaceId font;
    std::uint16_t glyph_id = 0;
    /// Span, cluster, font-size/units-per-em scale and the glyph's own transform, in order.
    Transform transform;
};

struct TextDecoration {
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;
};

struct TextSpan {
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;
    std::optional<TextDecoration> underline, overline, line_through;
    bool visible = true;
    float font_size = 12;
    std::vector<PositionedGlyph> glyphs;
};

struct Text {
    Transform abs_transform;
    std::vector<TextSpan> spans;
    Group flattened;  ///< the same text as outline paths, in the text's own space (identity transforms)
    Rect bounding_box;
};

struct Node {
    std::variant<Group, Path, Image, Text> kind;
};

/// A converted document. Its nodes are read-only once parsed; the font database is the
/// one the text was laid out with.
struct Tree {
    float width = 0, height = 0;
    Group root;
    std::shared_ptr<FontDatabase> fontdb;
};

}  // namespace svg_tree
