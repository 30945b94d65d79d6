// The writer of a document for one batch of changes.
#pragma once

#include <quarn_dom/document.hpp>

#include <initializer_list>
#include <span>
#include <unordered_set>
#include <vector>

namespace quarn_dom {

/// Element work queued when an element enters or leaves the document.
enum class NodeOp : std::uint8_t { LoadImage, LoadStylesheet, UnloadStylesheet, LoadCanvasSource, SetupFormControl };

class DocumentMutator {
public:
    explicit DocumentMutator(BaseDocument& doc);
    /// Runs the finishing pass (style elements, the title, form owners, the canvas flag).
    ~DocumentMutator();
    DocumentMutator(const DocumentMutator&) = delete;
    DocumentMutator& operator=(const DocumentMutator&) = delete;

    BaseDocument& doc;

    // creation (the new node has no parent)
    NodeId create_element(QualName name, std::vector<Attribute> attrs);
    NodeId create_text_node(std::string_view text);
    NodeId create_comment_node();
    NodeId deep_clone_node(NodeId node);

    // tree
    void append_children(NodeId parent, std::span<const NodeId> ids);
    void append_children(NodeId parent, std::initializer_list<NodeId> ids) {
        append_children(parent, std::span<const NodeId>(ids.begin(), ids.size()));
    }
    void insert_nodes_before(NodeId anchor, std::span<const NodeId> ids);
    void insert_nodes_after(NodeId anchor, std::span<const NodeId> ids);
    void replace_node_with(NodeId anchor, std::span<const NodeId> ids);
    void detach_node(NodeId node);
    void drop_node_if_detached(NodeId node);
    void set_inner_html(NodeId node, std::string_view html);
    NodeId node_at_path(NodeId node, std::span<const std::uint8_t> path) const;

    // content
    void set_node_text(NodeId node, std::string_view text);
    void set_attribute(NodeId node, QualName name, std::string_view value);
    void remove_attribute(NodeId node, const QualName& name);
    void set_style_property(NodeId node, std::string_view property, std::string_view value);
    void remove_style_property(NodeId node, std::string_view property);
    void set_sub_document(NodeId node, std::unique_ptr<DocumentInterface> document);
    void remove_sub_document(NodeId node);

private:
    enum class Placement : std::uint8_t { Append, Before };
    void insert_nodes(NodeId parent, std::span<const NodeId> ids, Placement placement, NodeId anchor);
    void drop_node(NodeId node);
    void remove_children(NodeId node);
    void flush_node_ops();
    void mark_subtree_in_document(NodeId node);
    void mark_subtree_out_of_document(NodeId node);
    void note_title_or_style_node(NodeId node);
    void old_parent_lost_child(NodeId old_parent, NodeId child, bool child_was_in_document);
    /// Frees a subtree, first forgetting every id remembered for it.
    void free_subtree(NodeId node);
    void flush_mutations();

    // element behaviour
    void load_image_source(NodeId node);
    void load_linked_stylesheet(NodeId node);
    void load_canvas_source(NodeId node);
    void setup_form_control(NodeId node);

    std::vector<std::pair<NodeOp, NodeId>> queued_ops_;
    std::optional<NodeId> title_node_;
    std::unordered_set<NodeId> style_nodes_to_reload_;
    std::unordered_set<NodeId> form_controls_to_reassociate_;
    bool canvas_sources_changed_ = false;
};

/// Recomputes a form control's form owner (nearest form ancestor or the form named by its
/// `form` attribute); a control in no form loses its entry.
void reset_form_owner(BaseDocument& doc, NodeId control);

/// Parses an element's `style` attribute into a new inline block (none without one).
void parse_style_attribute(ElementData& element, const std::shared_ptr<frelm::SharedRwLock>& lock,
                           std::string_view url);

}  // namespace quarn_dom
