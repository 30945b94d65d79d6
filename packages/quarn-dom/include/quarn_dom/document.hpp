// The document: node store, stylist and style data, viewport, interaction state, resources
// and the host interfaces through which it reaches the outside world.
#pragma once

#include <quarn_dom/events.hpp>
#include <quarn_dom/net.hpp>
#include <quarn_dom/node.hpp>

#include <frelm/snapshot.h>
#include <frelm/animation.h>
#include <frelm/stylist.h>
#include <text/font_collection.h>
#include <text/layout.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn_dom {

struct ViewportInfo {
    std::uint32_t width = 0;   // device pixels
    std::uint32_t height = 0;  // device pixels
    float scale = 1.0f;
    float zoom = 1.0f;
    std::uint8_t color_scheme = 0;  // 0 light, 1 dark

    float pixel_ratio() const { return scale * zoom; }
    float css_width() const { return float(width) / pixel_ratio(); }
    float css_height() const { return float(height) / pixel_ratio(); }
};

/// The cursor kinds the document asks the shell to show, in the order of the CSS keywords.
enum class DocumentCursor : std::uint8_t {
    Default, ContextMenu, Help, Pointer, Progress, Wait, Cell, Crosshair, Text, VerticalText,
    Alias, Copy, Move, NoDrop, NotAllowed, Grab, Grabbing, EResize, NResize, NeResize, NwResize,
    SResize, SeResize, SwResize, WResize, EwResize, NsResize, NeswResize, NwseResize, ColResize,
    RowResize, AllScroll, ZoomIn, ZoomOut,
};

struct SelectionEndpoint {
    NodeId node = 0;
    std::optional<std::uint64_t> anon_index;
    std::uint64_t offset = 0;
    friend bool operator==(const SelectionEndpoint&, const SelectionEndpoint&) = default;
};

/// (inline root, start byte, end byte), start < end.
struct SelectionRange {
    NodeId node = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

struct ClientRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// ---- host interfaces ------------------------------------------------------------------

class Fetcher {
public:
    virtual ~Fetcher() = default;
    virtual void fetch(std::uint64_t document_id, ResourceRequest request, std::unique_ptr<ResponseHandler> handler) = 0;
};

class Navigator {
public:
    virtual ~Navigator() = default;
    virtual void navigate_to(NavigationRequest request) = 0;
};

class DocumentMutator;
struct EventClocks;

class HtmlFragmentParser {
public:
    virtual ~HtmlFragmentParser() = default;
    virtual void parse_inner_html(DocumentMutator& mutator, NodeId node, std::string_view html) = 0;
};

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogResult {
    NodeId target = 0;
    std::vector<std::string> paths;
};

/// What the document asks of the window it is shown in.
class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    virtual void request_redraw() = 0;
    virtual void set_cursor(DocumentCursor cursor) = 0;
    virtual void set_window_title(std::string title) = 0;
    virtual void set_ime_enabled(bool enabled) = 0;
    virtual void set_ime_cursor_area(float x, float y, float width, float height) = 0;
    /// The clipboard's text, or none when it cannot be read.
    virtual std::optional<std::string> get_clipboard_text() = 0;
    /// False when the clipboard could not be written.
    virtual bool set_clipboard_text(std::string text) = 0;
    virtual std::vector<std::string> open_file_dialog(bool multiple, std::optional<FileDialogFilter> filter) = 0;
    virtual std::optional<FileDialogResult> take_file_dialog_result() = 0;
};

class NoopFetcher final : public Fetcher {
public:
    void fetch(std::uint64_t, ResourceRequest, std::unique_ptr<ResponseHandler>) override {}
};
class NoopNavigator final : public Navigator {
public:
    void navigate_to(NavigationRequest) override {}
};
class NoopHtmlFragmentParser final : public HtmlFragmentParser {
public:
    void parse_inner_html(DocumentMutator&, NodeId, std::string_view) override {}
};
class NoopShellHooks final : public ShellHooks {
public:
    void request_redraw() override {}
    void set_cursor(DocumentCursor) override {}
    void set_window_title(std::string) override {}
    void set_ime_enabled(bool) override {}
    void set_ime_cursor_area(float, float, float, float) override {}
    std::optional<std::string> get_clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string) override { return false; }
    std::vector<std::string> open_file_dialog(bool, std::optional<FileDialogFilter>) override { return {}; }
    std::optional<FileDialogResult> take_file_dialog_result() override { return std::nullopt; }
};

// ---- access to a document behind an interface --------------------------------------------

class BaseDocument;

/// Access to the document inside a document object; releasing it ends the loan.
class DocumentGuard {
public:
    enum class Kind : std::uint8_t { Plain = 0, CellBorrow = 1, RwRead = 2, Mutex = 3 };
    DocumentGuard(Kind kind, BaseDocument* doc, std::function<void()> release = {})
        : kind_(kind), doc_(doc), release_(std::move(release)) {}
    DocumentGuard(DocumentGuard&& o) noexcept
        : kind_(o.kind_), doc_(o.doc_), release_(std::exchange(o.release_, {})) {}
    DocumentGuard(const DocumentGuard&) = delete;
    DocumentGuard& operator=(const DocumentGuard&) = delete;
    DocumentGuard& operator=(DocumentGuard&&) = delete;
    ~DocumentGuard() {
        if (release_) release_();
    }
    Kind kind() const { return kind_; }
    BaseDocument& operator*() const { return *doc_; }
    BaseDocument* operator->() const { return doc_; }

private:
    Kind kind_;
    BaseDocument* doc_;
    std::function<void()> release_;
};

/// The operations through which a shell drives any kind of document.
class DocumentInterface {
public:
    virtual ~DocumentInterface() = default;
    virtual const std::type_info& type_id() const = 0;
    virtual DocumentGuard inner() = 0;
    virtual DocumentGuard inner_mut() = 0;
    virtual void handle_ui_event(const UiEvent& event) = 0;
    /// Runs pending work; true when a redraw is needed.
    virtual bool poll(void* waker_context) = 0;
    virtual std::uint64_t id() = 0;
};

struct DocumentOptions {
    std::optional<text::SharedFontContext> font_context;
    std::optional<std::string> base_url;
    std::optional<std::vector<std::string>> user_agent_stylesheets;
    std::shared_ptr<Fetcher> fetcher;
    std::shared_ptr<Navigator> navigator;
    std::shared_ptr<ShellHooks> shell_hooks;
    std::shared_ptr<HtmlFragmentParser> fragment_parser;
    std::optional<frelm::Atom> media_type;
    std::optional<ViewportInfo> viewport;
};

/// A running fling of the kinetic scroll.
struct ScrollAnimation {
    NodeId node = 0;
    double last_step_ms = 0;
    double velocity_x = 0, velocity_y = 0;
};

/// A pointer drag in progress (text selection or a range thumb), owned by the event driver.
struct PointerDragState {
    NodeId node = 0;
    float start_x = 0, start_y = 0;
    bool is_range = false;
};

struct DragSample {
    double time_ms = 0;
    float x = 0, y = 0;
};

/// The font-context guard type of the shared font collection.
using FontGuard = text::SharedFontContext::Guard;

class BaseDocument : public DocumentInterface {
public:
    static std::unique_ptr<BaseDocument> make(DocumentOptions options = {});
    explicit BaseDocument(DocumentOptions options);
    ~BaseDocument() override;
    BaseDocument(const BaseDocument&) = delete;
    BaseDocument& operator=(const BaseDocument&) = delete;

    // ---- document interface
    const std::type_info& type_id() const override { return typeid(BaseDocument); }
    DocumentGuard inner() override { return {DocumentGuard::Kind::Plain, this}; }
    DocumentGuard inner_mut() override { return {DocumentGuard::Kind::Plain, this}; }
    void handle_ui_event(const UiEvent& event) override;
    bool poll(void*) override { return false; }
    std::uint64_t id() override { return doc_id; }

    // ---- construction and access
    void install_shell_hooks(std::shared_ptr<ShellHooks> hooks);
    DocumentMutator begin_mutation();
    Node& document_node();
    /// The root element (first element child of the document node); fatal without one.
    Node& document_element();
    /// The root element, or null.
    Node* root_element();
    Node& node(NodeId id) { return (*nodes)[id]; }
    const Node& node(NodeId id) const { return (*nodes)[id]; }
    /// The checked lookup for remembered ids: null for a vacant or reused slot.
    Node* get(NodeId id) { return nodes->get(id); }
    const Node* get(NodeId id) const { return nodes->get(id); }

    // ---- stylesheets
    void add_user_agent_stylesheet(const std::string& css);
    void process_style_element(NodeId node);
    void store_stylesheet(std::shared_ptr<const frelm::Stylesheet> sheet, NodeId owner);
    void unload_stylesheet(NodeId node);
    std::optional<std::string> resolve_url(std::string_view text) const;
    frelm::ParseOptions sheet_parse_options(frelm::Origin origin) const;

    // ---- node operations
    NodeId create_text_node(std::string_view text);
    NodeId create_node(NodeKind kind);
    NodeId deep_clone_node(NodeId node);
    std::unique_ptr<Node> take_node(NodeId node);
    std::unique_ptr<Node> drop_node_subtree(NodeId node);
    void set_sub_document(NodeId node, std::unique_ptr<DocumentInterface> document);
    void remove_sub_document(NodeId node);
    bool has_source_canvas() const;
    /// Forgets every remembered id inside a subtree that is about to be freed.
    void forget_subtree(NodeId node);

    // ---- focus, hover, active, selection
    void record_snapshot(NodeId node);
    /// Sets or clears state bits with a snapshot, restyle hint and dirty ancestors.
    void change_state(NodeId node, std::uint64_t set, std::uint64_t clear);
    bool update_hover_at(float x, float y);
    bool reset_hover();
    bool activate_hover_chain();
    bool release_active();
    bool focus_node(NodeId node);
    void blur_focused();
    std::optional<NodeId> focus_or_document_element() const;
    bool focus_is_text_input() const;
    std::pair<bool, NodeId> move_focus(bool backwards);
    std::optional<NodeId> labelled_control(NodeId label) const;
    void sync_radio_group(std::string_view group, NodeId chosen);
    std::optional<std::pair<NodeId, std::size_t>> text_offset_at(float x, float y) const;
    bool drag_selection_to(float x, float y);
    std::vector<SelectionRange> selection_ranges() const;
    std::optional<std::string> selection_text() const;
    std::optional<NodeId> selection_endpoint_node(NodeId parent, std::uint64_t index) const;
    std::optional<NodeId> resolve_endpoint(const SelectionEndpoint& e) const;

    // ---- viewport, hit testing, scrolling, cursor
    void apply_viewport(ViewportInfo viewport);
    void set_style_device(frelm::Device device);
    bool scroll_viewport_by(double dx, double dy);
    bool scroll_target_by(std::optional<NodeId> node, double dx, double dy, EventCallback& events);
    std::optional<HitResult> hit_test_point(float x, float y) const;
    std::optional<ClientRect> client_rect_of(NodeId node) const;
    bool keep_caret_visible(NodeId node);
    /// Marks every inline layout for a rebuild (text must be shaped again).
    void invalidate_inline_layouts();

    // ---- traversal
    int compare_document_order(NodeId a, NodeId b) const;
    std::vector<NodeId> nodes_between(NodeId a, NodeId b) const;

    // ---- fields (the owned parts first)
    std::string url;
    frelm::Atom media_type;
    std::shared_ptr<DocumentMessageChannel> messages;
    std::unique_ptr<NodeStore> nodes;
    std::unique_ptr<frelm::Stylist> stylist;
    std::shared_ptr<frelm::SharedRwLock> guard;
    std::unordered_map<NodeId, frelm::ElementSnapshot> snapshots;
    text::SharedFontContext font_context;
    text::LayoutContext layout_context;
    std::optional<std::vector<DragSample>> drag_samples;
    std::unordered_map<std::string, NodeId> nodes_to_id;
    std::map<NodeId, std::shared_ptr<const frelm::Stylesheet>> stylesheets;
    std::unordered_map<std::string, std::shared_ptr<const frelm::Stylesheet>> ua_stylesheets;
    std::unordered_map<NodeId, NodeId> form_owners;
    std::set<NodeId> sub_document_hosts;
    std::vector<NodeId> deferred_tasks;
    /// Set by changes that concern every box (a new viewport or style device, a new scale, a
    /// font arriving, a changed set of stylesheets): the next `resolve` empties every layout
    /// cache. Other changes empty the caches along the damaged nodes' ancestors only.
    bool relayout_all = true;
    /// The nodes whose stacking context lists z-index entries, for the placement after layout.
    std::set<NodeId> stacking_roots;
    std::unordered_map<std::string, ImageData> image_cache;
    std::unordered_map<std::string, std::vector<ImageWaiter>> image_waiters;
    std::set<std::uint64_t> pending_requests;
    /// The latest stylesheet request of each link element (older answers are dropped).
    std::unordered_map<NodeId, std::uint64_t> link_requests;
    std::shared_ptr<Fetcher> fetcher;
    std::shared_ptr<Navigator> navigator;
    std::shared_ptr<ShellHooks> shell;
    std::shared_ptr<HtmlFragmentParser> fragment_parser;

    std::uint64_t doc_id = 0;
    ViewportInfo viewport;
    double viewport_scroll_x = 0, viewport_scroll_y = 0;
    std::optional<NodeId> hover_node;
    std::optional<NodeId> focus;
    std::optional<NodeId> active_node;
    std::optional<SelectionEndpoint> selection_anchor;
    std::optional<SelectionEndpoint> selection_focus;
    bool hover_over_text = false;
    bool caret_visible = true;
    bool source_canvas = false;

    // pointer gestures (the event driver's)
    std::optional<NodeId> press_target;
    std::optional<std::chrono::steady_clock::time_point> last_press_time;
    float last_press_x = 0, last_press_y = 0;
    std::uint16_t click_count = 0;
    std::optional<PointerDragState> drag_state;
    std::optional<ScrollAnimation> scroll_animation;
    /// The event code's clocks; none for the system's.
    std::shared_ptr<const EventClocks> event_clocks;

    /// The running CSS animations and transitions, keyed by node id + 1.
    std::shared_ptr<frelm::AnimationSet> animations = std::make_shared<frelm::AnimationSet>();
    bool has_active_animations = false;
    bool subdocument_animating = false;
    bool debug_pick = false;
    bool debug_box_model = false;

    /// The selection text's stable form of an anonymous block: (parent, index).
    static std::optional<std::pair<NodeId, std::optional<std::uint64_t>>> anonymous_block_slot(const NodeStore& store,
                                                                                                NodeId node);
};

/// A document in a reference-counted cell with run-time loan tracking (nested documents).
class SharedDocument final : public DocumentInterface {
public:
    explicit SharedDocument(std::unique_ptr<BaseDocument> doc);
    const std::type_info& type_id() const override { return typeid(SharedDocument); }
    DocumentGuard inner() override;
    DocumentGuard inner_mut() override;
    void handle_ui_event(const UiEvent& event) override;
    bool poll(void*) override { return false; }
    std::uint64_t id() override;
    /// Another handle on the same cell.
    SharedDocument share() const { return SharedDocument(cell_); }
    /// True while any loan (shared or exclusive) of the cell is active.
    bool on_loan() const { return cell_->borrows != 0; }

private:
    struct Cell {
        std::unique_ptr<BaseDocument> doc;
        std::int32_t borrows = 0;  // >0 shared, -1 exclusive
    };
    explicit SharedDocument(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<Cell> cell_;
};

/// An in-place edit of the document's viewport, applied by `commit_viewport_change`.
struct ViewportEdit {
    BaseDocument& doc;
    ViewportInfo before;
    explicit ViewportEdit(BaseDocument& d) : doc(d), before(d.viewport) {}
};
void commit_viewport_change(ViewportEdit edit);

/// The style device for a viewport.
frelm::Device build_style_device(const ViewportInfo& viewport, const frelm::Atom& media_type,
                                 const text::SharedFontContext& fonts);

/// The cursor the hovered element's style asks for; none when there is no answer.
std::optional<DocumentCursor> cursor_from_style(const BaseDocument& doc);

/// The process-wide document id counter's next value (the first document gets 1).
std::uint64_t next_document_id();

}  // namespace quarn_dom
