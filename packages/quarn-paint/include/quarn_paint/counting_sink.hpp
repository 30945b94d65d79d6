/*
 * Counts what a drawer sends to a PaintSink, by kind, and discards the arguments. The counters
 * only grow, so use a new sink for each measurement. A pop adds nothing, since its layer was
 * counted when it was pushed.
 */
#pragma once
// A scene sink that only counts what it is given: for measuring a drawer without the
// cost of drawing or recording.
#include <quarn_paint/dom_painter.hpp>

#include <cstddef>

namespace quarn_paint {

class CountingSink final : public PaintSink {
public:
    std::size_t fills = 0, strokes = 0, glyph_runs = 0, glyphs = 0, shadows = 0, layers = 0;

    void fill(FillRule, const SceneTransform&, const SceneBrush&, const std::optional<SceneTransform>&,
              const SceneShape&) override {
        ++fills;
    }
    void stroke(const StrokeStyle&, const SceneTransform&, const SceneBrush&, const std::optional<SceneTransform>&,
                const SceneShape&) override {
        ++strokes;
    }
    void draw_glyphs(const SceneFont&, float, bool, std::span<const std::int16_t>, FillRule, const SceneBrush&, float,
                     const SceneTransform&, const std::optional<SceneTransform>&,
                     std::vector<SceneGlyph> run) override {
        ++glyph_runs;
        // The run's length is the one thing read from any argument.
        glyphs += run.size();
    }
    void draw_box_shadow(const SceneTransform&, const SceneRect&, const SceneColor&, double, double) override {
        ++shadows;
    }
    void push_layer(const SceneBlendMode&, float, const SceneTransform&, const SceneShape&) override { ++layers; }
    void push_clip_layer(const SceneTransform&, const SceneShape&) override { ++layers; }
    void pop_layer() override {}

    // Leaves out glyphs, which are already covered by their runs: one run of 12 glyphs adds 1
    // here, not 13.
    std::size_t total() const { return fills + strokes + glyph_runs + shadows + layers; }
};

}  // namespace quarn_paint
