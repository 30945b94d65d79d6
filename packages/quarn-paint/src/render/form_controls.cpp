// Range sliders, checkboxes and radio buttons.
#include <quarn_paint/form_controls.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quarn_paint {

namespace {

using skelform_sivotarn::PathElement;
using skelform_sivotarn::SceneCircle;
using skelform_sivotarn::StrokeCap;
using skelform_sivotarn::StrokeJoin;

// Draws range sliders, checkboxes and radio buttons out of filled and stroked shapes. The
// painter's entry point picks the control from the type attribute and the element's special data,
// and chooses the accent colour. It passes the slider its frame, and the other two a size unit
// derived from the box. Shapes are painted back to front, so the order of the calls decides what
// stays visible.
constexpr SceneColor WHITE{1, 1, 1, 1};
constexpr SceneColor RADIO_RING{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1};
constexpr SceneColor TRACK{1, 1, 1, 70.0f / 255.0f};
constexpr SceneColor TRACK_DISABLED{210.0f / 255.0f, 210.0f / 255.0f, 210.0f / 255.0f, 120.0f / 255.0f};
constexpr SceneColor THUMB_DISABLED{235.0f / 255.0f, 235.0f / 255.0f, 235.0f / 255.0f, 1};

// Both corners ordered (x0 <= x1, y0 <= y1).
SceneRect normalised(const SceneRect& r) {
    return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

// A rectangle with every corner radius min(radius, half its shorter side).
SceneRoundedRect rounded(const SceneRect& r, double radius) {
    // A narrow bar gets a smaller radius: 3 wide and 4.8 high with radius 2.4 asked for gives 1.5,
    // and a bar of width 0 gives 0.
    const double half = std::min(r.x1 - r.x0, r.y1 - r.y0) / 2;
    const double v = std::min(radius, half);
    return {r, {v, v, v, v}};
}

StrokeStyle round_stroke(double width, double miter_limit) {
    StrokeStyle s;
    s.width = width;
    s.join = StrokeJoin::Round;
    s.miter_limit = miter_limit;
    s.start_cap = StrokeCap::Round;
    s.end_cap = StrokeCap::Round;
    return s;
}

void fill(PaintSink& scene, const SceneTransform& t, const SceneColor& color, const SceneShape& shape) {
    scene.fill(FillRule::NonZero, t, SceneBrush{color}, std::nullopt, shape);
}

}  // namespace

// The whole text must be one finite number, otherwise the fallback is returned. "+5" gives 5,
// while "5px", " 5", "1e999" and an empty value give the fallback.
double numeric_attribute(const ElementFrame& frame, std::string_view name, double fallback) {
    const std::string* text = frame.element().attr(frelm::Atom(name));
    if (!text) return fallback;
    std::string_view v = *text;
    // A leading "+" is part of the number syntax; from_chars takes only "-".
    if (!v.empty() && v.front() == '+' && (v.size() < 2 || v[1] != '-')) v.remove_prefix(1);
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc{} || end != v.data() + v.size() || v.empty()) return fallback;
    // from_chars also accepts "inf" and "nan", which would spoil the arithmetic of the callers.
    return std::isfinite(out) ? out : fallback;
}

void draw_range_slider(PaintSink& scene, const ElementFrame& frame, double value, const SceneColor& accent,
                       bool disabled) {
    const SceneRect b = frame.box.border_box;
    const double w = std::max(b.x1 - b.x0, 0.0), h = std::max(b.y1 - b.y0, 0.0);
    if (w == 0 || h == 0) return;
    const double min = numeric_attribute(frame, "min", 0), max = numeric_attribute(frame, "max", 100);
    double f = 0;
    // Equal limits would divide by zero, so the fraction stays 0 then. Value 25 between 0 and 100
    // gives 0.25, which on a slider 200 wide puts the thumb's centre 50 from the left.
    if (std::fabs(max - min) >= std::numeric_limits<double>::epsilon()) f = std::clamp((value - min) / (max - min), 0.0, 1.0);
    // clamp lets not-a-number through, since its comparisons are all false.
    if (std::isnan(f)) f = 0;
    // Thumb radius and bar thickness follow the height within fixed bounds: height 20 gives 6.8
    // and 4.8, height 40 stops at 11 and 8.
    const double r = std::min(std::max(5.0, 0.34 * h), 11.0);
    const double t = std::min(std::max(3.0, 0.24 * h), 8.0);
    const double ty = b.y0 + (h - t) / 2;
    const SceneTransform& tf = frame.transform;
    // Painted in this order: the full bar, the accent part up to the value over it, and the thumb
    // on top, hiding the accent's end.
    fill(scene, tf, disabled ? TRACK_DISABLED : TRACK, rounded({b.x0, ty, b.x1, ty + t}, t / 2));
    fill(scene, tf, accent, rounded({b.x0, ty, b.x0 + f * w, ty + t}, t / 2));
    fill(scene, tf, disabled ? THUMB_DISABLED : WHITE, SceneCircle{{b.x0 + f * w, b.y0 + h / 2}, r});
}

void draw_checkbox(PaintSink& scene, bool checked, const SceneRoundedRect& box, const SceneTransform& transform,
                   const SceneColor& accent, double unit) {
    if (checked) {
        fill(scene, transform, accent, box);
        // Coordinates count in units from the transform's origin. With unit 1 the tick runs
        // through (4, 10), (8, 14) and (16, 3).
        const auto at = [unit](double x, double y) { return ScenePoint{(x + 2) * unit, (y + 1) * unit}; };
        ScenePath mark;
        mark.elements = {PathElement::move_to(at(2, 9)), PathElement::line_to(at(6, 13)), PathElement::line_to(at(14, 2))};
        scene.stroke(round_stroke(2 * unit, 10), transform, SceneBrush{WHITE}, std::nullopt, mark);
    } else {
        fill(scene, transform, WHITE, box);
        scene.stroke(round_stroke(1, 4), transform, SceneBrush{accent}, std::nullopt, box);
    }
}

void draw_radio_button(PaintSink& scene, bool checked, double cx, double cy, const SceneTransform& transform,
                       const SceneColor& accent, double unit) {
    // Each smaller disc covers the middle of the one before, which leaves a ring 2 units wide and,
    // when checked, a dot of radius 4 units.
    fill(scene, transform, checked ? accent : RADIO_RING, SceneCircle{{cx, cy}, 8 * unit});
    fill(scene, transform, WHITE, SceneCircle{{cx, cy}, 6 * unit});
    if (checked) fill(scene, transform, accent, SceneCircle{{cx, cy}, 4 * unit});
}

void DomPainter::draw_form_control(const ElementFrame& frame, PaintSink& scene) const {
    static const frelm::Atom input("input"), type_name("type"), disabled_name("disabled");
    if (!frame.node->is_named(input)) return;
    const quarn_dom::ElementData& e = frame.element();
    const bool disabled = e.has_attr(disabled_name);
    const SceneColor accent = disabled ? DISABLED_CONTROL_COLOR : to_scene_color(frame.style->color);
    const std::string* type = e.attr(type_name);
    // Handled before the checkbox slot is looked up, because a slider keeps its value in a slot of
    // its own.
    if (type && *type == "range") {
        if (const auto* range = e.special_data.get<quarn_dom::RangeSlot>())
            draw_range_slider(scene, frame, range->value, accent, disabled);
        return;
    }
    const auto* checkbox = e.special_data.get<quarn_dom::CheckboxSlot>();
    if (!checkbox || !type) return;
    const SceneRect b = normalised(frame.box.border_box);
    // Sixteen units fit in the shorter side after 4 is taken off: a box of 20 gives unit 1, a box
    // of 12 gives 0.5. Sides of 4 or less give 0, never a negative radius.
    const double unit = std::max(std::min(b.x1 - b.x0, b.y1 - b.y0) - 4, 0.0) / 16;
    if (*type == "radio")
        draw_radio_button(scene, checkbox->checked, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, frame.transform, accent, unit);
    else if (*type == "checkbox")
        draw_checkbox(scene, checkbox->checked, rounded(b, 2 * unit), frame.transform, accent, unit);
}

}  // namespace quarn_paint
