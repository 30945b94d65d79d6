// Laid-out text into the scene: inline formatting roots with their selection, outside list
// markers, and text inputs with selection, caret, value, password dots or placeholder.

#include <quarn_paint/dom_painter.hpp>

#include <quarn_dom/debug.hpp>

#include "../fatal.hpp"

#include <cmath>
#include <string>

namespace quarn_paint {

using quarn_dom::Node;
using skelform_sivotarn::SceneBlob;
using skelform_sivotarn::SceneCircle;
using skelform_sivotarn::SceneLine;

namespace {

// Draws laid-out text: glyph runs with their decoration lines, list markers, and the content of
// text inputs. The painter's methods work out an origin in unscaled units, multiply it by the
// frame's scale and move the element's transform there; the layout's own coordinates are then used
// as they are. Highlights and the caret are painted before the glyphs, so the text lies on top of
// them. Inline roots and markers colour each run by the node it came from, while text inputs use
// one colour for all their runs. Stale or missing layouts that should have been there end in
// fatal.
constexpr double CARET_WIDTH = 1.5;

const frelm::Atom& type_atom() {
    static const frelm::Atom a("type");
    return a;
}

SceneFont scene_font(const text::FontData& font) {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes = font.blob.shared_bytes();
    if (!bytes) {
        // Static font data: the scene wants owned bytes.
        const auto data = font.blob.data();
        // The copy is made anew on each call that meets such a font, while the id still comes from
        // the font's own blob.
        bytes = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    }
    return SceneFont{SceneBlob{std::move(bytes), font.blob.id()}, font.index};
}

// The run's variation coordinates as the scene takes them (2.14 fixed point); empty when
// the run's range does not lie inside the layout's list.
std::vector<std::int16_t> run_coords(const text::Layout& layout, const text::GlyphRun& run) {
    std::vector<std::int16_t> out;
    const std::span<const float> all = layout.coords();
    // Both bounds are checked before the subtraction below, which would wrap around for a reversed
    // range.
    if (run.coords_start > run.coords_end || run.coords_end > all.size()) return out;
    out.reserve(run.coords_end - run.coords_start);
    for (std::size_t i = run.coords_start; i < run.coords_end; ++i) {
        // The upper bound is the largest value 16 bits can hold, 32767 / 16384; an exact 2.0 would
        // become 32768 and overflow. Coordinate 0.5 becomes 8192 and -2.0 becomes -32768.
        const double v = std::clamp(static_cast<double>(all[i]), -2.0, 32767.0 / 16384.0);
        out.push_back(static_cast<std::int16_t>(std::lround(v * 16384.0)));
    }
    return out;
}

void draw_run(PaintSink& scene, const text::Layout& layout, const text::GlyphRun& run, const SceneColor& color,
              const SceneTransform& transform) {
    std::optional<SceneTransform> glyph_transform;
    // A shear that leaves y alone: a skew of 20 gives tan(0.349), about 0.364, so x shifts by
    // 0.364 for each unit of y.
    if (run.synthetic_skew != 0)
        glyph_transform = SceneTransform{1, 0, std::tan(run.synthetic_skew * 0.017453292), 1, 0, 0};
    std::vector<SceneGlyph> glyphs;
    const auto positioned = layout.glyphs(run);
    glyphs.reserve(positioned.size());
    for (const text::PositionedGlyph& g : positioned) glyphs.push_back({g.id, g.x, g.y});
    const std::vector<std::int16_t> coords = run_coords(layout, run);
    scene.draw_glyphs(scene_font(run.font), run.font_size, true, coords, FillRule::NonZero, color, 1.0f, transform,
                      glyph_transform, std::move(glyphs));
}

void decoration_line(PaintSink& scene, const text::GlyphRun& run, double offset, double size, const SceneColor& color,
                     const SceneTransform& transform) {
    // The offset counts upwards from the baseline to the line's top edge, and half the thickness
    // leads to the centre, where a stroke runs. Baseline 20, offset -2 and size 1 give y = 22.5,
    // which covers 22 to 23.
    const double y = run.baseline - offset + size * 0.5;
    StrokeStyle stroke;
    stroke.width = size;
    stroke.join = skelform_sivotarn::StrokeJoin::Round;
    stroke.start_cap = stroke.end_cap = skelform_sivotarn::StrokeCap::Round;
    scene.stroke(stroke, transform, color, std::nullopt,
                 SceneLine{{run.offset, y}, {static_cast<double>(run.offset) + run.advance, y}});
}

// The first glyph run of the first line that has one.
const text::GlyphRun* first_run(const text::Layout& layout) {
    for (const text::Line& line : layout.lines())
        if (!line.runs.empty()) return &line.runs.front();
    return nullptr;
}

// Counts characters by skipping UTF-8 continuation bytes. In "aé", 3 bytes long, byte 3 gives 2.
// An index past the end or inside a character gives 0.
std::size_t chars_before(std::string_view text, std::size_t byte) {
    if (byte > text.size()) return 0;
    if (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) return 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < byte; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
}

}  // namespace

// The left edge of the cell belonging to the character at that byte. With run_x 10 and advance
// 8.8, byte 3 of "aéb" has two characters before it and gives 27.6.
double password_dot_x(double run_x, double advance, std::string_view text, std::size_t byte) {
    return run_x + static_cast<double>(chars_before(text, byte)) * advance;
}

void draw_glyph_run_lines(PaintSink& scene, const text::Layout& layout, const SceneTransform& transform,
                          const SceneColor& color) {
    for (const text::Line& line : layout.lines())
        for (const text::LineItem& item : line.items)
            if (!item.is_box) draw_run(scene, layout, line.runs[item.index], color, transform);
}

void draw_text_layout(PaintSink& scene, const text::Layout& layout, const quarn_dom::BaseDocument& document,
                      const SceneTransform& transform) {
    for (const text::Line& line : layout.lines()) {
        for (const text::LineItem& item : line.items) {
            if (item.is_box) continue;
            const text::GlyphRun& run = line.runs[item.index];
            // A run's brush is the id of the node that styles it, which lets one layout mix the
            // colours and decorations of several nodes.
            const Node* node = document.get(run.brush);
            const frelm::ComputedValues* style = node ? node->computed_style() : nullptr;
            // The style is dereferenced right after this, so the code relies on fatal not
            // returning.
            if (!style) fatal("text run styled by a node without computed style");
            const SceneColor color = to_scene_color(style->color);
            const SceneColor decoration = to_scene_color(style->text_decoration_color, style->color);
            draw_run(scene, layout, run, color, transform);
            // The two bits are tested separately, since a run can carry both lines at once.
            const std::uint8_t bits = style->text_decoration_line.bits;
            if (bits & frelm::TextDecorationLine::UNDERLINE)
                decoration_line(scene, run, run.metrics.underline_offset, run.metrics.underline_size, decoration,
                                transform);
            if (bits & frelm::TextDecorationLine::LINE_THROUGH)
                decoration_line(scene, run, run.metrics.strikethrough_offset, run.metrics.strikethrough_size,
                                decoration, transform);
        }
    }
}

void DomPainter::draw_inline_root(const ElementFrame& frame, PaintSink& scene, double x, double y) const {
    const Node& node = *frame.node;
    if (!node.is_inline_root()) return;
    const quarn_dom::ElementData* el = node.element_data();
    if (!el || !el->inline_layout_data) {
        const std::string message =
            "Tried to render node marked as inline root that does not have an inline layout: " +
            quarn_dom::node_debug_text(node);
        fatal(message.c_str());
    }
    const text::Layout& layout = el->inline_layout_data->layout;
    // Content centred in a taller box starts lower than the content box.
    y += el->inline_layout_data->content_top;
    const SceneTransform transform = moved(frame.transform, x * frame.scale, y * frame.scale);
    if (auto range = selection_of(node.id)) {
        const text::Selection selection{text::Cursor::from_byte_index(layout, range->first),
                                        text::Cursor::from_byte_index(layout, range->second)};
        for (const text::Rect& r : selection.geometry(layout)) {
            // Written as negated comparisons so that not-a-number coordinates are skipped along
            // with empty rectangles.
            if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) continue;
            scene.fill(FillRule::NonZero, transform, SELECTION_HIGHLIGHT, std::nullopt,
                       SceneRect{r.x0, r.y0, r.x1, r.y1});
        }
    }
    draw_text_layout(scene, layout, *document_, transform);
}

void DomPainter::draw_list_marker(const ElementFrame& frame, PaintSink& scene, double x, double y) const {
    const quarn_dom::ElementData* el = frame.node->element_data();
    if (!el || !el->list_item_data || !el->list_item_data->outside) return;
    const text::Layout& marker = *el->list_item_data->outside;
    // The first marker line is read further down for its baseline, which an empty list would not
    // allow.
    if (marker.lines().empty()) fatal("list marker layout without lines");
    const double marker_scale = marker.scale();
    const double gap = std::holds_alternative<char32_t>(el->list_item_data->marker.value) ? 8.0 : 0.0;
    // Puts the marker's right edge at the gap's distance left of x. The layout's width is in
    // scaled units: width 24 at scale 2 is 12, and with a gap of 8 the shift is -20.
    const double dx = -(gap + marker.width() / marker_scale);
    double dy = 0;
    // Lines up the marker's baseline with that of the item's first line. Baselines 36 and 30 at
    // scale 2 move the marker 3 down, plus content_top. An item without text lines leaves it at y.
    if (el->inline_layout_data && !el->inline_layout_data->layout.lines().empty()) {
        dy = el->inline_layout_data->content_top + (el->inline_layout_data->layout.lines().front().metrics.baseline -
              marker.lines().front().metrics.baseline) /
             marker_scale;
    }
    draw_text_layout(scene, marker, *document_, moved(frame.transform, (x + dx) * frame.scale, (y + dy) * frame.scale));
}

void DomPainter::draw_input_decorations(const ElementFrame& frame, PaintSink& scene, double x, double y) const {
    const Node& node = *frame.node;
    const quarn_dom::ElementData* el = node.element_data();
    if (!el) return;
    const quarn_dom::TextInputData* input = el->special_data.text_input();
    if (!input) return;
    const double s = frame.scale;
    const double y_centred = y + node.input_text_offset_y(s);
    const SceneTransform transform = moved(frame.transform, x * s, y_centred * s);
    const text::PlainEditor& editor = input->editor;
    // Selection, caret and glyphs below are all read from this one layout, so a stale one would
    // put them in places that no longer match the text.
    if (editor.needs_relayout()) fatal("text input layout is stale");
    const text::Layout& layout = editor.layout();
    const frelm::ComputedValues& style = *frame.style;

    struct Dots {
        double run_x, baseline, font_size, advance;
    };
    std::optional<Dots> dots;
    const std::string* type = el->attr(type_atom());
    if (type && *type == "password") {
        // Dots stand in equal cells of 0.55 times the font size, starting at the first run. An
        // empty field may have no run; there are then no dots, and the caret keeps the editor's
        // own position.
        if (const text::GlyphRun* run = first_run(layout))
            dots = Dots{run->offset, run->baseline, run->font_size, 0.55 * run->font_size};
    }
    const std::string& value = editor.text();

    if (document_->focus == node.id) {
        const text::Selection selection = editor.selection();
        const text::TextRange range = selection.text_range();
        for (text::Rect r : editor.selection_geometry()) {
            SceneRect rect{r.x0, r.y0, r.x1, r.y1};
            if (dots) {
                // The editor's rectangles follow the real glyph widths, which the dots do not
                // share. Only the horizontal edges are replaced; top and bottom stay.
                rect.x0 = password_dot_x(dots->run_x, dots->advance, value, range.start);
                rect.x1 = password_dot_x(dots->run_x, dots->advance, value, range.end);
            }
            scene.fill(FillRule::NonZero, transform, SELECTION_HIGHLIGHT, std::nullopt, rect);
        }
        if (document_->caret_visible && editor.show_cursor()) {
            if (auto caret = editor.cursor_geometry(static_cast<float>(CARET_WIDTH))) {
                SceneRect rect{caret->x0, caret->y0, caret->x1, caret->y1};
                if (dots) {
                    const double left = password_dot_x(dots->run_x, dots->advance, value, selection.focus.index);
                    // The right edge must be set first, because it takes the caret's width from
                    // the old left edge.
                    rect.x1 = left + (rect.x1 - rect.x0);
                    rect.x0 = left;
                }
                const SceneColor color = style.caret_color_auto ? to_scene_color(style.color)
                                                                : to_scene_color(style.caret_color, style.color);
                scene.fill(FillRule::NonZero, transform, color, std::nullopt, rect);
            }
        }
    }

    const SceneColor color = to_scene_color(style.color);
    if (value.empty()) {
        // Unlike the editor's own layout, a placeholder that needs relayout is just left out.
        if (input->placeholder && !input->placeholder->needs_relayout()) {
            SceneColor faded = color;
            // Halves the colour's alpha, so a text colour that is already translucent fades
            // further.
            faded.a *= 0.5f;
            draw_glyph_run_lines(scene, input->placeholder->layout(), transform, faded);
        }
    } else if (dots) {
        std::size_t i = 0;
        for (std::size_t b = 0; b < value.size(); ++b) {
            // One dot per character: the continuation bytes of a longer UTF-8 character add none,
            // the same count password_dot_x uses, so the caret falls between dots.
            if ((static_cast<unsigned char>(value[b]) & 0xC0) == 0x80) continue;
            // Each dot sits in the middle of its cell. At font size 16 the first centre lies 4.4
            // right of the run's start and 4.8 above the baseline, with radius 2.56.
            const SceneCircle dot{{(static_cast<double>(i) + 0.5) * dots->advance + dots->run_x,
                                   dots->baseline - 0.3 * dots->font_size},
                                  0.16 * dots->font_size};
            scene.fill(FillRule::NonZero, transform, color, std::nullopt, dot);
            ++i;
        }
    } else {
        draw_glyph_run_lines(scene, layout, transform, color);
    }
}

}  // namespace quarn_paint
