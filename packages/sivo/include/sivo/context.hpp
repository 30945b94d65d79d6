#pragma once
// The immediate-mode vector drawing context: a state stack (transform, paints,
// scissor, stroke style, font), path commands, and fill, stroke and text calls
// that tessellate through the path cache and glyph atlas into a SivoRenderer.

#include <sivo/cache.hpp>
#include <sivo/fonts.hpp>
#include <sivo/renderer.hpp>
#include <sivo/types.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sivo {

namespace text_align {
inline constexpr std::uint32_t LEFT = 1;
inline constexpr std::uint32_t BASELINE = 64;
}  // namespace text_align

struct SivoState {
    SivoPaint fill = SivoPaint::color({1, 1, 1, 1});
    SivoPaint stroke = SivoPaint::color({0, 0, 0, 1});
    SivoTransform transform;
    SivoScissor scissor;
    std::uint64_t font = 0;
    CompositeOperation composite;
    float stroke_width = 1.0f;
    float miter_limit = 10.0f;
    float global_alpha = 1.0f;
    float font_size = 16.0f;
    float letter_spacing = 0.0f;
    float line_height = 1.0f;
    std::uint32_t text_align = text_align::LEFT | text_align::BASELINE;
    bool shape_antialias = true;
    LineJoin line_join = LineJoin::Miter;
    LineCap line_cap = LineCap::Butt;
};

SivoState default_state();

class SivoContext {
public:
    // Creates the glyph atlas texture through the renderer (1024 x 1024 RGBA,
    // premultiplied) and one default state.
    static Result<SivoContext> create(SivoRenderer& renderer);

    // Takes the frame size and device pixel ratio from the renderer, clears when a
    // colour is given, derives the tolerances and resets the state stack.
    void begin_frame(SivoRenderer& renderer, std::optional<SivoColor> clear);

    void save();
    void restore();
    SivoState& top_state();
    const SivoState& top_state() const;
    std::size_t state_depth() const { return states_.size(); }

    void set_stroke_width(float w) { top_state().stroke_width = w; }
    void set_miter_limit(float l) { top_state().miter_limit = l; }
    void set_global_alpha(float a) { top_state().global_alpha = a; }
    void set_font(std::uint64_t font) { top_state().font = font; }
    void set_font_size(float size) { top_state().font_size = size; }
    void set_line_cap(LineCap cap) { top_state().line_cap = cap; }
    void set_line_join(LineJoin join) { top_state().line_join = join; }
    void set_shape_antialias(bool on) { top_state().shape_antialias = on; }

    // m applies first, then the current transform.
    void transform(const SivoTransform& m);
    // The paint is given in the current user space.
    void set_fill_paint(const SivoPaint& paint);
    void set_stroke_paint(const SivoPaint& paint);
    // Narrows the scissor to a rectangle of the current user space.
    void intersect_scissor(float x, float y, float w, float h);

    void begin_path();
    // MoveTo, LineTo and BezierTo points are mapped by the current transform.
    void append_commands(PathCommand command);
    void move_to(float x, float y) { append_commands(PathCommand::move_to(x, y)); }
    void line_to(float x, float y) { append_commands(PathCommand::line_to(x, y)); }
    void bezier_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
        append_commands(PathCommand::bezier_to(c1x, c1y, c2x, c2y, x, y));
    }
    void quad_to(float cx, float cy, float x, float y);
    void close_path();

    Status fill(SivoRenderer& renderer);
    Status stroke(SivoRenderer& renderer);
    Status draw_text(SivoRenderer& renderer, std::span<const SivoGlyph> glyphs);

    SivoFonts& fonts() { return fonts_; }
    const SivoFonts& fonts() const { return fonts_; }
    const PathCache& cache() const { return cache_; }
    const std::vector<PathCommand>& commands() const { return commands_; }
    std::pair<float, float> last_point() const { return last_point_; }
    float tess_tol() const { return tess_tol_; }
    float dist_tol() const { return dist_tol_; }
    float fringe_width() const { return fringe_width_; }
    float device_px_ratio() const { return device_px_ratio_; }

private:
    explicit SivoContext(std::uint64_t atlas_image);

    std::vector<PathCommand> commands_;
    std::vector<SivoState> states_;
    PathCache cache_;
    SivoFonts fonts_;
    std::pair<float, float> last_point_{0.0f, 0.0f};
    float tess_tol_ = 0.0f;
    float dist_tol_ = 0.0f;
    float fringe_width_ = 0.0f;
    float device_px_ratio_ = 0.0f;
    std::vector<SivoGlyph> scaled_;
    std::vector<GlyphQuad> quads_;
};

}  // namespace sivo
