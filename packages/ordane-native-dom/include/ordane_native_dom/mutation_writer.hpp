#pragma once
// Writes the component framework's mutation stream into a document.

#include <ordane/mutations.hpp>
#include <ordane/template.hpp>
#include <ordane/value.hpp>
#include <quarn_dom/document.hpp>
#include <quarn_dom/events.hpp>
#include <quarn_dom/mutator.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ordane_native_dom {

using quarn_dom::NodeId;
using ordane::ElementId;

// A nested document waiting to be installed on an element through the attribute
// "__webview_document". Shared with its creator; borrows are tracked at run time.
class SubDocumentSlot final : public ordane::OpaqueValue {
public:
    SubDocumentSlot() = default;
    explicit SubDocumentSlot(std::unique_ptr<quarn_dom::BaseDocument> doc) : doc_(std::move(doc)) {}

    // A borrow of the cell: while one lives, taking the document is fatal.
    class Borrow {
    public:
        explicit Borrow(SubDocumentSlot& slot);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        std::unique_ptr<quarn_dom::BaseDocument>& document() { return slot_.doc_; }

    private:
        SubDocumentSlot& slot_;
    };

    bool borrowed() const { return borrowed_; }
    bool empty() const { return !doc_; }
    // Takes the document, leaving the slot empty. Fatal while borrowed.
    std::unique_ptr<quarn_dom::BaseDocument> take();

private:
    std::unique_ptr<quarn_dom::BaseDocument> doc_;
    bool borrowed_ = false;
};

// The bridge's mutation state; outlives every writer.
struct OrdaneState {
    explicit OrdaneState(NodeId root);

    std::vector<NodeId> node_stack;
    std::vector<std::optional<NodeId>> element_nodes;
    std::vector<ElementId> mounted_ids;
    std::unordered_map<ordane::TemplateKey, std::vector<NodeId>, ordane::TemplateKeyHash> template_cache;
    std::array<std::uint32_t, 32> listener_counts{};
    // The element ids that record each node, so that dropping a subtree forgets its entries.
    std::unordered_map<NodeId, std::vector<ElementId>> recorded_by;
};

// The placeholder stored in the attribute named after each event.
inline constexpr std::string_view HANDLER_PLACEHOLDER = "handler";
// The file that receives the listener debug lines.
inline constexpr const char* DEBUG_LOG_PATH = "/tmp/editor_debug.log";

// Appends one line (and a line feed) to `path`, creating it owner-only. A symbolic
// link at `path` is not followed; any failure drops the line.
void append_debug_line(const char* path, std::string_view line);

// Text of a number attribute value: shortest round-trip decimal, no exponent.
std::string format_float(double value);

// One batch of mutations; dropping it runs the document's finishing pass once.
class MutationWriter final : public ordane::WriteMutations {
public:
    MutationWriter(quarn_dom::BaseDocument& doc, OrdaneState& state);

    NodeId node_of(ElementId id) const;

    void load_template(const ordane::Template& tmpl, std::size_t index, ElementId id) override;
    void assign_node_id(std::span<const std::uint8_t> path, ElementId id) override;
    void create_placeholder(ElementId id) override;
    void create_text_node(std::string_view text, ElementId id) override;
    void append_children(ElementId id, std::size_t m) override;
    void replace_node_with(ElementId id, std::size_t m) override;
    void replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) override;
    void insert_nodes_after(ElementId id, std::size_t m) override;
    void insert_nodes_before(ElementId id, std::size_t m) override;
    void set_attribute(std::string_view name, std::optional<std::string_view> ns, const ordane::AttributeValue& value,
                       ElementId id) override;
    void set_node_text(std::string_view text, ElementId id) override;
    void create_event_listener(std::string_view name, ElementId id) override;
    void remove_event_listener(std::string_view name, ElementId id) override;
    void remove_node(ElementId id) override;
    void push_root(ElementId id) override;

private:
    void record(ElementId id, NodeId node);
    void drop_detached(NodeId node);
    std::vector<NodeId> pop(std::size_t m);
    NodeId top() const;
    NodeId create_template_node(const ordane::TemplateNode& node);
    void set_attribute_core(NodeId node, std::string_view name, std::optional<std::string_view> ns,
                            std::optional<std::string_view> value, bool is_false);

    quarn_dom::DocumentMutator mutator_;
    OrdaneState& state_;
};

}  // namespace ordane_native_dom
