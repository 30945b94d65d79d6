// The node store, nodes and the read-only node queries.
#include "names.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/node.hpp>

#include <frelm/per_thread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quarn_dom {

// Holds the document's nodes and answers questions about them, from text and siblings to layout
// positions and hits. Nodes live in a store and refer to each other by id, so walks up or down the
// tree look each step up there. Marks for damage and dirty descendants travel towards the root and
// stop where an earlier mark has already gone. Hit testing visits children from front to back,
// using the boxes that layout left on the nodes. Broken preconditions end the process through this
// function, which prints and flushes the message before it aborts.
void fatal(std::string_view message) {
    std::fprintf(stderr, "fatal: %.*s\n", int(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

// ---- borrow cell ----------------------------------------------------------------------

BorrowCell::Ref BorrowCell::borrow() const {
    // The count is the number of readers, or -1 while a writer holds the cell. Several readers may
    // overlap, but a writer needs the count to be 0.
    if (count_ < 0) fatal("already mutably borrowed");
    ++count_;
    return Ref(this);
}

BorrowCell::RefMut BorrowCell::borrow_mut() {
    if (count_ != 0) fatal("node list taken for writing while it is in use");
    count_ = -1;
    return RefMut(this);
}

// ---- store ----------------------------------------------------------------------------

NodeId NodeStore::insert(std::unique_ptr<Node> node) {
    // next_ heads a list of free slots threaded through next_free, and equals the slot count when
    // no slot is free. With 3 slots, removing id 1 stores 3 in its next_free and sets next_ to 1.
    // The next insert takes id 1 again and puts next_ back to 3, so the one after it appends.
    NodeId key = next_;
    if (key == slots_.size()) {
        slots_.push_back(Slot{std::move(node), 0});
        next_ = key + 1;
    } else {
        Slot& s = slots_[key];
        next_ = s.next_free;
        s.node = std::move(node);
    }
    ++count_;
    return key;
}

// Hands the node to the caller and returns null for an id that is out of range or already free.
// The slot becomes the first to be reused, so an id kept after this call may later name a
// different node.
std::unique_ptr<Node> NodeStore::remove(NodeId id) {
    if (id >= slots_.size() || !slots_[id].node) return nullptr;
    Slot& s = slots_[id];
    std::unique_ptr<Node> out = std::move(s.node);
    s.next_free = next_;
    next_ = id;
    --count_;
    return out;
}

// For ids that must be valid; get returns null instead and suits ids that may be stale.
Node& NodeStore::operator[](NodeId id) {
    Node* n = get(id);
    if (!n) fatal("invalid key");
    return *n;
}

const Node& NodeStore::operator[](NodeId id) const {
    const Node* n = get(id);
    if (!n) fatal("invalid key");
    return *n;
}

// ---- node -----------------------------------------------------------------------------

Node::Node(NodeStore& s, NodeId i, std::shared_ptr<frelm::SharedRwLock> lock, NodeKind kind)
    : id(i), node(std::move(kind)), style_lock(std::move(lock)), store(&s), adapter_(this) {
    // Only these form controls start with an enabled or disabled state; other elements keep the
    // default.
    if (node.type == NodeType::Element) {
        const Names& n = names();
        const frelm::Atom& l = node.element->name.local;
        if (l == n.button || l == n.input || l == n.select || l == n.textarea)
            element_state = node.element->has_attr(n.disabled) ? state::DISABLED : state::ENABLED;
    }
}

Node::~Node() = default;

namespace {
/// Freed node blocks of this thread (nodes are made and freed on the UI thread).
struct NodeBlockCache {
    // Limits what a thread keeps to 65536 blocks; beyond that, freed blocks go back to the heap.
    static constexpr std::size_t MAX_BLOCKS = 1 << 16;
    std::vector<void*> blocks;
    ~NodeBlockCache() {
        for (void* b : blocks) ::operator delete(b);
    }
};
NodeBlockCache& node_blocks() { return frelm::per_thread<NodeBlockCache>(); }
}  // namespace

void* Node::operator new(std::size_t size) {
    NodeBlockCache& cache = node_blocks();
    // The size test keeps a larger derived type from getting a block that only fits a Node.
    if (size == sizeof(Node) && !cache.blocks.empty()) {
        void* b = cache.blocks.back();
        cache.blocks.pop_back();
        return b;
    }
    return ::operator new(size);
}

void Node::operator delete(void* p) noexcept {
    NodeBlockCache& cache = node_blocks();
    if (cache.blocks.size() < NodeBlockCache::MAX_BLOCKS) {
        // Growing the list can throw, which must not leave a noexcept function. In that case the
        // block is freed in the normal way below.
        try {
            cache.blocks.push_back(p);
            return;
        } catch (...) {
        }
    }
    ::operator delete(p);
}

// Also succeeds for anonymous blocks, since they carry element data.
ElementData& Node::element_data_expect() {
    if (!node.element) fatal("node is not an element");
    return *node.element;
}

// Null until the node has style data with a primary style, so callers need a fallback.
const frelm::ComputedValues* Node::computed_style() const {
    if (!frelm_element_data) return nullptr;
    return frelm_element_data->styles.primary.get();
}

// Appends to the string without clearing it, going through the children in order. Node types other
// than text, elements and anonymous blocks add nothing.
void Node::text_content(std::string& out) const {
    switch (node.type) {
    case NodeType::Text:
        out += node.text->content;
        break;
    case NodeType::Element:
    case NodeType::AnonymousBlock:
        for (NodeId c : children) (*store)[c].text_content(out);
        break;
    default:
        break;
    }
}

const std::string* Node::attribute_value(const frelm::Atom& local) const {
    return node.element ? node.element->attr(local) : nullptr;
}

// Counts forward from this node's place in its parent. Among children 7, 9, 4, node 9 gets 4 for n
// = 1 and nothing for n = 2, because 1 + 2 reaches the list's size of 3.
std::optional<NodeId> Node::sibling_after(std::size_t n) const {
    if (!parent) return std::nullopt;
    const Node& p = (*store)[*parent];
    std::size_t pos = 0;
    for (std::size_t i = 0; i < p.children.size(); ++i)
        if (p.children[i] == id) {
            pos = i;
            break;
        }
    if (pos + n >= p.children.size()) return std::nullopt;
    return p.children[pos + n];
}

// Empty text counts as whitespace, since no character speaks against it.
bool Node::is_whitespace_text() const {
    if (node.type != NodeType::Text) return false;
    for (char c : node.text->content)
        if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') return false;
    return true;
}

// Tells whether block layout is needed around this node. Absolutely positioned and fixed boxes are
// out of the flow and don't count.
bool Node::is_or_contains_block() const {
    // Stands in for nodes without a computed style, such as text, which then act as plain inline
    // content.
    frelm::Display display{frelm::DisplayOutside::Inline, frelm::DisplayInside::Flow, false};
    if (const frelm::ComputedValues* cs = computed_style()) {
        if (cs->position == frelm::Position::Absolute || cs->position == frelm::Position::Fixed) return false;
        display = cs->display;
    }
    switch (display.outside) {
    case frelm::DisplayOutside::None:
        return false;
    case frelm::DisplayOutside::Block:
        return !display.is_contents();
    default:
        break;
    }
    if (display.is_contents()) return false;
    // An inline box with another inner display, such as an inline-block, encloses its own blocks,
    // so its children aren't searched.
    if (display.inside != frelm::DisplayInside::Flow) return false;
    for (NodeId c : children)
        if ((*store)[c].is_or_contains_block()) return true;
    return false;
}

// Centres a single-line input's text in its content box. The text height is in scaled pixels and
// is divided back first: a content height of 30 and a text height of 40 at scale 2 give (30 - 20)
// / 2 = 5. Text taller than the box starts at 0.
double Node::input_text_offset_y(double scale) const {
    if (!node.element) return 0;
    const TextInputData* input = node.element->special_data.text_input();
    if (!input || input->is_multiline) return 0;
    if (input->editor.needs_relayout()) fatal("text input layout is stale");
    const plokk::Layout& l = final_layout;
    float content_h = l.size.height - l.padding.top - l.padding.bottom - l.border.top - l.border.bottom;
    float text_h = input->editor.layout().height() / float(scale);
    float v = (content_h - text_h) * 0.5f;
    if (std::isnan(v)) return 0;
    return double(std::max(v, 0.0f));
}

// Measured from the corner of the border box. hit_test subtracts it to bring a point into the text
// layout's space.
plokk::Point<float> Node::inline_content_origin() const {
    const plokk::Layout& l = final_layout;
    plokk::Point<float> o{l.border.left + l.padding.left, l.border.top + l.padding.top};
    if (node.element && node.element->inline_layout_data) o.y += node.element->inline_layout_data->content_top;
    return o;
}

void Node::add_damage(std::uint16_t bits) {
    // A node without style data has nowhere to keep the bits, so its ancestors aren't marked
    // either.
    if (!frelm_element_data || !bits) return;
    frelm_element_data->damage |= bits;
    mark_damaged();
}

void Node::mark_damaged() {
    // Style threads mark at once: each mark is an exchange, so one of them goes on upward.
    const std::uint32_t epoch = store->damage_epoch();
    Node* n = this;
    while (n->damage_mark.exchange(epoch, std::memory_order_relaxed) != epoch) {
        if (!n->parent) break;
        n = store->get(*n->parent);
        if (!n) break;
    }
}

// The mark also covers damage further down, since marks climb to the ancestors. Anonymous blocks
// are visited whether or not they are marked.
bool Node::needs_layout_visit() const {
    if (damage_mark.load(std::memory_order_relaxed) == store->damage_epoch()) return true;
    if (frelm_element_data && frelm_element_data->damage) return true;
    return type() == NodeType::AnonymousBlock;
}

void Node::add_hint(std::uint16_t bits) {
    if (frelm_element_data) frelm_element_data->hint |= bits;
}

// Starts at the parent and leaves this node's own flag alone. It may stop at the first flag
// already set only because a set flag means the flags above are set too; code that clears flags
// has to keep that true.
void Node::mark_ancestors_dirty() {
    std::optional<NodeId> p = parent;
    while (p) {
        Node& n = (*store)[*p];
        if (n.dirty_descendants.exchange(true)) break;
        p = n.parent;
    }
}

// ---- geometry -------------------------------------------------------------------------

std::pair<float, float> absolute_position(const Node& node, float x, float y) {
    const Node* n = &node;
    while (true) {
        x += n->final_layout.location.x - float(n->scroll_x);
        y += n->final_layout.location.y - float(n->scroll_y);
        if (!n->layout_parent) break;
        n = &(*n->store)[*n->layout_parent];
    }
    return {x, y};
}

void union_child_boxes(StackingContext& context, const NodeStore& store) {
    // Without this exit the infinities below would be stored as bounds.
    if (context.entries.empty()) {
        context.bounds = {};
        return;
    }
    float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (const ZIndexChild& e : context.entries) {
        const plokk::Layout& l = store[e.id].final_layout;
        float x0 = l.location.x + e.offset_x, y0 = l.location.y + e.offset_y;
        float x1 = x0 + l.size.width, y1 = y0 + l.size.height;
        // fmin/fmax ignore a NaN candidate
        min_x = std::fmin(min_x, x0);
        min_y = std::fmin(min_y, y0);
        max_x = std::fmax(max_x, x1);
        max_y = std::fmax(max_y, y1);
    }
    context.bounds = {min_x, max_x, min_y, max_y};
}

// Relies on the entries being sorted with the negative ones first. For z-indexes -2, -1, 0, 3 and
// a negative count of 2, this returns the first two and zindex_children_above the rest.
std::span<const ZIndexChild> zindex_children_below(const StackingContext& c) {
    if (c.negative_count > c.entries.size()) fatal("range end index out of range");
    return std::span<const ZIndexChild>(c.entries).subspan(0, c.negative_count);
}

std::span<const ZIndexChild> zindex_children_above(const StackingContext& c) {
    if (c.negative_count > c.entries.size()) fatal("range start index out of range");
    return std::span<const ZIndexChild>(c.entries).subspan(c.negative_count);
}

/// The id carried by the text cluster under a point of a laid-out paragraph.
static std::optional<std::uint64_t> cluster_brush_at(const text::Layout& layout, float x, float y) {
    for (const text::Line& line : layout.lines()) {
        // The lower edge is excluded, so a point on the border of two touching lines belongs to
        // the second one. Runs are cut the same way along x.
        if (y < line.metrics.min_coord || y >= line.metrics.max_coord) continue;
        for (const text::GlyphRun& run : line.runs)
            if (x >= run.offset && x < run.offset + run.advance) return run.brush;
    }
    return std::nullopt;
}

// Searches from front to back: stacking entries from zero up, then painted children, then negative
// entries, then the node's own text, and last its box. Each list is walked backwards because what
// is painted last lies on top.
std::optional<HitResult> hit_test(const Node& n, float x, float y) {
    if (const frelm::ComputedValues* cs = n.computed_style())
        if (cs->visibility != frelm::Visibility::Visible) return std::nullopt;
    const plokk::Layout& l = n.final_layout;
    const float sx = float(n.scroll_x), sy = float(n.scroll_y);
    // The box is tested with the point before scrolling, so points just outside a scrolled
    // box never reach its hidden children; children get the scrolled point.
    const float bx = x - l.location.x, by = y - l.location.y;
    float ex = bx + sx, ey = by + sy;
    const bool in_box = bx >= 0 && by >= 0 && bx <= l.size.width && by <= l.size.height;
    // Scroll is on both sides and cancels out, so this compares the unscrolled point with the
    // content size. It lets in points over content that overflows the box. The stacking test below
    // works the same way.
    const bool in_content = bx >= 0 && by >= 0 && ex <= l.content_size.width + sx && ey <= l.content_size.height + sy;
    bool in_stacking = false;
    if (n.stacking_context) {
        const StackingBounds& b = n.stacking_context->bounds;
        in_stacking = b.min_x + sx <= ex && ex <= b.max_x + sx && b.min_y + sy <= ey && ey <= b.max_y + sy;
    }
    // Ends the search early: a point outside all three areas isn't passed on to any child.
    if (!in_box && !in_content && !in_stacking) return std::nullopt;
    if (n.is_inline_root()) {
        // Children of an inline root are placed from its content box, so the border and padding
        // come off before they are tested.
        ex -= l.border.left + l.padding.left;
        ey -= l.border.top + l.padding.top;
    }
    const NodeStore& store = *n.store;
    if (in_stacking) {
        const auto& entries = n.stacking_context->entries;
        for (std::size_t i = entries.size(); i > n.stacking_context->negative_count; --i) {
            const ZIndexChild& e = entries[i - 1];
            if (auto h = hit_test(store[e.id], ex - e.offset_x, ey - e.offset_y)) return h;
        }
    }
    {
        // The borrow lasts through the recursive calls, so an attempt to rewrite this list during
        // the walk ends in fatal.
        auto children = n.paint_children.borrow();
        if (*children) {
            for (auto it = (*children)->rbegin(); it != (*children)->rend(); ++it)
                if (auto h = hit_test(store[*it], ex, ey)) return h;
        }
    }
    if (in_stacking) {
        const auto& entries = n.stacking_context->entries;
        for (std::size_t i = std::min<std::size_t>(n.stacking_context->negative_count, entries.size()); i > 0; --i) {
            const ZIndexChild& e = entries[i - 1];
            if (auto h = hit_test(store[e.id], ex - e.offset_x, ey - e.offset_y)) return h;
        }
    }
    if (n.is_inline_root() && n.node.element && n.node.element->inline_layout_data) {
        const TextLayout& tl = *n.node.element->inline_layout_data;
        const float s = tl.layout.scale();
        // The point in the text layout's own space, where the lines start.
        const plokk::Point<float> o = n.inline_content_origin();
        // Starts again from the box point because ex and ey have already lost the border and
        // padding, which the origin includes. With bx = 30, no scroll, a border of 1 and a padding
        // of 4, tx is 25.
        const float tx = bx + sx - o.x, ty = by + sy - o.y;
        // The lines are measured in scaled units, so the point is scaled for the lookup, while the
        // result keeps the unscaled one. The brush is returned as the id of the node that was hit.
        if (auto brush = cluster_brush_at(tl.layout, tx * s, ty * s)) return HitResult{*brush, tx, ty, true};
    }
    // A point let in only by overflowing content or stacking bounds, and claimed by nothing above,
    // is a miss for this node.
    if (in_box) return HitResult{n.id, ex, ey, false};
    return std::nullopt;
}

}  // namespace quarn_dom
