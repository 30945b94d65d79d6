// An element's edges and what surrounds them: border sides, outline, box shadows, and the
// row backgrounds and collapsed border lines of tables.

#include <quarn_paint/borders.hpp>
#include <quarn_paint/dom_painter.hpp>

#include <quarn_dom/layout.hpp>

#include "../fatal.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace quarn_paint {

using quarn_dom::Node;

namespace {

// Paints an element's borders, outline, box shadows and table decoration as fills and shadows on
// the sink, and each step returns early when its style or data gives it nothing to draw. The table
// steps find the context through the element's special data, hold its grid lock until they return,
// and rebuild the gutters from the grid's offsets. They add up positions in unscaled units from
// the table's own origin and multiply by the frame's scale only when a rectangle is painted. The
// outset shadow step goes through the painter's shared layer stack, so a push that was accepted
// must be matched by a pop.
bool all_zero(const SceneColor& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

// The table context of a table root, taken for exclusive use for the length of a step.
class TableLoan {
public:
    explicit TableLoan(quarn_dom::TableContext& context) : context_(context) {
        // Taken without waiting: a grid lock already held during painting ends in fatal, not in a
        // stall.
        if (!context_.computed_grid_lock.try_lock()) {
            // A shared lock can be had only while nobody holds the exclusive one, so this second
            // try serves just to choose the message. It is released at once because fatal is
            // called either way.
            if (context_.computed_grid_lock.try_lock_shared()) {
                context_.computed_grid_lock.unlock_shared();
                fatal("already immutably borrowed");
            }
            fatal("already mutably borrowed");
        }
    }
    ~TableLoan() { context_.computed_grid_lock.unlock(); }
    // A copy would unlock the same mutex a second time in its destructor.
    TableLoan(const TableLoan&) = delete;
    TableLoan& operator=(const TableLoan&) = delete;
    const quarn_dom::TableContext& operator*() const { return context_; }
    const quarn_dom::TableContext* operator->() const { return &context_; }

private:
    quarn_dom::TableContext& context_;
};

// Null for a node that is no element, for an element without a table slot, and for a slot whose
// context is empty. Callers take null as "not a table" and draw nothing.
quarn_dom::TableContext* table_context(const ElementFrame& frame) {
    const quarn_dom::ElementData* el = frame.node->element_data();
    if (!el) return nullptr;
    const auto* slot = el->special_data.get<quarn_dom::TableRootSlot>();
    return slot ? slot->context.get() : nullptr;
}

// Track sizes and the gutters around them: gutter i lies before track i, the last one after
// the last track. The grid reports start offsets; the gap before the first track is taken
// as the gap after the last too.
struct Tracks {
    std::vector<float> sizes, gutters;
};
// With n tracks in both lists this gives n + 1 gutters, or none when a list is empty. Sizes {100,
// 50} at offsets {2, 104} give gutters {2, 2, 2}: 2 - 0, then 104 - 102, then the first one
// repeated. Sizes and gutters then add up to 156.
Tracks tracks_of(const std::vector<float>& sizes, const std::vector<float>& offsets) {
    Tracks t;
    t.sizes = sizes;
    const std::size_t n = std::min(sizes.size(), offsets.size());
    float end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Overlapping tracks would give a negative gap, which counts as 0.
        t.gutters.push_back(std::max(0.0f, offsets[i] - end));
        end = offsets[i] + sizes[i];
    }
    if (n > 0) t.gutters.push_back(t.gutters.front());
    return t;
}

float f32_sum(const std::vector<float>& v) {
    // Negative zero is the start value that leaves every float unchanged when added to, even -0.0.
    // The sum stays in single precision throughout.
    float s = -0.0f;
    for (float x : v) s += x;
    return s;
}

}  // namespace

void DomPainter::draw_borders(const ElementFrame& frame, PaintSink& scene) const {
    const frelm::ComputedValues& s = *frame.style;
    std::array<std::optional<SceneColor>, 4> sides;
    // The order top, right, bottom, left fixes what each index of the array handed to border_fills
    // means, so both must change together.
    const frelm::BorderSide* in_order[4] = {&s.border_top, &s.border_right, &s.border_bottom, &s.border_left};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        if (auto line = visible_border_side(*in_order[i], s.color)) {
            sides[i] = line->color;
            any = true;
        }
    }
    // A side that is not visible stays empty in the array; with all four empty, no paths are
    // built.
    if (!any) return;
    for (const BorderFill& fill : border_fills(frame.box, sides))
        scene.fill(FillRule::NonZero, frame.transform, fill.color, std::nullopt, fill.path);
}

void DomPainter::draw_outline(const ElementFrame& frame, PaintSink& scene) const {
    const auto line = visible_outline(*frame.style);
    if (!line) return;
    scene.fill(FillRule::NonZero, frame.transform, line->color, std::nullopt, frame.box.outline_path());
}

void DomPainter::draw_outset_box_shadows(const ElementFrame& frame, PaintSink& scene) {
    const std::vector<frelm::BoxShadow>& shadows = frame.style->box_shadow;
    // Checked before the clip is built, so an element with inset shadows alone pushes no layer.
    if (std::none_of(shadows.begin(), shadows.end(), [](const frelm::BoxShadow& s) { return !s.inset; })) return;
    const double s = frame.scale;
    const ScenePath clip = frame.box.shadow_clip_path(outset_shadow_bounds(frame.box, shadows, s));
    // The push can be turned down, and then the shadows are drawn without the clip. The result
    // must be kept for the end of the method, where popping a layer that was never pushed would
    // remove someone else's.
    const bool pushed = layers_.push(scene, 1.0f, frame.transform, clip);
    const double radius = frame.box.mean_radius();
    const SceneRect& b = frame.box.border_box;
    // Walks the list backwards because the first shadow in the style belongs on top, and what is
    // painted later covers what came before.
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
        if (it->inset) continue;
        const SceneColor color = to_scene_color(it->color, frame.style->color);
        if (color.a == 0) continue;
        // Spread grows the rectangle on all four sides: a 100 wide box with spread 5 at scale 2
        // becomes 120 wide. A negative spread shrinks it.
        const double spread = it->spread * s;
        scene.draw_box_shadow(moved(frame.transform, it->offset_x * s, it->offset_y * s),
                              SceneRect{b.x0 - spread, b.y0 - spread, b.x1 + spread, b.y1 + spread}, color, radius,
                              it->blur * s);
    }
    if (pushed) layers_.pop(scene);
}

void DomPainter::draw_inset_box_shadows(const ElementFrame& frame, PaintSink& scene) const {
    const std::vector<frelm::BoxShadow>& shadows = frame.style->box_shadow;
    if (std::none_of(shadows.begin(), shadows.end(), [](const frelm::BoxShadow& s) { return s.inset; })) return;
    const ScenePath padding = frame.box.padding_box_path();
    for (const frelm::BoxShadow& shadow : shadows) {
        if (!shadow.inset) continue;
        const SceneColor color = to_scene_color(shadow.color, frame.style->color);
        if (all_zero(color) || color.a == 0) continue;
        // Not counted against the layer limit: it is popped straight away.
        scene.push_clip_layer(frame.transform, padding);
        // Under the even-odd rule an area enclosed by two outlines stays unpainted, so the path
        // can carry a hole. The padding box clip pushed above keeps the paint off the border.
        scene.fill(FillRule::EvenOdd, frame.transform, color, std::nullopt,
                   inset_shadow_path(frame.box, shadow, frame.scale));
        scene.pop_layer();
    }
}

void DomPainter::draw_table_backgrounds(const ElementFrame& frame, PaintSink& scene) const {
    quarn_dom::TableContext* context = table_context(frame);
    if (!context) return;
    TableLoan table(*context);
    if (!table->computed_grid) return;
    const Tracks cols = tracks_of(table->computed_grid->column_sizes, table->computed_grid->column_offsets);
    const Tracks rows = tracks_of(table->computed_grid->row_sizes, table->computed_grid->row_offsets);
    const double s = frame.scale;
    const float width = f32_sum(cols.sizes) + f32_sum(cols.gutters);
    float y = rows.gutters.empty() ? 0.0f : rows.gutters.front();
    // The loop reads gutter i + 1, so the last gutter has no row of its own, and the shortest of
    // the three lists sets the limit.
    const std::size_t n = std::min({table->rows.size(), rows.sizes.size(),
                                    rows.gutters.empty() ? std::size_t{0} : rows.gutters.size() - 1});
    for (std::size_t i = 0; i < n; ++i) {
        const Node& row = document_->node(table->rows[i].node);
        const frelm::ComputedValues* style = row.computed_style();
        if (!style) continue;
        const SceneColor color = to_scene_color(style->background_color, style->color);
        if (!all_zero(color)) {
            // The band spans the full table width, outer gutters included, while its height is the
            // row alone, so the gutters between rows stay unpainted.
            scene.fill(FillRule::NonZero, frame.transform, color, std::nullopt,
                       SceneRect{0, y * s, width * s, (y + rows.sizes[i]) * s});
        }
        y += rows.sizes[i] + rows.gutters[i + 1];
    }
}

void DomPainter::draw_table_borders(const ElementFrame& frame, PaintSink& scene) const {
    quarn_dom::TableContext* context = table_context(frame);
    if (!context || !context->border_collapse) return;
    TableLoan table(*context);
    if (!table->computed_grid || !table->first_cell_border) return;
    const Tracks cols = tracks_of(table->computed_grid->column_sizes, table->computed_grid->column_offsets);
    const Tracks rows = tracks_of(table->computed_grid->row_sizes, table->computed_grid->row_offsets);
    const double s = frame.scale;
    const double W = f32_sum(cols.sizes) + f32_sum(cols.gutters);
    const double H = f32_sum(rows.sizes) + f32_sum(rows.gutters);
    // Left, right, top, bottom.
    const auto& sides = *table->first_cell_border;
    const frelm::Rgba current = frame.style->color;
    const auto left = visible_border_side(sides[0], current), right = visible_border_side(sides[1], current);
    const auto top = visible_border_side(sides[2], current), bottom = visible_border_side(sides[3], current);
    // One line style serves all the inner lines of a direction: the first cell's bottom side, or
    // its top when the bottom is not visible. Columns prefer right over left in the same way.
    const auto horizontal = bottom ? bottom : top;
    const auto vertical = right ? right : left;
    auto band = [&](const SceneColor& color, double x0, double y0, double x1, double y1) {
        scene.fill(FillRule::NonZero, frame.transform, color, std::nullopt, SceneRect{x0 * s, y0 * s, x1 * s, y1 * s});
    };
    double y = 0;
    for (std::size_t i = 0; i < std::min(rows.sizes.size(), rows.gutters.size()); ++i) {
        // A line fills its gutter but is never thinner than the border width, so it still shows
        // where the gutter is 0. With rows {20, 30} and gutters of 1, the lines start at 0 and 21.
        if (horizontal) band(horizontal->color, 0, y, W, y + std::max<double>(rows.gutters[i], horizontal->width));
        y += rows.sizes[i] + rows.gutters[i];
    }
    // Painted after the inner lines, so the top side's own colour covers the start of the line
    // drawn at 0.
    if (top) band(top->color, 0, 0, W, top->width);
    if (bottom) band(bottom->color, 0, H, W, H + bottom->width);
    double x = 0;
    for (std::size_t j = 0; j < std::min(cols.sizes.size(), cols.gutters.size()); ++j) {
        if (vertical) band(vertical->color, x, 0, x + std::max<double>(cols.gutters[j], vertical->width), H);
        x += cols.sizes[j] + cols.gutters[j];
    }
    // The left and right edges come last and therefore cover the ends of the horizontal lines
    // where they cross.
    if (left) band(left->color, 0, 0, left->width, H);
    if (right) band(right->color, W, 0, W + right->width, H);
}

}  // namespace quarn_paint
