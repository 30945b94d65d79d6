// The geometry and drawing order of the popup and box-model overlays.

#include <quarn_paint/debug_overlay.hpp>

#include <quarn_dom/datetime_input.hpp>

#include <algorithm>
#include <cmath>

namespace quarn_paint {

// Cuts a ring into four corners and four sides that meet without overlapping, so a translucent
// colour is not painted twice anywhere. Each rectangle sits at the origin and is placed by its
// transform.
std::array<PlacedRect, 8> ring_rects(double x, double y, double width, double height, const RingWidths& w) {
    const auto at = [](double px, double py, double rw, double rh) {
        return PlacedRect{ss::SceneRect{0, 0, rw, rh}, ss::SceneTransform::translate(px, py)};
    };
    // With x = 10, width 100, left 5 and right 7, the right column starts at 103 and the middle is
    // 88 wide. Nothing is clamped, so widths adding up to more than the box give a negative
    // middle.
    const double right = x + width - w.right, bottom = y + height - w.bottom;
    const double middle_h = height - w.top - w.bottom, middle_w = width - w.left - w.right;
    return {
        at(x, y, w.left, w.top),               // top-left
        at(x, bottom, w.left, w.bottom),       // bottom-left
        at(right, y, w.right, w.top),          // top-right
        at(right, bottom, w.right, w.bottom),  // bottom-right
        at(x, y + w.top, w.left, middle_h),    // left
        at(right, y + w.top, w.right, middle_h),
        at(x + w.left, y, middle_w, w.top),  // top
        at(x + w.left, bottom, middle_w, w.bottom),
    };
}

BoxModel box_model(const quarn_dom::BaseDocument& doc, quarn_dom::NodeId id, double scale, double origin_x,
                   double origin_y) {
    const quarn_dom::NodeStore& store = *doc.nodes;
    const quarn_dom::Node& node = store[id];
    const plokk::Layout& l = node.final_layout;
    double x = l.location.x, y = l.location.y;
    // Layout locations are relative to the parent, so the walk adds up each ancestor's location
    // and takes off its scroll offset. The node's own scroll is left out, because it moves the
    // contents and not the box.
    for (std::optional<quarn_dom::NodeId> p = node.parent; p;) {
        const quarn_dom::Node& a = store[*p];
        x += double(a.final_layout.location.x) - a.scroll_x;
        y += double(a.final_layout.location.y) - a.scroll_y;
        p = a.parent;
    }
    BoxModel m;
    // Scroll and origin are applied before scaling, so both must be in unscaled units: x = 120,
    // scroll 20 and origin 10 at scale 2 give 220.
    m.x = (x - doc.viewport_scroll_x + origin_x) * scale;
    m.y = (y - doc.viewport_scroll_y + origin_y) * scale;
    m.width = double(l.size.width) * scale;
    m.height = double(l.size.height) * scale;
    const auto edges = [&](const plokk::Rect<float>& r) {
        return RingWidths{r.left * scale, r.right * scale, r.top * scale, r.bottom * scale};
    };
    m.border = edges(l.border);
    m.padding = edges(l.padding);
    m.margin = edges(l.margin);
    return m;
}

ss::StrokeStyle popup_stroke(double width) {
    ss::StrokeStyle s;
    s.width = width;
    s.join = ss::StrokeJoin::Round;
    // A miter limit affects only miter joins, so it changes nothing while the join is round.
    s.miter_limit = 4.0;
    s.start_cap = ss::StrokeCap::Round;
    s.end_cap = ss::StrokeCap::Round;
    return s;
}

namespace {

using quarn_dom::DateKind;
using quarn_dom::DateTimeInputState;
using quarn_dom::PopupRect;
namespace text_index = quarn_dom::date_popup_text;

// Appends the drawing steps of one popup in back-to-front order. It holds references to the list
// and the input state, so it must not outlive either.
class PopupPlanner {
public:
    PopupPlanner(std::vector<PopupOp>& ops, const DateTimeInputState& state, double scale)
        : ops_(ops), state_(state), scale_(scale) {}

    ss::SceneRoundedRect shape(const PopupRect& r, double k, double dy = 0) const {
        const double x0 = double(r.left) * scale_, y0 = (double(r.top) + dy) * scale_;
        const double x1 = double(r.right) * scale_, y1 = (double(r.bottom) + dy) * scale_;
        // The corner radius is capped at half the shorter side. With k = 10 and scale 2, a
        // rectangle 12 units high is 24 after scaling, so the radius becomes 12 and not 20.
        const double radius = std::min(std::abs(k * scale_), std::min(x1 - x0, y1 - y0) / 2);
        return {ss::SceneRect{x0, y0, x1, y1}, {radius, radius, radius, radius}};
    }
    void fill(const ss::SceneRoundedRect& s, const ss::SceneColor& c) {
        ops_.push_back({PopupOp::Kind::Fill, s, 0, nullptr, {}, c});
    }
    void stroke(const ss::SceneRoundedRect& s, const ss::SceneColor& c, double w) {
        ops_.push_back({PopupOp::Kind::Stroke, s, w, nullptr, {}, c});
    }
    // An editor's text centred in a rectangle; skipped while its layout waits for a rebuild.
    void text(std::size_t editor, const PopupRect& r, const ss::SceneColor& c) {
        if (editor >= state_.editors.size()) return;
        const text::PlainEditor& e = state_.editors[editor];
        // This must come before e.layout() is read, as an editor waiting for relayout has no
        // current size to centre.
        if (e.needs_relayout()) return;
        const text::Layout& layout = e.layout();
        const double ls = double(layout.scale());
        // Layout sizes are divided by the layout's own scale to match the unscaled rectangle. A
        // layout 80 wide at scale 2 counts as 40; centred between 100 and 200 it starts at 130,
        // which is 260 at a paint scale of 2. A layout scale of 0 counts as size 0.
        const double lw = ls > 0 ? double(layout.width()) / ls : 0, lh = ls > 0 ? double(layout.height()) / ls : 0;
        const double w = double(r.right) - double(r.left), h = double(r.bottom) - double(r.top);
        const double tx = (double(r.left) + (w - lw) / 2) * scale_;
        const double ty = (double(r.top) + (h - lh) / 2) * scale_;
        // The step stores a pointer to the editor inside the input state, so the list must be used
        // before that state or its editors change.
        ops_.push_back({PopupOp::Kind::Text, {}, 0, &e, ss::SceneTransform::translate(tx, ty), c});
    }
    void button(const PopupRect& r, std::size_t editor) {
        const ss::SceneRoundedRect s = shape(r, 6);
        fill(s, popup_color::BUTTON);
        // Passing the scale as the stroke width gives a line one unscaled unit thick.
        stroke(s, popup_color::BUTTON_BORDER, scale_);
        text(editor, r, popup_color::TEXT);
    }
    void value_box(const PopupRect& r, std::size_t editor) {
        const ss::SceneRoundedRect s = shape(r, 6);
        fill(s, popup_color::VALUE_BOX);
        stroke(s, popup_color::BORDER, scale_);
        text(editor, r, popup_color::MUTED_TEXT);
    }

    // Later steps cover earlier ones, so the order matters: shadow, background and frame first,
    // then the contents.
    void plan(const quarn_dom::DatePopupGeometry& g) {
        // A Time input has no title, weekday row or day cells; the remaining steps do not depend
        // on the kind.
        const bool has_date = state_.kind != DateKind::Time;
        // The shadow is the popup's own shape moved down by 8 unscaled units. It goes first so
        // that the background is painted over it.
        fill(shape(g.popup, 10, 8), popup_color::SHADOW);
        fill(shape(g.popup, 10), popup_color::BACKGROUND);
        stroke(shape(g.popup, 10), popup_color::BORDER, scale_);
        if (has_date) text(text_index::TITLE, g.title, popup_color::TEXT);
        // The button positions are fixed by index: 0 and 1 change the month shown, 2 to 4 belong
        // to the hour and 5 to 7 to the minute. The geometry must fill them in that order.
        if (g.buttons[0].enabled) button(g.buttons[0].rect, text_index::PREV);
        if (g.buttons[1].enabled) button(g.buttons[1].rect, text_index::NEXT);
        if (has_date) {
            for (std::size_t i = 0; i < g.weekdays.size(); ++i) {
                text(text_index::WEEKDAY0 + i, g.weekdays[i], popup_color::MUTED_TEXT);
            }
            for (std::size_t i = 0; i < g.cells.size(); ++i) day_cell(g.cells[i], i);
        }
        if (g.buttons[2].enabled) button(g.buttons[2].rect, text_index::HOUR_DOWN);
        if (g.buttons[3].enabled) value_box(g.buttons[3].rect, text_index::HOUR_TEXT);
        if (g.buttons[4].enabled) button(g.buttons[4].rect, text_index::HOUR_UP);
        if (g.buttons[5].enabled) button(g.buttons[5].rect, text_index::MINUTE_DOWN);
        if (g.buttons[6].enabled) value_box(g.buttons[6].rect, text_index::MINUTE_TEXT);
        if (g.buttons[7].enabled) button(g.buttons[7].rect, text_index::MINUTE_UP);
        // The done button has no enabled flag and is drawn for each kind.
        button(g.done, text_index::DONE);
    }

private:
    void day_cell(const PopupRect& r, std::size_t i) {
        const auto [in_month, day] = quarn_dom::date_cell_in_month(state_, i);
        // Cells outside the shown month get neither outline nor text, yet i still counts them, so
        // the remaining cells keep matching their text editors.
        if (!in_month) return;
        const ss::SceneRoundedRect s = shape(r, 7);
        // The day number alone is not enough: after paging to another month the same number
        // appears again, so year and month must match too.
        const bool selected = state_.has_value && state_.selected_year == state_.shown_year &&
                              state_.selected_month == state_.shown_month && state_.selected_day == day;
        if (selected) {
            fill(s, popup_color::SELECTED_DAY);
            text(text_index::CELL0 + i, r, popup_color::SELECTED_TEXT);
        } else {
            stroke(s, popup_color::DAY_OUTLINE, 0.75 * scale_);
            text(text_index::CELL0 + i, r, popup_color::TEXT);
        }
    }

    std::vector<PopupOp>& ops_;
    const DateTimeInputState& state_;
    double scale_;
};

}  // namespace

std::vector<PopupOp> plan_date_popups(const quarn_dom::BaseDocument& doc, double scale, double origin_x,
                                      double origin_y) {
    std::vector<PopupOp> ops;
    const quarn_dom::NodeStore& store = *doc.nodes;
    store.for_each([&](const quarn_dom::Node& n) {
        const quarn_dom::Node* node = &n;
        // The element test has to stand first, because element_data() is dereferenced right after
        // it.
        if (!node->is_element() || !(node->element_state & quarn_dom::state::FOCUS)) return;
        const quarn_dom::TextInputData* input = node->element_data()->special_data.text_input();
        if (!input || !input->date_time || !input->date_time->popup_open) return;
        const DateTimeInputState& state = *input->date_time;
        // The position stays unscaled here, shifted by origin and viewport scroll. PopupPlanner
        // applies the scale, so scaling it here as well would count it twice.
        auto [x, y] = quarn_dom::absolute_position(*node, 0, 0);
        x = x + float(origin_x) - float(doc.viewport_scroll_x);
        y = y + float(origin_y) - float(doc.viewport_scroll_y);
        const quarn_dom::DatePopupGeometry g = quarn_dom::layout_date_popup(
            x, y, node->final_layout.size.width, node->final_layout.size.height, state.kind);
        // Each open popup gets its own planner but shares one list, so popups found later are
        // drawn on top.
        PopupPlanner(ops, state, scale).plan(g);
    });
    return ops;
}

}  // namespace quarn_paint
