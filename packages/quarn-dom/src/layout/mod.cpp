// The layout bridge: tree access for the box layout engine, the per-node dispatch, and the
// passes that take a styled document to laid-out boxes.
#include "layout/bridge.hpp"

#include <frelm_plokk/convert.h>
#include <quarn_dom/net.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarn_dom {

using namespace layout_detail;

namespace layout_detail {

// A node whose child list is absent counts as having no children, so callers can loop without
// testing for the list.
std::size_t DocumentTree::child_count(plokk::NodeId node) const {
    const auto& list = doc.node(node).layout_children.peek();
    return list ? list->size() : 0;
}

// The index must stay below child_count for the same node, and an absent list has no valid index.
// Breaking this stops the program instead of handing a wrong node to the layout engine.
plokk::NodeId DocumentTree::get_child_id(plokk::NodeId node, std::size_t index) const {
    const auto& list = doc.node(node).layout_children.peek();
    if (!list || index >= list->size()) fatal("layout child index out of range");
    return (*list)[index];
}

float DocumentTree::resolve_calc_value(plokk::CalcHandle calc, float basis) {
    return frelm_plokk::resolve_calc_handle(calc, basis);
}

// Percentages are fractions of the basis: 0.5 against 200 gives 100. Auto gives no value, and so
// does a percentage or calc without a basis, which lets callers tell "unknown" from a real zero.
std::optional<float> DocumentTree::resolve(const plokk::Dimension& d, std::optional<float> basis) {
    switch (d.kind) {
    case plokk::Dimension::Kind::LENGTH:
        return d.value;
    case plokk::Dimension::Kind::PERCENT:
        if (basis) return d.value * *basis;
        return std::nullopt;
    case plokk::Dimension::Kind::CALC:
        if (basis) return resolve_calc_value(d.calc, *basis);
        return std::nullopt;
    case plokk::Dimension::Kind::AUTO:
        break;
    }
    return std::nullopt;
}

// Goes through the node's own layout cache, with the dispatch below as the function that computes
// a result. construct_and_layout clears these caches before each layout, so an entry never
// outlives the styles and boxes it was computed from.
plokk::LayoutOutput DocumentTree::compute_child_layout(plokk::NodeId node, const plokk::LayoutInput& input,
                                                       plokk::BlockContext* block_context) {
    return plokk::compute_cached_layout(doc.node(node).layout_cache, input, [&](const plokk::LayoutInput& in) {
        return compute_child_layout_internal(node, in, block_context);
    });
}

namespace {

/// A number attribute; none when absent or not a finite number.
std::optional<float> number_attribute(const Node& n, const frelm::Atom& name) {
    // The node must be an element, since its element data is used without a test.
    const std::string* v = n.element_data()->attr(name);
    if (!v) return std::nullopt;
    float out = 0;
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    // The whole value has to be a number: "12px" stops at the "p" and gives none, and so does "
    // 12", because from_chars skips no leading space. "inf" parses but fails the finite test.
    if (ec != std::errc() || p != v->data() + v->size() || !std::isfinite(out)) return std::nullopt;
    return out;
}

// The preferred width is an upper bound. For 300, a definite space of 200 gives 200, a min-content
// query gives 0 so the control can shrink fully, and a max-content query gives 300.
float content_width_for(const plokk::AvailableSpace& space, float preferred) {
    switch (space.kind) {
    case plokk::AvailableSpace::Kind::DEFINITE:
        return std::min(space.value, preferred);
    case plokk::AvailableSpace::Kind::MIN_CONTENT:
        return 0;
    case plokk::AvailableSpace::Kind::MAX_CONTENT:
        break;
    }
    return preferred;
}

}  // namespace

plokk::LayoutOutput DocumentTree::compute_child_layout_internal(plokk::NodeId id, const plokk::LayoutInput& input,
                                                                plokk::BlockContext* block_context) {
    // The order of the tests below decides which layout a node gets: node type first, then
    // controls and replaced elements by tag name, then table and inline roots, and the display
    // value last.
    Node& n = doc.node(id);
    switch (n.type()) {
    case NodeType::Document: {
        // The document node is the initial containing block: it has the viewport's size, so
        // the root element's percentage heights resolve against the viewport.
        plokk::LayoutInput icb = input;
        icb.known_dimensions = {doc.viewport.css_width(), doc.viewport.css_height()};
        return plokk::compute_block_layout(*this, id, icb, nullptr);
    }
    case NodeType::Text:
    case NodeType::Comment:
        return plokk::compute_hidden_layout(*this, id);
    default:
        break;
    }

    // Form controls measured from their font and attributes.
    std::optional<float> font_size, line_height;
    // Without a computed style both values stay empty and each control below uses its own
    // fallback. A normal line height is 1.2 times the font size, so 16 gives 19.2.
    if (const frelm::ComputedValues* cs = n.computed_style()) {
        font_size = cs->font_size;
        switch (cs->line_height.kind) {
        case frelm::LineHeight::Kind::Normal: line_height = cs->font_size * 1.2f; break;
        case frelm::LineHeight::Kind::Number: line_height = cs->font_size * cs->line_height.value; break;
        case frelm::LineHeight::Kind::Length: line_height = cs->line_height.value; break;
        }
    }
    static const frelm::Atom textarea("textarea"), input_name("input"), type("type"), rows("rows"), cols("cols");
    // The measure function ignores the sizes it is offered and reports the fixed content size; the
    // leaf layout combines that with the node's own style.
    const auto leaf = [&](plokk::Size<float> content) {
        return plokk::compute_leaf_layout(*this, input, n.layout_style,
                                          [content](const plokk::OptionalSize&, plokk::Size<plokk::AvailableSpace>) {
                                              return content;
                                          });
    };
    if (n.is_named(textarea)) {
        // Only positive, finite row and column counts count.
        std::optional<float> rv = number_attribute(n, rows), c = number_attribute(n, cols);
        // Missing or unusable rows count as 2, so a line height of 19.2 gives a content height of
        // 38.4.
        const float r = rv && *rv > 0 ? *rv : 2.0f;
        if (c && *c <= 0) c.reset();
        // A column is taken as 0.6 of the font size: 20 columns at 16 make 192. Without usable
        // columns the width is 300, whatever the font.
        float w = c ? *c * font_size.value_or(16.0f) * 0.6f : 300.0f;
        return leaf({w, line_height.value_or(16.0f) * r});
    }
    if (n.is_named(input_name)) {
        const std::string* t = n.element_data()->attr(type);
        if (t && *t == "hidden") {
            // The change is made in the stored style, not just in this result, so that
            // centre_block_children on the parent also skips the input.
            n.layout_style.display = plokk::Display::NONE;
            return plokk::LayoutOutput::hidden();
        }
        if (t && *t == "checkbox") {
            // The box is a square on the shorter side. A width or height that does not resolve,
            // such as auto, counts as 0 and makes the content 0 by 0.
            float w = resolve(n.layout_style.size.width, input.parent_size.width).value_or(0.0f);
            float h = resolve(n.layout_style.size.height, input.parent_size.height).value_or(0.0f);
            float side = std::min(w, h);
            return leaf({side, side});
        }
        if (t && *t == "range")
            return leaf({content_width_for(input.available_space.width, 160.0f), std::max(line_height.value_or(20.0f), 20.0f)});
        // An input without a type is a text field. Types not listed here match none of these
        // branches and go on to the general layout further down.
        if (!t || *t == "text" || *t == "email" || *t == "password" || *t == "tel" || *t == "url" || *t == "search")
            return leaf({content_width_for(input.available_space.width, 300.0f), line_height.value_or(16.0f)});
    }

    static const frelm::Atom img("img"), canvas("canvas"), svg("svg"), width("width"), height("height");
    if (n.is_named(img) || n.is_named(canvas) || n.is_named(svg)) {
        ReplacedSizeInput r;
        r.attr_width = number_attribute(n, width);
        r.attr_height = number_attribute(n, height);
        const NodeSpecificData& special = n.element_data()->special_data;
        // The image's own size is filled in only for a decoded raster or an SVG with a tree. In
        // other cases the inherent fields keep their initial values, and compute_replaced_size
        // works from the attributes and styles.
        if (const ImageSlot* image = special.get<ImageSlot>()) {
            if (const RasterImageData* raster = std::get_if<RasterImageData>(&image->image.value)) {
                r.inherent_width = float(raster->width);
                r.inherent_height = float(raster->height);
            }
            if (const auto* svg_image = std::get_if<std::shared_ptr<const SvgImageData>>(&image->image.value)) {
                if (*svg_image && (*svg_image)->tree) {
                    r.inherent_width = (*svg_image)->tree->width;
                    r.inherent_height = (*svg_image)->tree->height;
                }
            }
        } else if (!special.is_none() && !special.get<CanvasSlot>()) {
            // These elements may carry image data, canvas data or none; other special data breaks
            // an invariant. A canvas passes this test without adding an inherent size.
            fatal("internal error: entered unreachable code");
        }
        const plokk::Size<float> size = compute_replaced_size(*this, input, r, n.layout_style);
        plokk::LayoutOutput out;
        out.size = size;
        out.content_size = size;
        // Its own margins, for the block layout around to collapse.
        const float basis_w = input.parent_size.width.value_or(0.0f);
        // Top and bottom margins both resolve against the parent's width, so percentages use the
        // same basis on each side; an unknown width counts as 0.
        out.top_margin = plokk::CollapsibleMarginSet::from_margin(resolve_or_zero(n.layout_style.margin.top, basis_w));
        out.bottom_margin =
            plokk::CollapsibleMarginSet::from_margin(resolve_or_zero(n.layout_style.margin.bottom, basis_w));
        return out;
    }

    // A node that is both a table root and an inline root is laid out as a table. Neither path
    // receives the block context.
    if (n.flags & node_flags::IS_TABLE_ROOT) return compute_table_layout(*this, id, input);
    if (n.is_inline_root()) return compute_inline_layout(*this, id, input);
    // The root element starts a block formatting context of its own: its children's margins
    // stay inside it (body's default margin leaves html at the top of the page).
    if (n.layout_parent && doc.node(*n.layout_parent).type() == NodeType::Document) block_context = nullptr;
    plokk::LayoutOutput out = plokk::compute_layout_by_display(*this, id, input, block_context);
    // Centring adds to child positions in place, so it must follow a run that has just set them.
    // Runs that do not perform layout skip it.
    if (input.run_mode == plokk::RunMode::PERFORM_LAYOUT && centres_content(n)) centre_block_children(id, input, out);
    return out;
}

void DocumentTree::centre_block_children(plokk::NodeId id, const plokk::LayoutInput& input,
                                         const plokk::LayoutOutput& out) {
    const auto& kids = doc.node(id).layout_children.peek();
    if (!kids) return;
    // Padding percentages resolve against the containing block's width.
    const plokk::LayoutStyle& st = doc.node(id).layout_style;
    const std::optional<float> w = input.parent_size.width;
    const float content_top = resolve_or_zero(st.padding.top, w) + resolve_or_zero(st.border.top, w);
    // What padding and border take from the box height. With 10 above and 10 below, a box 100 tall
    // leaves 80 for the children.
    const float inset = content_top + resolve_or_zero(st.padding.bottom, w) + resolve_or_zero(st.border.bottom, w);
    // The in-flow children, margins included, down to the bottom of the last one.
    bool any = false;
    float bottom = content_top;
    for (NodeId c : *kids) {
        const Node& child = doc.node(c);
        if (child.layout_style.display == plokk::Display::NONE ||
            child.layout_style.position == plokk::Position::ABSOLUTE)
            continue;
        const plokk::Layout& l = child.unrounded_layout;
        // Taking the maximum keeps the lowest edge even when the last child is not the lowest. The
        // start value, content_top, keeps the measured height from going negative.
        bottom = std::max(bottom, l.location.y + l.size.height + l.margin.bottom);
        any = true;
    }
    if (!any) return;
    const float shift = centring_offset(out.size.height - inset, bottom - content_top);
    // Children are only ever moved down; a zero or negative offset leaves them where the layout
    // put them.
    if (shift <= 0) return;
    for (NodeId c : *kids) {
        Node& child = doc.node(c);
        // This must skip the same children as the measuring loop, so that hidden and absolutely
        // positioned ones keep their place.
        if (child.layout_style.display == plokk::Display::NONE ||
            child.layout_style.position == plokk::Position::ABSOLUTE)
            continue;
        child.unrounded_layout.location.y += shift;
    }
}

}  // namespace layout_detail

void layout_document(BaseDocument& doc) {
    DocumentTree tree(doc);
    const plokk::Size<plokk::AvailableSpace> space{plokk::AvailableSpace::definite(doc.viewport.css_width()),
                                                   plokk::AvailableSpace::definite(doc.viewport.css_height())};
    plokk::compute_root_layout(tree, 0, space);
    // Rounding comes after the whole tree is laid out, so it takes in the shifts that centring
    // made to the unrounded positions.
    plokk::round_layout(tree, 0);
}

// The order matters. The flush writes the layout styles and sorts the child lists that layout
// reads, so it comes before layout. Stacking entries are placed last because their offsets are
// summed from the boxes just laid out.
void construct_and_layout(BaseDocument& doc) {
    construct_boxes(doc);
    build_inline_layouts(doc);
    flush_layout_styles(doc);
    // Without finer invalidation every cache is dropped: each pass lays the page out afresh.
    doc.nodes->for_each([](Node& n) { n.layout_cache.clear(); });
    layout_document(doc);
    place_stacking_entries(doc);
}

}  // namespace quarn_dom
