/*
 * Turns a sequence of paint calls into an ordered list of records that can be examined after
 * drawing has ended. Each override of the painter's virtual interface appends one record through a
 * shared helper, then fills in the fields that belong to its operation, leaving the others at
 * their defaults. Shapes, coordinates and glyphs are stored by value, so they outlive the
 * arguments of the call. Records stand in call order, which lets pushes be matched with pops, and
 * nothing here clears the list, so successive paints add up.
 */
#pragma once
// A scene sink that keeps every operation it is given, for tests and tools that inspect what
// a drawer issued.

#include <quarn_paint/dom_painter.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quarn_paint {

using skelform_sivotarn::SceneCircle;
using skelform_sivotarn::SceneLine;
using skelform_sivotarn::SceneRoundedRect;

enum class OpKind : std::uint8_t { Fill, Stroke, Glyphs, BoxShadow, PushLayer, PushClipLayer, PopLayer };

// A copy of a shape argument.
using RecordedShape = std::variant<std::monostate, SceneRect, SceneRoundedRect, SceneCircle, SceneLine, ScenePath>;

// Check `kind` before reading a field: one that the operation does not use still holds its
// default. A clip layer, for example, shows alpha 1 although no alpha was passed.
struct RecordedOp {
    OpKind kind = OpKind::Fill;
    SceneTransform transform;
    RecordedShape shape;                           // fill, stroke, layers
    std::optional<SceneBrush> brush;               // fill, stroke, glyphs
    std::optional<SceneTransform> brush_transform; // fill, stroke; the glyph transform for glyphs
    FillRule rule = FillRule::NonZero;             // fill, glyphs
    StrokeStyle stroke;                            // stroke
    SceneBlendMode blend;                          // push layer
    float alpha = 1;                               // push layer; glyph brush alpha
    // glyphs
    std::uint64_t font_id = 0;
    float font_size = 0;
    bool hint = false;
    std::vector<std::int16_t> coords;
    std::vector<SceneGlyph> glyphs;
    // box shadow
    SceneRect rect;
    SceneColor color;
    double radius = 0, std_dev = 0;

    // The solid colour of the brush, when it is one.
    std::optional<SceneColor> solid() const {
        // Operations without a brush and brushes that are not a plain colour give the same empty
        // result.
        if (!brush) return std::nullopt;
        if (auto* c = std::get_if<SceneColor>(&*brush)) return *c;
        return std::nullopt;
    }
};

class RecordingSink final : public PaintSink {
public:
    // Appending may reallocate, so a reference or pointer to a record lasts only until the next
    // operation is recorded.
    std::vector<RecordedOp> ops;

    void fill(FillRule rule, const SceneTransform& transform, const SceneBrush& brush,
              const std::optional<SceneTransform>& brush_transform, const SceneShape& shape) override {
        RecordedOp& op = add(OpKind::Fill, transform);
        op.shape = copy(shape);
        op.brush = brush;
        op.brush_transform = brush_transform;
        op.rule = rule;
    }
    void stroke(const StrokeStyle& style, const SceneTransform& transform, const SceneBrush& brush,
                const std::optional<SceneTransform>& brush_transform, const SceneShape& shape) override {
        RecordedOp& op = add(OpKind::Stroke, transform);
        op.shape = copy(shape);
        op.brush = brush;
        op.brush_transform = brush_transform;
        op.stroke = style;
    }
    void draw_glyphs(const SceneFont& font, float font_size, bool hint, std::span<const std::int16_t> coords,
                     FillRule style, const SceneBrush& brush, float brush_alpha, const SceneTransform& transform,
                     const std::optional<SceneTransform>& glyph_transform, std::vector<SceneGlyph> glyphs) override {
        RecordedOp& op = add(OpKind::Glyphs, transform);
        op.brush = brush;
        op.brush_transform = glyph_transform;
        op.rule = style;
        op.alpha = brush_alpha;
        // Of the font only its data's id is kept, so runs can be compared by font but not redrawn
        // from the record.
        op.font_id = font.data.id;
        op.font_size = font_size;
        op.hint = hint;
        // The span does not own its values, so they are copied while the caller's storage is still
        // there.
        op.coords.assign(coords.begin(), coords.end());
        op.glyphs = std::move(glyphs);
    }
    void draw_box_shadow(const SceneTransform& transform, const SceneRect& rect, const SceneColor& color,
                         double radius, double std_dev) override {
        RecordedOp& op = add(OpKind::BoxShadow, transform);
        op.rect = rect;
        op.color = color;
        op.radius = radius;
        op.std_dev = std_dev;
    }
    void push_layer(const SceneBlendMode& blend, float alpha, const SceneTransform& transform,
                    const SceneShape& clip) override {
        RecordedOp& op = add(OpKind::PushLayer, transform);
        op.shape = copy(clip);
        op.blend = blend;
        op.alpha = alpha;
    }
    void push_clip_layer(const SceneTransform& transform, const SceneShape& clip) override {
        add(OpKind::PushClipLayer, transform).shape = copy(clip);
    }
    void pop_layer() override { add(OpKind::PopLayer, SceneTransform{}); }

    std::size_t count(OpKind kind) const {
        std::size_t n = 0;
        for (auto& op : ops) n += op.kind == kind;
        return n;
    }

private:
    // The reference points into `ops`; callers finish filling the record before anything else is
    // appended.
    RecordedOp& add(OpKind kind, const SceneTransform& transform) {
        RecordedOp& op = ops.emplace_back();
        op.kind = kind;
        op.transform = transform;
        return op;
    }
    static RecordedShape copy(const SceneShape& shape) {
        // The view yields a pointer to the concrete shape, which must not be null here. The
        // explicit return type gives every alternative the same result type, as std::visit
        // requires.
        return std::visit([](const auto* p) -> RecordedShape { return *p; }, shape.view());
    }
};

}  // namespace quarn_paint
