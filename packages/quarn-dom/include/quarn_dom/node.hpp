// Nodes of a document and the store that owns them. Nodes refer to each other by id (the
// index of their slot); a node never moves once made, so the style engine may keep pointers
// to it while it lives.
#pragma once

#include <frelm/atom.h>
#include <frelm/element.h>
#include <frelm/stylesheet.h>
#include <frelm/style_data.h>
#include <frelm/stylist.h>
#include <plokk/cache.hpp>
#include <plokk/layout.hpp>
#include <plokk/style.hpp>
#include <text/editor.h>
#include <text/layout.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn_dom {

using NodeId = std::uint64_t;

/// Stops the program with a fixed message (a broken invariant).
[[noreturn]] void fatal(std::string_view message);

// ---- names and attributes -------------------------------------------------------------

namespace ns {
extern const frelm::Atom HTML;
extern const frelm::Atom SVG;
extern const frelm::Atom MATHML;
}  // namespace ns

struct QualName {
    std::optional<frelm::Atom> prefix;
    frelm::Atom ns;
    frelm::Atom local;

    /// An HTML-namespace name without prefix.
    static QualName html(std::string_view local);
    friend bool operator==(const QualName&, const QualName&) = default;
};

struct Attribute {
    QualName name;
    std::string value;
};

struct Attributes {
    std::vector<Attribute> inner;
};

/// Splits a class attribute on ASCII white space into interned names (duplicates kept).
std::vector<frelm::Atom> split_class_list(std::string_view text);

/// The first attribute with this local name, if any.
const std::string* find_attribute_value(const Attributes& attrs, const frelm::Atom& local);
/// Replaces the value of the first attribute with this exact name, or appends one.
void store_attribute(Attributes& attrs, const QualName& name, std::string_view value);

// ---- element payloads -----------------------------------------------------------------

class DocumentInterface;
struct TableContext;     // table layout state (box construction)
struct SvgImageData;     // a parsed SVG image (resources)
struct DateTimeInputState;  // the date/time input state (events)

/// Decoded RGBA8 pixels with a process-unique id (textures are cached by it).
struct ImageBlob {
    std::uint64_t id = 0;
    std::vector<std::uint8_t> rgba;
};
std::uint64_t next_image_blob_id();

struct RasterImageData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const ImageBlob> data;
};

struct ImageData {
    std::variant<std::monostate, RasterImageData, std::shared_ptr<const SvgImageData>> value;
    bool is_none() const { return value.index() == 0; }
};

enum class ImageStatus : std::uint8_t { Ok, Error, Loading };

struct BackgroundImageData {
    std::string url;
    ImageStatus status = ImageStatus::Loading;
    ImageData image;
};

/// One entry of a text input's undo or redo history.
struct EditHistoryEntry {
    std::string text;
    text::Selection selection;
};

struct TextInputData {
    text::PlainEditor editor;
    std::optional<text::PlainEditor> placeholder;
    bool is_multiline = false;
    std::shared_ptr<DateTimeInputState> date_time;
    std::vector<EditHistoryEntry> undo;
    std::vector<EditHistoryEntry> redo;
    /// The text and selection before the running input-method composition began.
    std::optional<EditHistoryEntry> pre_compose;
};

struct SubDocumentSlot { std::unique_ptr<DocumentInterface> document; };
struct StylesheetSlot { std::shared_ptr<const frelm::Stylesheet> sheet; };
struct ImageSlot { ImageData image; };
struct CanvasSlot { std::uint64_t source_id = 0; };
struct TableRootSlot { std::shared_ptr<TableContext> context; };
struct TextInputSlot { std::unique_ptr<TextInputData> input; };
struct CheckboxSlot { bool checked = false; };
struct RangeSlot { double value = 50.0; };
struct FileInputSlot { std::vector<std::string> paths; };

/// Element-specific payload.
class NodeSpecificData {
public:
    using Value = std::variant<std::monostate, SubDocumentSlot, StylesheetSlot, ImageSlot, CanvasSlot,
                               TableRootSlot, TextInputSlot, CheckboxSlot, RangeSlot, FileInputSlot>;
    NodeSpecificData() = default;
    template <class T>
    NodeSpecificData(T v) : value(std::move(v)) {}
    NodeSpecificData(NodeSpecificData&&) noexcept = default;
    NodeSpecificData& operator=(NodeSpecificData&&) noexcept = default;
    ~NodeSpecificData();

    Value value;

    bool is_none() const { return value.index() == 0; }
    template <class T> T* get() { return std::get_if<T>(&value); }
    template <class T> const T* get() const { return std::get_if<T>(&value); }
    TextInputData* text_input() {
        auto* s = get<TextInputSlot>();
        return s ? s->input.get() : nullptr;
    }
    const TextInputData* text_input() const {
        auto* s = get<TextInputSlot>();
        return s ? s->input.get() : nullptr;
    }
    /// A copy for node cloning: shared sheets and images, copied values; a nested document
    /// is never copied (the copy holds nothing).
    NodeSpecificData clone() const;
    /// "NodeSpecificData::" and the variant name.
    std::string debug_name() const;
};

/// The collected text and laid-out paragraph of an inline formatting root.
struct TextLayout {
    std::string text;
    text::Layout layout;
    /// How far the first line sits below the top of the content box (CSS px): above 0 where
    /// the element centres shorter content in its box, as buttons do.
    float content_top = 0;
    std::optional<std::pair<float, float>> content_widths;
};

struct ListMarker {
    std::variant<char32_t, std::string> value;
};

struct ListItemLayout {
    ListMarker marker;
    /// Inside the first line (none), or outside with its own prepared layout.
    std::optional<text::Layout> outside;
};

struct ElementData {
    QualName name;
    std::optional<frelm::Atom> id;
    /// The class attribute split into names (duplicates kept), made when the attribute is
    /// set (make, set_attribute, remove_attribute): selector matching reads these.
    std::vector<frelm::Atom> classes;
    Attributes attrs;
    bool is_focussable = false;
    std::shared_ptr<frelm::DeclarationBlock> style_attribute;
    NodeSpecificData special_data;
    std::vector<std::optional<BackgroundImageData>> background_images;
    std::unique_ptr<TextLayout> inline_layout_data;
    std::unique_ptr<ListItemLayout> list_item_data;
    std::optional<NodeId> template_contents;

    /// A new element: id and classes from the attributes, focusability computed, nothing
    /// else set.
    static ElementData make(QualName name, std::vector<Attribute> attrs);
    /// Splits the class attribute into `classes` again (after it changed).
    void update_classes();
    ElementData clone() const;

    const std::string* attr(const frelm::Atom& local) const { return find_attribute_value(attrs, local); }
    bool has_attr(const frelm::Atom& local) const { return attr(local) != nullptr; }
    bool is(const frelm::Atom& local) const { return name.local == local; }
    /// Recomputes `is_focussable` from the name and the disabled, tabindex and href attributes.
    void compute_focusability();
    bool is_submit_button() const;
};

struct TextNodeData {
    std::string content;
};

enum class NodeType : std::uint8_t { Document, Element, AnonymousBlock, Text, Comment };

/// The node's kind with its payload.
struct NodeKind {
    NodeType type = NodeType::Document;
    std::unique_ptr<ElementData> element;  // Element and AnonymousBlock
    std::unique_ptr<TextNodeData> text;    // Text

    static NodeKind document() { return {}; }
    static NodeKind comment() { return {NodeType::Comment, nullptr, nullptr}; }
    static NodeKind make_text(std::string content);
    static NodeKind make_element(ElementData data);
    static NodeKind make_anonymous_block(ElementData data);
};

// ---- style and layout bookkeeping -----------------------------------------------------

/// Element-state bits the document sets (the style engine's numbering).
namespace state {
inline constexpr std::uint64_t ACTIVE = 0x1;
inline constexpr std::uint64_t FOCUS = 0x2;
inline constexpr std::uint64_t HOVER = 0x4;
inline constexpr std::uint64_t ENABLED = 0x8;
inline constexpr std::uint64_t DISABLED = 0x10;
inline constexpr std::uint64_t CHECKED = 0x20;
inline constexpr std::uint64_t FOCUSRING = 0x40000000;
}  // namespace state

/// What the next style pass must recompute.
namespace hint {
inline constexpr std::uint16_t RESTYLE_SELF = 0x001;
inline constexpr std::uint16_t RESTYLE_PSEUDOS = 0x002;
inline constexpr std::uint16_t RESTYLE_SELF_IF_PSEUDO = 0x004;
inline constexpr std::uint16_t RESTYLE_DESCENDANTS = 0x008;
inline constexpr std::uint16_t RECASCADE_SELF = 0x010;
inline constexpr std::uint16_t RECASCADE_SELF_IF_INHERIT_RESET_STYLE = 0x020;
inline constexpr std::uint16_t RECASCADE_DESCENDANTS = 0x040;
inline constexpr std::uint16_t RESTYLE_CSS_TRANSITIONS = 0x080;
inline constexpr std::uint16_t RESTYLE_CSS_ANIMATIONS = 0x100;
inline constexpr std::uint16_t RESTYLE_STYLE_ATTRIBUTE = 0x200;
inline constexpr std::uint16_t RESTYLE_SMIL = 0x400;
inline constexpr std::uint16_t RESTYLE_IF_AFFECTED_BY_STYLE_QUERIES = 0x800;
inline constexpr std::uint16_t RESTYLE_SUBTREE = RESTYLE_SELF | RESTYLE_DESCENDANTS;
}  // namespace hint

/// What changed in a node since the last frame: the bits of `FrelmData::damage`.
///
/// One frame of `resolve` takes the damage through four phases, in this order; each bit
/// below says what it promises to the phases after the one that set it.
///
/// 1. Marking, between frames and in the style pass. The mutator, the style pass (by the
///    properties that changed, the rebuild bits onto the parent too), finished loads and
///    scale changes only ever add bits, and mark the path from the node up to the root for
///    the frame (`Node::add_damage`; `Node::mark_damaged` after a direct write): every later
///    walk goes down only along marked paths and nodes with damage. A node made afresh
///    starts with ALL and is found through the node that takes it in.
/// 2. Propagation (`propagate_damage_flags`), bottom-up along the marked paths. A node takes
///    all the damage of a child whose boxes are part of its own (text, inline runs,
///    display: contents, anonymous blocks, table parts) and all but the rebuild bits of a
///    child with a box of its own. It adds REBUILD_CHILDREN where it builds its children
///    from a style that changed: its anonymous blocks and pseudo-elements, a table's grid,
///    the order of flex and grid items, an inline root's text, a list item's marker; and
///    REBUILD_BOX to a text control whose layout changes (its editors shape its text). A
///    rebuild implies RELAYOUT. It keeps GEOMETRY's promise (below) and stores the damage
///    without it.
/// 3. Construction (`construct_boxes`), top-down. It builds anew the boxes of each node with
///    REBUILD_BOX or REBUILD_CHILDREN, and clears the rebuild bits there, on the children it
///    places or absorbs and on the subtrees it builds no boxes for. What it finds stale itself
///    (a node entering a list, a pseudo-element made, dropped or built anew with its owner, a
///    list item whose marker text changes) it damages as in phase 1 and keeps GEOMETRY's
///    promise at once, propagation being past
///    (`layout_detail::damage_during_construction`). The text layouts, the style flush (to
///    every node with damage or on a marked path) and layout follow; they read no bits.
/// 4. Clearing (`resolve`'s last step): every node on the marked paths goes back to 0, and the
///    frame's marks expire together.
///
/// The style engine writes the four low bits as cumulative masks (REPAINT, ...,
/// RELAYOUT) and the rebuild bits as one (ALL).
namespace damage {
/// It paints differently. Read by no phase but as "has damage".
inline constexpr std::uint16_t REPAINT = 0x01;
/// Its place in the paint order may change (z-index; opacity leaving or reaching 1): the
/// style flush rebuilds the stacking lists it visits. As REPAINT for the phases.
inline constexpr std::uint16_t STACKING_ORDER = 0x02;
/// Its overflow area moves without a new layout (a transform, a shadow). As REPAINT for the
/// phases.
inline constexpr std::uint16_t OVERFLOW_AREA = 0x04;
/// Its size or position, its children's, or the shaping of its text may change. Set before
/// propagation: propagation empties what its layouts measured (its layout cache and text
/// widths) and, through the bit it hands up, its ancestors'; an inline root it reaches
/// builds its text anew. Set after propagation: only where the writer has emptied them.
inline constexpr std::uint16_t GEOMETRY = 0x08;
/// Its own box is built anew (with its text layout, its control's state, its children's
/// markers): its measurements are emptied in propagation, and construction rebuilds it.
inline constexpr std::uint16_t REBUILD_BOX = 0x10;
/// Its list of layout children is built anew; construction treats it as REBUILD_BOX.
inline constexpr std::uint16_t REBUILD_CHILDREN = 0x20;
/// Set with the two above (a new display); read alone by no phase, cleared with them.
inline constexpr std::uint16_t REBUILD_DESCENDANTS = 0x40;

inline constexpr std::uint16_t REBUILD_STACKING_CONTEXT = REPAINT | STACKING_ORDER;
inline constexpr std::uint16_t RECALCULATE_OVERFLOW = REBUILD_STACKING_CONTEXT | OVERFLOW_AREA;
inline constexpr std::uint16_t RELAYOUT = RECALCULATE_OVERFLOW | GEOMETRY;
inline constexpr std::uint16_t ALL = RELAYOUT | REBUILD_BOX | REBUILD_CHILDREN | REBUILD_DESCENDANTS;

static_assert(REBUILD_STACKING_CONTEXT == frelm::RestyleDamage::REBUILD_STACKING_CONTEXT &&
                  RECALCULATE_OVERFLOW == frelm::RestyleDamage::RECALCULATE_OVERFLOW &&
                  RELAYOUT == frelm::RestyleDamage::RELAYOUT && REBUILD_BOX == frelm::RestyleDamage::REBUILD_BOX &&
                  REBUILD_CHILDREN == frelm::RestyleDamage::REBUILD_CHILDREN &&
                  REBUILD_DESCENDANTS == frelm::RestyleDamage::REBUILD_DESCENDANTS &&
                  ALL == frelm::RestyleDamage::ALL_DAMAGE,
              "the style engine writes these bits");
}  // namespace damage

/// The style engine's per-element data (styles, damage, hint, flags), kept beside the node;
/// its damage follows the phases written above `damage`.
using FrelmData = frelm::ElementData;

struct ZIndexChild {
    NodeId id = 0;
    float offset_x = 0;
    float offset_y = 0;
    std::int32_t z_index = 0;
};

struct StackingBounds {
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

struct StackingContext {
    std::vector<ZIndexChild> entries;
    StackingBounds bounds;
    std::uint32_t negative_count = 0;
};

/// An optional list of ids with run-time borrow tracking: any number of shared loans or one
/// exclusive loan; a conflicting loan stops the program.
class BorrowCell {
public:
    using List = std::optional<std::vector<NodeId>>;
    class Ref {
    public:
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --cell_->count_; }
        const List& operator*() const { return cell_->value_; }
        const List* operator->() const { return &cell_->value_; }
    private:
        friend class BorrowCell;
        explicit Ref(const BorrowCell* cell) : cell_(cell) {}
        const BorrowCell* cell_;
    };
    class RefMut {
    public:
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { cell_->count_ = 0; }
        List& operator*() const { return cell_->value_; }
        List* operator->() const { return &cell_->value_; }
    private:
        friend class BorrowCell;
        explicit RefMut(BorrowCell* cell) : cell_(cell) {}
        BorrowCell* cell_;
    };

    Ref borrow() const;
    RefMut borrow_mut();
    /// Without a loan (the caller knows no loan is active).
    const List& peek() const { return value_; }

private:
    List value_;
    mutable std::int32_t count_ = 0;  // >0 shared loans, -1 exclusive
};

namespace node_flags {
inline constexpr std::uint32_t IS_INLINE_ROOT = 1u << 0;
inline constexpr std::uint32_t IS_TABLE_ROOT = 1u << 1;
inline constexpr std::uint32_t IN_DOCUMENT = 1u << 2;
}  // namespace node_flags

class NodeStore;
class Node;

/// The element interface the style engine walks, one per node.
class NodeElement final : public frelm::Element {
public:
    explicit NodeElement(Node* n) : node(n) {}
    Node* node;

    const frelm::Element* parent_element() const override;
    const frelm::Element* first_element_child() const override;
    const frelm::Element* next_sibling_element() const override;
    const frelm::Element* prev_sibling_element() const override;
    bool is_root_element() const override;
    bool is_empty_element() const override;
    frelm::Atom local_name() const override;
    frelm::Atom namespace_url() const override;
    std::optional<frelm::Atom> id() const override;
    bool has_class(const frelm::Atom& name, frelm::CaseSensitivity cs) const override;
    void each_class(const std::function<void(const frelm::Atom&)>& callback) const override;
    bool match_attribute(const frelm::Atom& local_name, const frelm::AttrOperation& op) const override;
    std::optional<std::string> attribute_value(const frelm::Atom& local_name) const override;
    bool match_state(frelm::StatePseudoClass pc) const override;
    std::shared_ptr<const frelm::DeclarationBlock> style_attribute() const override;
    void collect_presentational_hints(frelm::HintSink& sink) const override;
    std::uint64_t identity() const override;

    // restyle bookkeeping, on the node's own fields
    std::uint64_t element_state() const override;
    frelm::ElementData* style_data() const override;
    frelm::ElementData& ensure_style_data() const override;
    void clear_style_data() const override;
    bool has_dirty_descendants() const override;
    void set_dirty_descendants() const override;
    void clear_dirty_descendants() const override;
};

/// One node of a document.
class Node {
public:
    Node(NodeStore& store, NodeId id, std::shared_ptr<frelm::SharedRwLock> style_lock, NodeKind kind);
    ~Node();
    /// Nodes are large and come and go in batches: their memory is kept for reuse.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    NodeId id;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
    std::optional<NodeId> layout_parent;
    BorrowCell layout_children;
    BorrowCell paint_children;
    std::unique_ptr<StackingContext> stacking_context;
    std::optional<NodeId> before_pseudo;
    std::optional<NodeId> after_pseudo;
    NodeKind node;
    std::optional<FrelmData> frelm_element_data;
    std::atomic<std::uint64_t> selector_flags{0};
    std::uint64_t element_state = 0;
    std::shared_ptr<frelm::SharedRwLock> style_lock;
    NodeStore* store;
    plokk::LayoutStyle layout_style;
    plokk::Cache layout_cache;
    plokk::Layout unrounded_layout;
    plokk::Layout final_layout;
    double scroll_x = 0;
    double scroll_y = 0;
    std::uint32_t flags = 0;
    frelm::Display constructed_display = frelm::Display::block();
    bool has_snapshot = false;
    std::atomic<bool> snapshot_handled{false};
    std::atomic<bool> dirty_descendants{true};
    /// The store's damage epoch when this node, or a node below it in the DOM, last got
    /// damage: the per-frame walks of layout go down only where it is current.
    std::atomic<std::uint32_t> damage_mark{0};
    /// What this node added to the z-index list of the stacking context around it at the last
    /// style flush (a node that starts its own context adds nothing).
    std::vector<ZIndexChild> stacking_contribution;
    /// Whether the last style flush found this node starting a stacking context of its own.
    bool own_stacking_context = false;
    /// The damage epoch of the last style flush that reached this node; 0 when its style
    /// changed since without one (a node inside someone's inline content is not flushed).
    std::uint32_t flushed_epoch = 0;

    // kind
    NodeType type() const { return node.type; }
    bool is_element() const { return node.type == NodeType::Element; }
    /// Element or anonymous block.
    bool is_element_like() const { return node.element != nullptr; }
    bool is_text() const { return node.type == NodeType::Text; }
    ElementData* element_data() { return node.element.get(); }
    const ElementData* element_data() const { return node.element.get(); }
    /// The element data of an element or anonymous block; fatal otherwise.
    ElementData& element_data_expect();
    const std::string* text_data() const { return node.text ? &node.text->content : nullptr; }
    /// True for an element-like node with this local name.
    bool is_named(const frelm::Atom& local) const {
        return node.element && node.element->name.local == local;
    }

    bool in_document() const { return flags & node_flags::IN_DOCUMENT; }
    bool is_inline_root() const { return flags & node_flags::IS_INLINE_ROOT; }

    // queries
    const frelm::ComputedValues* computed_style() const;
    void text_content(std::string& out) const;
    std::string text_content() const {
        std::string s;
        text_content(s);
        return s;
    }
    const std::string* attribute_value(const frelm::Atom& local) const;
    std::optional<NodeId> sibling_after(std::size_t n) const;
    bool is_whitespace_text() const;
    bool is_or_contains_block() const;
    double input_text_offset_y(double scale) const;
    /// Where an inline root's lines start, from the top left corner of its border box (CSS px):
    /// past its border and padding, and down by its text layout's `content_top`.
    plokk::Point<float> inline_content_origin() const;

    /// Adds damage when the node has style data (and marks the path to it, see mark_damaged);
    /// the phases of damage are written above `damage`.
    void add_damage(std::uint16_t bits);
    /// Marks this node and its DOM ancestors as leading to damage in the current frame;
    /// the upward walk stops at the first ancestor already marked in it.
    void mark_damaged();
    /// Whether the layout walks of this frame must look at this node: it carries damage, it
    /// or a descendant was marked, or it is an anonymous block (whose content belongs to its
    /// container's DOM children and marks the container).
    bool needs_layout_visit() const;
    /// Raises the restyle hint when the node has style data.
    void add_hint(std::uint16_t bits);
    /// Sets `dirty_descendants` on each ancestor up to the first already set.
    void mark_ancestors_dirty();

    /// The style engine's view of this node (meaningful for element-like nodes).
    const frelm::Element& as_frelm() const { return adapter_; }
    static const Node& from_frelm(const frelm::Element& e) { return *static_cast<const NodeElement&>(e).node; }

private:
    NodeElement adapter_;
};

/// The slab of nodes: freed slots are handed out again, last freed first.
class NodeStore {
public:
    NodeStore() = default;
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;

    /// The id the next inserted node gets.
    NodeId next_id() const { return next_; }
    /// Inserts a node built for `next_id()`; returns its id.
    NodeId insert(std::unique_ptr<Node> node);
    /// Empties a slot; none when it was vacant or out of range.
    std::unique_ptr<Node> remove(NodeId id);

    /// The live node, or null for a vacant or out-of-range id (the checked lookup for ids
    /// remembered across calls).
    Node* get(NodeId id) { return id < slots_.size() ? slots_[id].node.get() : nullptr; }
    const Node* get(NodeId id) const { return id < slots_.size() ? slots_[id].node.get() : nullptr; }
    /// The live node; fatal ("invalid key") otherwise.
    Node& operator[](NodeId id);
    const Node& operator[](NodeId id) const;
    bool contains(NodeId id) const { return get(id) != nullptr; }

    std::size_t len() const { return count_; }
    std::size_t capacity() const { return slots_.size(); }

    /// The frame number damage marks are written with (see Node::mark_damaged); `resolve`
    /// moves it on once it has consumed the frame's damage, which expires every mark at once.
    std::uint32_t damage_epoch() const { return damage_epoch_; }
    void next_damage_epoch() { damage_epoch_ = damage_epoch_ + 1 == 0 ? 1 : damage_epoch_ + 1; }

    /// Calls `f(Node&)` for each live node in slot order.
    template <class F>
    void for_each(F&& f) {
        for (auto& s : slots_)
            if (s.node) f(*s.node);
    }
    template <class F>
    void for_each(F&& f) const {
        for (auto& s : slots_)
            if (s.node) f(static_cast<const Node&>(*s.node));
    }

private:
    struct Slot {
        std::unique_ptr<Node> node;
        std::size_t next_free = 0;
    };
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::uint32_t damage_epoch_ = 1;
};

struct HitResult {
    NodeId node = 0;
    float x = 0, y = 0;
    bool is_text = false;
};

/// The deepest box (or text) under a point given in the coordinate space of the node's
/// location; none when nothing is hit.
std::optional<HitResult> hit_test(const Node& node, float x, float y);
/// The offset plus each box's location minus its scroll offset, up the layout parents.
std::pair<float, float> absolute_position(const Node& node, float x, float y);
/// Writes the union of the entries' boxes into the context's bounds.
void union_child_boxes(StackingContext& context, const NodeStore& store);
std::span<const ZIndexChild> zindex_children_below(const StackingContext& context);
std::span<const ZIndexChild> zindex_children_above(const StackingContext& context);

}  // namespace quarn_dom
