#pragma once
// The overlays drawn after a document's elements: the calendar and time popup of each
// focused date/time input whose popup is open, and the box-model overlay of one node.
// Everything is in device pixels, filled NonZero, without brush transforms.

#include <quarn_dom/document.hpp>
#include <skelform_sivotarn/scene.hpp>
#include <text/editor.h>

#include <array>
#include <cstdint>
#include <vector>

namespace quarn_paint {

namespace ss = skelform_sivotarn;

// Ring widths per side, device pixels.
struct RingWidths {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// One rectangle of a ring: a rectangle from (0, 0) to its size, placed by a translation.
struct PlacedRect {
    ss::SceneRect rect;
    ss::SceneTransform place;
};

// The eight rectangles between an outer rectangle (x, y, width, height) and its inset by
// the widths: the top-left, bottom-left, top-right and bottom-right corners, the left
// and right sides between the top and bottom widths, the top and bottom sides between
// the left and right widths.
std::array<PlacedRect, 8> ring_rects(double x, double y, double width, double height, const RingWidths& w);

template <ss::SceneSink S>
void fill_ring(S& scene, double x, double y, double width, double height, const RingWidths& w,
               const ss::SceneColor& color) {
    for (const PlacedRect& r : ring_rects(x, y, width, height, w)) {
        scene.fill(ss::FillRule::NonZero, r.place, ss::SceneBrush{color}, std::nullopt, r.rect);
    }
}

// The box model of a node, device pixels.
struct BoxModel {
    double x = 0, y = 0, width = 0, height = 0;  // border box
    RingWidths border, padding, margin;
};

// The node's border box and edge widths: its layout location plus every ancestor's
// location less its scroll offset, less the viewport scroll, plus the origin, all times
// the scale. A node or ancestor that is no live node is fatal ("invalid key").
BoxModel box_model(const quarn_dom::BaseDocument& doc, quarn_dom::NodeId node, double scale, double origin_x,
                   double origin_y);

inline constexpr ss::SceneColor DEBUG_CONTENT{66 / 255.f, 144 / 255.f, 245 / 255.f, 128 / 255.f};
inline constexpr ss::SceneColor DEBUG_PADDING{81 / 255.f, 144 / 255.f, 66 / 255.f, 128 / 255.f};
inline constexpr ss::SceneColor DEBUG_BORDER{245 / 255.f, 66 / 255.f, 66 / 255.f, 128 / 255.f};
inline constexpr ss::SceneColor DEBUG_MARGIN{249 / 255.f, 204 / 255.f, 157 / 255.f, 128 / 255.f};

// The content box, then the padding, border and margin rings.
template <ss::SceneSink S>
void paint_debug_overlay(S& scene, const quarn_dom::BaseDocument& doc, quarn_dom::NodeId node, double scale,
                        double origin_x, double origin_y) {
    const BoxModel m = box_model(doc, node, scale, origin_x, origin_y);
    const double px = m.x + m.border.left, py = m.y + m.border.top;
    const double pw = m.width - m.border.left - m.border.right, ph = m.height - m.border.top - m.border.bottom;
    const double cx = px + m.padding.left, cy = py + m.padding.top;
    const double cw = pw - m.padding.left - m.padding.right, ch = ph - m.padding.top - m.padding.bottom;
    scene.fill(ss::FillRule::NonZero, ss::SceneTransform::translate(cx, cy), ss::SceneBrush{DEBUG_CONTENT},
               std::nullopt, ss::SceneRect{0, 0, cw, ch});
    fill_ring(scene, px, py, pw, ph, m.padding, DEBUG_PADDING);
    fill_ring(scene, m.x, m.y, m.width, m.height, m.border, DEBUG_BORDER);
    fill_ring(scene, m.x - m.margin.left, m.y - m.margin.top, m.width + m.margin.left + m.margin.right,
              m.height + m.margin.top + m.margin.bottom, m.margin, DEBUG_MARGIN);
}

// ---- date/time popups ---------------------------------------------------------------------

namespace popup_color {
inline constexpr ss::SceneColor SHADOW{0, 0, 0, 70 / 255.f};
inline constexpr ss::SceneColor BACKGROUND{32 / 255.f, 28 / 255.f, 40 / 255.f, 1};
inline constexpr ss::SceneColor BORDER{124 / 255.f, 111 / 255.f, 145 / 255.f, 210 / 255.f};
inline constexpr ss::SceneColor BUTTON{59 / 255.f, 52 / 255.f, 72 / 255.f, 1};
inline constexpr ss::SceneColor BUTTON_BORDER{151 / 255.f, 135 / 255.f, 174 / 255.f, 210 / 255.f};
inline constexpr ss::SceneColor VALUE_BOX{22 / 255.f, 19 / 255.f, 29 / 255.f, 1};
inline constexpr ss::SceneColor TEXT{245 / 255.f, 240 / 255.f, 249 / 255.f, 1};
inline constexpr ss::SceneColor MUTED_TEXT{187 / 255.f, 174 / 255.f, 207 / 255.f, 1};
inline constexpr ss::SceneColor SELECTED_DAY{202 / 255.f, 95 / 255.f, 166 / 255.f, 1};
inline constexpr ss::SceneColor SELECTED_TEXT{1, 1, 1, 1};
inline constexpr ss::SceneColor DAY_OUTLINE{151 / 255.f, 135 / 255.f, 174 / 255.f, 0.32f * 210 / 255.f};
}  // namespace popup_color

// One drawing step of a popup.
struct PopupOp {
    enum class Kind : std::uint8_t { Fill, Stroke, Text };
    Kind kind = Kind::Fill;
    ss::SceneRoundedRect shape;        // Fill, Stroke
    double stroke_width = 0;           // Stroke
    const text::PlainEditor* editor = nullptr;  // Text: laid out, drawn at `place`
    ss::SceneTransform place;          // Text
    ss::SceneColor color;
};

// The steps of every open popup of a focused date/time input, in drawing order:
// nodes in slot order, each popup from its shadow to its "Done" button.
std::vector<PopupOp> plan_date_popups(const quarn_dom::BaseDocument& doc, double scale, double origin_x,
                                      double origin_y);

// The style of every popup stroke: width w, round joins and caps, miter limit 4.
ss::StrokeStyle popup_stroke(double width);

// Draws the popups; `draw_text(scene, layout, transform, colour)` draws a text layout's
// glyph runs.
template <ss::SceneSink S, class DrawText>
void paint_date_popups(S& scene, const quarn_dom::BaseDocument& doc, double scale, double origin_x, double origin_y,
                      DrawText&& draw_text) {
    for (const PopupOp& op : plan_date_popups(doc, scale, origin_x, origin_y)) {
        switch (op.kind) {
            case PopupOp::Kind::Fill:
                scene.fill(ss::FillRule::NonZero, ss::SceneTransform::identity(), ss::SceneBrush{op.color},
                           std::nullopt, op.shape);
                break;
            case PopupOp::Kind::Stroke:
                scene.stroke(popup_stroke(op.stroke_width), ss::SceneTransform::identity(),
                             ss::SceneBrush{op.color}, std::nullopt, op.shape);
                break;
            case PopupOp::Kind::Text: draw_text(scene, op.editor->layout(), op.place, op.color); break;
        }
    }
}

}  // namespace quarn_paint
