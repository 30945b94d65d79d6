// Inline formatting roots: the walk that turns their content into styled text and inline
// boxes, the text build, and their layout (sizes, line breaking, alignment, box placement).
#include "layout/bridge.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace quarn_dom {

using namespace layout_detail;

// Maps a computed style onto the text engine's style, field by field. The node id travels along as
// the brush, so each run built from this style still names the node it came from. Both the inline
// root and every styled span inside it go through here, which keeps their conversions identical.
text::TextStyle text_style_from_computed(NodeId node, const frelm::ComputedValues& cs) {
    text::TextStyle s;
    // A default-constructed style may already list families, so the list is emptied before the
    // computed ones are added in their order of preference.
    s.font_families.clear();
    for (const frelm::FontFamily& f : cs.font_family) {
        if (f.generic == frelm::GenericFamily::None) {
            s.font_families.emplace_back(f.name.str());
        } else {
            // Both enums list the generic families in the same order after "none".
            s.font_families.emplace_back(text::GenericFamily(std::uint8_t(f.generic) - 1));
        }
    }
    s.font_size = cs.font_size;
    // The computed value is a percentage and the text style wants a ratio: 75% becomes 0.75.
    s.font_stretch = cs.font_stretch.percent() / 100.0f;
    // Italic is tested before normal so that what remains is oblique, which carries its angle
    // along. A normal style leaves the default untouched.
    if (cs.font_style.is_italic())
        s.font_style = text::FontStyle::italic();
    else if (!cs.font_style.is_normal())
        s.font_style = text::FontStyle{text::FontStyle::Kind::Oblique, cs.font_style.oblique_degrees()};
    s.font_weight = cs.font_weight.value();
    for (const frelm::FontVariation& v : cs.font_variation_settings) s.font_variations.push_back({v.tag, v.value});
    // A normal line height becomes 1.2 times the font size, so 16 px text gets 19.2 px. Numbers
    // stay relative to the font size, while lengths are already pixels and are marked absolute.
    switch (cs.line_height.kind) {
    case frelm::LineHeight::Kind::Normal:
        s.line_height = {text::LineHeight::Kind::FontSizeRelative, 1.2f};
        break;
    case frelm::LineHeight::Kind::Number:
        s.line_height = {text::LineHeight::Kind::FontSizeRelative, cs.line_height.value};
        break;
    case frelm::LineHeight::Kind::Length:
        s.line_height = {text::LineHeight::Kind::Absolute, cs.line_height.value};
        break;
    }
    // Percentages in letter and word spacing take the font size as their basis. A result that is
    // not a number becomes zero, so it cannot spread into the glyph advances.
    const auto spacing = [&](const frelm::LengthPercentage& lp) {
        float v = lp.resolve(cs.font_size);
        return std::isnan(v) ? 0.0f : v;
    };
    s.letter_spacing = spacing(cs.letter_spacing);
    s.word_spacing = spacing(cs.word_spacing);
    switch (cs.used_word_break()) {
    case frelm::WordBreak::BreakAll: s.word_break = text::WordBreak::BreakAll; break;
    case frelm::WordBreak::KeepAll: s.word_break = text::WordBreak::KeepAll; break;
    default: s.word_break = text::WordBreak::Normal; break;
    }
    switch (cs.used_overflow_wrap()) {
    case frelm::OverflowWrap::BreakWord: s.overflow_wrap = text::OverflowWrap::BreakWord; break;
    case frelm::OverflowWrap::Anywhere: s.overflow_wrap = text::OverflowWrap::Anywhere; break;
    default: s.overflow_wrap = text::OverflowWrap::Normal; break;
    }
    s.text_wrap_mode =
        cs.text_wrap_mode() == frelm::TextWrapMode::Nowrap ? text::TextWrapMode::NoWrap : text::TextWrapMode::Wrap;
    s.brush = node;
    return s;
}

namespace {

text::TextStyle default_text_style() {
    text::TextStyle s;
    s.font_families = {text::GenericFamily::SansSerif};
    s.font_size = 16;
    return s;
}

// Turns either kind of line height into pixels: a relative 1.5 on a 20 px font gives 30, an
// absolute value comes back unchanged. Spans need this to compare their own line height with the
// block's.
float line_height_px(const text::TextStyle& s) {
    switch (s.line_height.kind) {
    case text::LineHeight::Kind::Absolute: return s.line_height.value;
    default: return s.line_height.value * s.font_size;
    }
}

/// Whether the builder keeps spaces and line feeds: any white-space collapsing but collapse.
bool keeps_spaces(const frelm::ComputedValues& cs) {
    return cs.white_space_collapse() != frelm::WhiteSpaceCollapse::Collapse;
}

// Values other than uppercase and lowercase map to None, so such text reaches the builder with its
// letters unchanged.
text::TextTransform transform_of(const frelm::ComputedValues& cs) {
    switch (cs.text_transform) {
    case frelm::TextTransform::Uppercase: return text::TextTransform::Uppercase;
    case frelm::TextTransform::Lowercase: return text::TextTransform::Lowercase;
    default: return text::TextTransform::None;
    }
}

// Feeds one inline root's content to the tree builder, depth first and in document order. It holds
// references to the document and the builder, so both must outlive it. Style spans are pushed and
// popped in pairs around the children, and that nesting is what gives text its style.
class InlineWalk {
public:
    InlineWalk(BaseDocument& doc, text::TreeBuilder& b) : doc_(doc), b_(b) {}

    // The node's layout parent becomes `parent`, which is the nearest enclosing span or the root.
    // `preserve` and `transform` are the values in force around the node and are replaced when it
    // has a computed style; text without one keeps the inherited values. `block_line_height` is
    // passed down unchanged, so nested spans compare with the root's line height and not with that
    // of the span around them.
    void walk(NodeId parent, NodeId id, bool preserve, text::TextTransform transform, float block_line_height) {
        Node& n = doc_.node(id);
        // Set before the node is classified, so nodes that add nothing to the text get their
        // layout parent too.
        n.layout_parent = parent;
        const frelm::ComputedValues* cs = n.computed_style();
        if (cs) {
            preserve = keeps_spaces(*cs);
            transform = transform_of(*cs);
        } else if (n.is_element_like()) {
            // An element without a style stops the inherited transform but keeps the white-space
            // mode it was given.
            transform = text::TextTransform::None;
        }
        // The builder has a single white-space flag. Setting it on entry to each node means that
        // text following a nested span gets its own mode back without the span having to restore
        // it.
        b_.set_white_space_preserve(preserve);
        switch (classify_inline_item(n)) {
        case InlineItemKind::Nothing:
            return;
        case InlineItemKind::Text:
            // The transform runs before the push, so the builder's text, and any offset into it,
            // refers to the transformed characters.
            if (!n.node.text->content.empty()) b_.push_text(text::apply_text_transform(n.node.text->content, transform));
            return;
        case InlineItemKind::Contents:
            // Passes `parent` on in place of `id`: this node makes no box of its own, so its
            // children hang from the surrounding span or root.
            for_children(id, [&](NodeId c) { walk(parent, c, preserve, transform, block_line_height); });
            return;
        case InlineItemKind::Break:
            // A forced break is a line feed in the text. Preserving is switched on just for it,
            // because under collapsing the line feed would be treated as ordinary white space and
            // the break lost. The surrounding mode is put back afterwards.
            b_.push_style_copy();
            b_.set_white_space_preserve(true);
            b_.push_text("\n");
            b_.pop_style_span();
            b_.set_white_space_preserve(preserve);
            return;
        case InlineItemKind::Span: {
            text::TextStyle style = cs ? text_style_from_computed(id, *cs) : default_text_style();
            if (!cs) style.line_height = {text::LineHeight::Kind::Absolute, 16.0f};
            float own = line_height_px(style);
            // The larger of the span's own line height and the root's wins, so a span can make
            // lines taller but not shorter. With a root of 24, a span of 19.2 uses 24 and a span
            // of 30 keeps 30. If one of the two is not a number, the other is used.
            float lh = std::isnan(own) ? block_line_height : std::isnan(block_line_height) ? own : std::max(own, block_line_height);
            // Stored as absolute pixels because the value may now come from the root; as a
            // relative value it would be multiplied by this span's font size.
            style.line_height = {text::LineHeight::Kind::Absolute, lh};
            b_.push_style_span(std::move(style));
            // The pseudo-elements are walked inside the style span, on either side of the
            // children, so their text starts from this element's style and has it as layout
            // parent.
            if (auto p = doc_.node(id).before_pseudo) walk(id, *p, preserve, transform, block_line_height);
            for_children(id, [&](NodeId c) { walk(id, c, preserve, transform, block_line_height); });
            if (auto p = doc_.node(id).after_pseudo) walk(id, *p, preserve, transform, block_line_height);
            b_.pop_style_span();
            return;
        }
        case InlineItemKind::Box: {
            // Position is tested before float, so a box that is both absolutely positioned and
            // floated counts as Absolute.
            text::InlineBoxKind kind = text::InlineBoxKind::InFlow;
            if (cs && (cs->position == frelm::Position::Absolute || cs->position == frelm::Position::Fixed))
                kind = text::InlineBoxKind::Absolute;
            else if (cs && cs->float_ != frelm::Float::None)
                kind = text::InlineBoxKind::Float;
            // Text still pending in the builder has to be written out first, or the index taken on
            // the next line would fall short of the text that precedes the box.
            if (kind == text::InlineBoxKind::InFlow) b_.flush_text();
            // Width and height start at zero and are filled in at layout time. The walk does not
            // descend into the box, whose content is laid out separately as a child.
            b_.push_inline_box(text::InlineBox{id, b_.current_text().size(), 0, 0, kind});
            return;
        }
        }
    }

private:
    // Moves the child list out while iterating, so the recursion can look up nodes without a
    // reference into the document being held, and without copying the list. Until the list is put
    // back the node appears childless, and children added to it by the callback would be
    // overwritten.
    template <class F>
    void for_children(NodeId id, F&& f) {
        std::vector<NodeId> children = std::move(doc_.node(id).children);
        for (NodeId c : children) f(c);
        doc_.node(id).children = std::move(children);
    }

    BaseDocument& doc_;
    text::TreeBuilder& b_;
};

// Rebuilds the text of one inline root. Ids that no longer exist, are not inline roots or have no
// layout data are skipped without error, since a queued task may have gone stale by the time it
// runs.
void build_one(BaseDocument& doc, text::FontContext& fonts, NodeId id, float scale) {
    Node* n = doc.get(id);
    if (!n || !n->is_inline_root() || !n->is_element_like() || !n->element_data()->inline_layout_data) return;
    const frelm::ComputedValues* cs = n->computed_style();
    // A root without a style of its own borrows its parent's. If that is missing too, the defaults
    // apply: 16 px sans-serif, a 16 px line height, collapsed white space and no transform.
    if (!cs && n->parent) cs = doc.node(*n->parent).computed_style();
    text::TextStyle root_style = cs ? text_style_from_computed(id, *cs) : default_text_style();
    const float root_line_height = cs ? line_height_px(root_style) : 16.0f;
    const bool preserve = cs && keeps_spaces(*cs);
    const text::TextTransform transform = cs ? transform_of(*cs) : text::TextTransform::None;

    // The layout object is taken out of the node, refilled and handed back at the end, so it is
    // reused and not allocated again. In between, the node's pointer is null.
    std::unique_ptr<TextLayout> tl = std::move(n->element_data()->inline_layout_data);
    text::TreeBuilder b(doc.layout_context, fonts, scale, root_style);
    b.set_white_space_preserve(preserve);
    // An inside marker is part of the first line, so it is pushed before the ::before content and
    // the children. A single-character marker gets a space after it; a string marker is used as it
    // stands. Outside markers add nothing to this text.
    if (const ListItemLayout* li = n->element_data()->list_item_data.get(); li && !li->outside) {
        const std::string text = marker_string(li->marker);
        b.push_text(std::holds_alternative<char32_t>(li->marker.value) ? text + " " : text);
    }
    InlineWalk walk(doc, b);
    if (auto p = doc.node(id).before_pseudo) walk.walk(id, *p, preserve, transform, root_line_height);
    std::vector<NodeId> children = std::move(doc.node(id).children);
    for (NodeId c : children) walk.walk(id, c, preserve, transform, root_line_height);
    doc.node(id).children = std::move(children);
    if (auto p = doc.node(id).after_pseudo) walk.walk(id, *p, preserve, transform, root_line_height);
    tl->text = b.build_into(tl->layout);
    // Widths measured for the previous text must not be used for the new one.
    tl->content_widths.reset();
    doc.node(id).element_data()->inline_layout_data = std::move(tl);
}

}  // namespace

// Builds the queued inline roots in queue order, each at most once: a queue of 5, 7, 5 builds 5
// and then 7. The queue is taken over and emptied first, so tasks added meanwhile wait for a later
// call. The font lock is taken once and held for the whole batch.
void build_inline_layouts(BaseDocument& doc) {
    std::vector<NodeId> tasks = std::move(doc.deferred_tasks);
    doc.deferred_tasks.clear();
    std::set<NodeId> seen;
    FontGuard fonts = doc.font_context.lock();
    const float scale = doc.viewport.pixel_ratio();
    for (NodeId id : tasks)
        if (seen.insert(id).second) build_one(doc, *fonts, id, scale);
}

namespace layout_detail {

namespace {

// Resolved padding and border in style pixels. `sums` adds both sides of both, which is the
// difference between a border box and its content box before any scrollbar gutter.
struct Insets {
    plokk::Rect<float> padding, border;
    plokk::Size<float> sums() const {
        return {padding.left + padding.right + border.left + border.right,
                padding.top + padding.bottom + border.top + border.bottom};
    }
};

// All four sides share one basis. Callers pass a width, so vertical percentages follow the width
// too: 10% top padding in a 400 px parent is 40 px.
Insets resolve_insets(DocumentTree& tree, const plokk::LayoutStyle& st, std::optional<float> basis) {
    Insets r;
    r.padding = {tree.resolve_or_zero(st.padding.left, basis), tree.resolve_or_zero(st.padding.right, basis),
                 tree.resolve_or_zero(st.padding.top, basis), tree.resolve_or_zero(st.padding.bottom, basis)};
    r.border = {tree.resolve_or_zero(st.border.left, basis), tree.resolve_or_zero(st.border.right, basis),
                tree.resolve_or_zero(st.border.top, basis), tree.resolve_or_zero(st.border.bottom, basis)};
    return r;
}

using OptSize = plokk::OptionalSize;

// An empty value stays empty, so an automatic size is not mistaken for a definite one made of
// padding alone.
std::optional<float> add(std::optional<float> v, float d) { return v ? std::optional<float>(*v + d) : std::nullopt; }

/// A size style resolved against the parent size, with the aspect ratio filling a missing axis.
OptSize resolve_size(DocumentTree& tree, const plokk::Size<plokk::Dimension>& s, const OptSize& parent,
                     std::optional<float> ratio) {
    OptSize r{tree.resolve(s.width, parent.width), tree.resolve(s.height, parent.height)};
    // The ratio is width over height: a width of 200 with ratio 2 gives a height of 100. It
    // applies when exactly one axis is known, and zero, negative or non-finite ratios are ignored.
    if (ratio && std::isfinite(*ratio) && *ratio > 0) {
        if (r.width && !r.height) r.height = *r.width / *ratio;
        else if (r.height && !r.width) r.width = *r.height * *ratio;
    }
    return r;
}

// The minimum is applied last and so beats a smaller maximum: 50 with limits 80 and 60 gives 80.
// An empty value stays empty, and a present one always yields a result, which is why callers may
// dereference it directly.
std::optional<float> clamp_opt(std::optional<float> v, std::optional<float> lo, std::optional<float> hi) {
    if (!v) return v;
    float x = *v;
    if (hi) x = std::min(x, *hi);
    if (lo) x = std::max(x, *lo);
    return x;
}

// Border-box limits of an inline root. An empty axis means no limit.
struct MinMax {
    OptSize min, max;
};

/// The settled border-box sizes of an inline root before its text is looked at.
OptSize settle_sizes(DocumentTree& tree, const Node& n, const plokk::LayoutInput& input, MinMax& mm) {
    const plokk::LayoutStyle& st = n.layout_style;
    const plokk::Size<float> pb = resolve_insets(tree, st, input.parent_size.width).sums();
    // Sizes given for the content box get padding and border added, so everything below compares
    // border boxes: a width of 100 with 10 px padding on both sides becomes 120.
    const plokk::Size<float> adj = st.box_sizing == plokk::BoxSizing::CONTENT_BOX ? pb : plokk::Size<float>{0, 0};
    OptSize settled = input.known_dimensions;
    // In other sizing modes the limits stay empty, and the later clamps then change nothing.
    mm = {};
    if (input.sizing_mode == plokk::SizingMode::INHERENT_SIZE) {
        OptSize size = resolve_size(tree, st.size, input.parent_size, st.aspect_ratio);
        mm.min = resolve_size(tree, st.min_size, input.parent_size, st.aspect_ratio);
        mm.max = resolve_size(tree, st.max_size, input.parent_size, std::nullopt);
        size = {add(size.width, adj.width), add(size.height, adj.height)};
        mm.min = {add(mm.min.width, adj.width), add(mm.min.height, adj.height)};
        mm.max = {add(mm.max.width, adj.width), add(mm.max.height, adj.height)};
        // A size dictated by the parent wins and is not clamped. Where the minimum reaches the
        // maximum, the axis is settled at the minimum even if the size is automatic. Otherwise the
        // styled size is clamped, and an automatic one stays open for the text to decide.
        const auto axis = [](std::optional<float> known, std::optional<float> s, std::optional<float> lo,
                             std::optional<float> hi) -> std::optional<float> {
            if (known) return known;
            if (lo && hi && *lo >= *hi) return lo;
            return clamp_opt(s, lo, hi);
        };
        settled = {axis(settled.width, size.width, mm.min.width, mm.max.width),
                   axis(settled.height, size.height, mm.min.height, mm.max.height)};
    }
    // A border box cannot be smaller than its own padding and border, whatever the styles or the
    // parent ask for.
    if (settled.width) settled.width = std::max(*settled.width, pb.width);
    if (settled.height) settled.height = std::max(*settled.height, pb.height);
    return settled;
}

plokk::Rect<float> resolve_margins(DocumentTree& tree, const plokk::LayoutStyle& st, const OptSize& basis) {
    return {tree.resolve_or_zero(st.margin.left, basis.width), tree.resolve_or_zero(st.margin.right, basis.width),
            tree.resolve_or_zero(st.margin.top, basis.height), tree.resolve_or_zero(st.margin.bottom, basis.height)};
}

// The legacy values align like their plain counterparts. Without a style, text aligns to the
// start.
text::Alignment alignment_of(const frelm::ComputedValues* cs) {
    if (!cs) return text::Alignment::Start;
    switch (cs->text_align) {
    case frelm::TextAlign::End: return text::Alignment::End;
    case frelm::TextAlign::Left:
    case frelm::TextAlign::LegacyLeft: return text::Alignment::Left;
    case frelm::TextAlign::Right:
    case frelm::TextAlign::LegacyRight: return text::Alignment::Right;
    case frelm::TextAlign::Center:
    case frelm::TextAlign::LegacyCenter: return text::Alignment::Center;
    case frelm::TextAlign::Justify: return text::Alignment::Justified;
    case frelm::TextAlign::Start: break;
    }
    return text::Alignment::Start;
}

}  // namespace

bool centres_content(const Node& n) {
    static const frelm::Atom button("button");
    // Flex and grid buttons lay their items out themselves.
    return n.is_named(button) && n.layout_style.display == plokk::Display::BLOCK;
}

// Half of the free height: a 40 px box with 16 px of content gives 12. A non-finite result gives
// 0.
float centring_offset(float box_height, float content_height) {
    const float v = (box_height - content_height) * 0.5f;
    // Content taller than the box starts at its top and overflows below.
    return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
}

namespace {

// Measures the inline boxes, breaks and aligns the lines, derives the root's size from them and,
// when asked to, places the boxes. Styles and child layouts are in style pixels while the text
// layout works in device pixels, so values are multiplied by `scale` on the way in and divided on
// the way out.
plokk::LayoutOutput layout_inline_context(DocumentTree& tree, NodeId id, const OptSize& settled, const MinMax& mm,
                                          const plokk::LayoutInput& input) {
    BaseDocument& doc = tree.doc;
    Node& n = doc.node(id);
    if (!n.is_element_like() || !n.element_data()->inline_layout_data) fatal("inline root without a text layout");
    // Ownership leaves the node for the duration of the layout, so both return paths below must
    // put it back; a node left without it would hit the fatal check on the next pass.
    std::unique_ptr<TextLayout> tl = std::move(n.element_data()->inline_layout_data);
    text::Layout& layout = tl->layout;
    const float scale = doc.viewport.pixel_ratio();
    const plokk::LayoutStyle& st = n.layout_style;
    const frelm::ComputedValues* cs = n.computed_style();

    const plokk::Rect<float> margin = resolve_margins(tree, st, {input.parent_size.width, input.parent_size.width});
    const Insets ins = resolve_insets(tree, st, input.parent_size.width);
    const plokk::Size<float> pb = ins.sums();
    // The scrollbar for vertical scrolling takes width and the one for horizontal scrolling takes
    // height, which is why the axes cross here.
    plokk::Size<float> gutter{0, 0};
    if (st.overflow.y == plokk::Overflow::SCROLL) gutter.width = st.scrollbar_width;
    if (st.overflow.x == plokk::Overflow::SCROLL) gutter.height = st.scrollbar_width;
    const plokk::Size<float> inset{pb.width + gutter.width, pb.height + gutter.height};

    const auto visible = [](plokk::Overflow o) { return o == plokk::Overflow::VISIBLE || o == plokk::Overflow::CLIP; };
    const bool collapsible_through = st.display == plokk::Display::BLOCK && visible(st.overflow.x) &&
                                     visible(st.overflow.y) && ins.padding.top <= 0 && ins.padding.bottom <= 0 &&
                                     ins.border.top <= 0 && ins.border.bottom <= 0 &&
                                     st.position != plokk::Position::ABSOLUTE;
    if (collapsible_through && tl->text.empty() && layout.inline_boxes().empty()) {
        tl->content_top = 0;
        doc.node(id).element_data()->inline_layout_data = std::move(tl);
        // An empty context still keeps the sizes its styles settle.
        plokk::LayoutOutput out = plokk::LayoutOutput::from_size(
            {std::max(settled.width.value_or(pb.width), 0.0f), std::max(settled.height.value_or(pb.height), 0.0f)});
        out.top_margin = plokk::CollapsibleMarginSet::from_margin(margin.top);
        out.bottom_margin = plokk::CollapsibleMarginSet::from_margin(margin.bottom);
        return out;
    }

    // Available content space.
    const auto content_space = [&](plokk::AvailableSpace space, float margins, std::optional<float> s,
                                   std::optional<float> lo, std::optional<float> hi, float in) {
        if (space.is_definite()) space.value -= margins;
        if (s) space = plokk::AvailableSpace::definite(*s);
        if (space.is_definite()) space.value = *clamp_opt(space.value, lo, hi) - in;
        return space;
    };
    const plokk::Size<plokk::AvailableSpace> avail{
        content_space(input.available_space.width, margin.left + margin.right, settled.width, mm.min.width,
                      mm.max.width, inset.width),
        content_space(input.available_space.height, margin.top + margin.bottom, settled.height, mm.min.height,
                      mm.max.height, inset.height)};
    const OptSize avail_opt{avail.width.as_option(), avail.height.as_option()};

    plokk::LayoutInput child_input;
    // Percentages in the boxes' styles refer to this root's content space, not to the space its
    // own parent offered.
    child_input.parent_size = avail_opt;
    child_input.available_space = avail;
    child_input.run_mode = input.run_mode;
    child_input.sizing_mode = plokk::SizingMode::INHERENT_SIZE;
    child_input.axis = input.axis;
    child_input.vertical_margins_are_collapsible = input.vertical_margins_are_collapsible;

    // The content sizes of the in-flow boxes, for their layouts below.
    std::vector<std::pair<NodeId, plokk::Size<float>>> content_sizes;
    for (text::InlineBox& box : layout.inline_boxes_mut()) {
        Node& child = doc.node(box.id);
        const plokk::Rect<float> m = resolve_margins(tree, child.layout_style, input.parent_size);
        if (child.layout_style.position == plokk::Position::ABSOLUTE) {
            // Absolute boxes take no room on the line. Their zero-sized entry still gets a
            // position from the line layout, which serves below when no inset is given.
            box.width = box.height = 0;
            continue;
        }
        const plokk::LayoutOutput out = tree.compute_child_layout(box.id, child_input, nullptr);
        // The line reserves the margin box in device pixels: a 50 px box with 5 px margins on both
        // sides at scale 2 takes 120.
        box.width = (out.size.width + m.left + m.right) * scale;
        box.height = (out.size.height + m.top + m.bottom) * scale;
        content_sizes.emplace_back(box.id, out.content_size);
    }

    // Text indent.
    text::TextIndent indent;
    if (cs) {
        const frelm::LengthPercentage& ti = cs->text_indent;
        float v = ti.kind == frelm::LengthPercentage::Kind::Length ? ti.value : ti.resolve(settled.width.value_or(0.0f));
        // A percentage indent needs a settled width. While the width is still being worked out
        // from the text it counts as zero, which avoids a circular dependency.
        if (ti.kind != frelm::LengthPercentage::Kind::Length && !settled.width) v = 0;
        indent.length = std::isfinite(v) ? v * scale : 0.0f;
    }
    layout.set_text_indent(indent);

    // Line width in device pixels.
    float line_width = 0;
    if (settled.width) {
        line_width = (*settled.width - pb.width) * scale;
    } else {
        const text::ContentWidths cw = layout.calculate_content_widths();
        float w = 0;
        switch (avail.width.kind) {
        case plokk::AvailableSpace::Kind::MIN_CONTENT: w = std::max(cw.min, 0.0f); break;
        case plokk::AvailableSpace::Kind::MAX_CONTENT: w = cw.max; break;
        // Shrink-to-fit: as wide as the text wants, up to the available space, but not below its
        // longest unbreakable part. With a minimum of 80 and a maximum of 350, 200 available gives
        // 200 and 50 available gives 80.
        case plokk::AvailableSpace::Kind::DEFINITE: w = std::max(std::min(avail.width.value * scale, cw.max), cw.min); break;
        }
        // Rounding up to a whole device pixel keeps text that just fits from wrapping over a
        // fraction: 350.2 becomes 351.
        w = std::ceil(w);
        // The limits are border-box sizes, so padding and border are added for the comparison and
        // removed again. At scale 1, a width of 351 with 20 of insets and a maximum of 300 goes
        // 371, 300, 280.
        float outer = w + pb.width * scale;
        if (mm.max.width) outer = std::min(outer, *mm.max.width * scale);
        if (mm.min.width) outer = std::max(outer, *mm.min.width * scale);
        line_width = outer - pb.width * scale;
    }
    // Lines must exist before they can be aligned, and both steps use the same width so that the
    // free space is measured against the width used for breaking.
    layout.break_all_lines(line_width);
    layout.align(line_width, alignment_of(cs));

    const plokk::Size<float> content{settled.width.value_or(line_width / scale),
                                     settled.height.value_or(layout.height() / scale)};

    float width = settled.width.value_or(content.width + pb.width + gutter.width);
    width = *clamp_opt(width, mm.min.width, mm.max.width);
    width = std::max(width, pb.width);
    float height = settled.height.value_or(content.height + pb.height + gutter.height);
    height = *clamp_opt(height, mm.min.height, mm.max.height);
    // The ratio can only raise the height: at width 200 and ratio 2 the box is at least 100 high,
    // and taller text keeps its own height.
    if (st.aspect_ratio && std::isfinite(*st.aspect_ratio) && *st.aspect_ratio > 0)
        height = std::max(height, width / *st.aspect_ratio);
    height = std::max(height, pb.height);

    // Lines and inline boxes move down together when the box centres its content.
    tl->content_top = centres_content(n) ? centring_offset(height - inset.height, layout.height() / scale) : 0.0f;

    // Passes that only ask for a size stop short of this, so they do not overwrite the boxes'
    // stored layouts.
    if (input.run_mode == plokk::RunMode::PERFORM_LAYOUT) {
        // Counts on across lines, so the boxes are numbered in the order the lines hold them.
        std::uint32_t order = 0;
        for (const text::Line& line : layout.lines()) {
            for (const text::PositionedInlineBox& pbx : line.boxes) {
                Node& child = doc.node(pbx.id);
                const plokk::LayoutStyle& cst = child.layout_style;
                const Insets ci = resolve_insets(tree, cst, avail_opt.width);
                plokk::Rect<float> cpad = ci.padding, cbor = ci.border;
                cpad.top = tree.resolve_or_zero(cst.padding.top, avail_opt.height);
                cpad.bottom = tree.resolve_or_zero(cst.padding.bottom, avail_opt.height);
                cbor.top = tree.resolve_or_zero(cst.border.top, avail_opt.height);
                cbor.bottom = tree.resolve_or_zero(cst.border.bottom, avail_opt.height);
                const plokk::Rect<float> m = resolve_margins(tree, cst, avail_opt);
                // Written afresh: nothing of an earlier layout of the box stays.
                plokk::Layout l = plokk::Layout::with_order(order++);
                l.margin = m;
                if (cst.position == plokk::Position::ABSOLUTE) {
                    // The measuring loop skipped absolute boxes, so this is where they get their
                    // size.
                    const plokk::LayoutOutput out = tree.compute_child_layout(pbx.id, child_input, nullptr);
                    l.size = out.size;
                    l.content_size = out.content_size;
                    const auto left = tree.resolve(cst.inset.left, content.width);
                    const auto right = tree.resolve(cst.inset.right, content.width);
                    const auto top = tree.resolve(cst.inset.top, content.height);
                    const auto bottom = tree.resolve(cst.inset.bottom, content.height);
                    // Left wins over right when both are set, and top over bottom. With content
                    // 300 wide, a right inset of 10, a 50 px box and no margin, x is 240. With
                    // neither side set, the box stays where the line put it.
                    l.location.x = left    ? m.left + *left
                                   : right ? content.width - *right - out.size.width - m.right
                                           : pbx.x / scale + m.left + ins.padding.left + ins.border.left;
                    l.location.y = top      ? m.top + *top
                                   : bottom ? content.height - *bottom - out.size.height - m.bottom
                                            : pbx.y / scale + m.top + ins.padding.top + ins.border.top + tl->content_top;
                } else {
                    // The line position is that of the margin box, relative to the root's content.
                    // At scale 2, x 100 with a margin of 5, padding of 10 and border of 1 gives 50
                    // + 5 + 10 + 1 = 66.
                    l.location = {pbx.x / scale + m.left + ins.padding.left + ins.border.left,
                                  pbx.y / scale + m.top + ins.padding.top + ins.border.top + tl->content_top};
                    // Takes back the margins added when the box was measured: 120 at scale 2 with
                    // 5 px margins on both sides is 50 again.
                    l.size = {pbx.width / scale - m.left - m.right, pbx.height / scale - m.top - m.bottom};
                    for (const auto& [cid, cs] : content_sizes)
                        if (cid == pbx.id) l.content_size = cs;
                }
                l.padding = cpad;
                l.border = cbor;
                tree.store_unrounded_layout(pbx.id, l);
            }
        }
    }
    doc.node(id).element_data()->inline_layout_data = std::move(tl);

    plokk::LayoutOutput out;
    out.size = {width, height};
    out.content_size = {content.width + ins.padding.left + ins.padding.right,
                        content.height + ins.padding.top + ins.padding.bottom};
    // The block layout around collapses the margins each child reports, its own included.
    out.top_margin = plokk::CollapsibleMarginSet::from_margin(margin.top);
    out.bottom_margin = plokk::CollapsibleMarginSet::from_margin(margin.bottom);
    // Empty contexts returned earlier, so this concerns text or boxes that end up with no height,
    // such as a root holding nothing but absolute boxes.
    out.margins_can_collapse_through = collapsible_through && content.height == 0 && height == 0;
    return out;
}

}  // namespace

// Settles what the styles and the parent fix, then lays out the text for the rest. When just a
// size is wanted and both axes are settled, the text cannot change the answer and the costly line
// breaking is skipped.
plokk::LayoutOutput compute_inline_layout(DocumentTree& tree, NodeId id, const plokk::LayoutInput& input) {
    MinMax mm;
    const OptSize settled = settle_sizes(tree, tree.doc.node(id), input, mm);
    if (input.run_mode == plokk::RunMode::COMPUTE_SIZE && settled.width && settled.height)
        return plokk::LayoutOutput::from_size({*settled.width, *settled.height});
    return layout_inline_context(tree, id, settled, mm, input);
}

}  // namespace layout_detail

}  // namespace quarn_dom
