#pragma once
// A document whose page is a component tree: the bridge between the virtual DOM
// and the document model, driven by the view like any other document.

#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/mounted.hpp>
#include <ordane_native_dom/mutation_writer.hpp>
#include <quarn_dom/document.hpp>
#include <quarn_dom/events.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace ordane_native_dom {

inline constexpr const char* DEFAULT_BASE_URL = "ordane://index.html";

class OrdaneDocument final : public quarn_dom::DocumentInterface {
public:
    OrdaneDocument(std::unique_ptr<ordane::VirtualDom> vdom, quarn_dom::DocumentOptions options);
    OrdaneDocument(const OrdaneDocument&) = delete;
    OrdaneDocument& operator=(const OrdaneDocument&) = delete;

    // Renders the whole component tree into `main`. Once, after construction.
    void initial_build();

    const std::type_info& type_id() const override { return typeid(OrdaneDocument); }
    quarn_dom::DocumentGuard inner() override { return document_.inner(); }
    quarn_dom::DocumentGuard inner_mut() override { return document_.inner_mut(); }
    void handle_ui_event(const quarn_dom::UiEvent& event) override;
    // Renders waiting components; true when a render pass ran. Never blocks.
    bool poll(void* waker_context) override;
    std::uint64_t id() override { return document_.id(); }

    // The document cell (the owner adds its stylesheet here before the initial build).
    quarn_dom::SharedDocument& document() { return document_; }
    ordane::VirtualDom& vdom() { return *vdom_; }
    const OrdaneState& state() const { return state_; }
    NodeId html_node() const { return html_; }
    NodeId head_node() const { return head_; }
    NodeId body_node() const { return body_; }
    NodeId main_node() const { return main_; }

private:
    struct Built;
    static Built build_skeleton(quarn_dom::DocumentOptions options);
    OrdaneDocument(std::unique_ptr<ordane::VirtualDom> vdom, Built built);
    void apply_focus_requests();
    void flush_mounted_events();

    std::unique_ptr<ordane::VirtualDom> vdom_;
    quarn_dom::SharedDocument document_;
    OrdaneState state_;
    std::shared_ptr<FocusRequestQueue> focus_requests_ = std::make_shared<FocusRequestQueue>();
    NodeId html_ = 0, head_ = 0, body_ = 0, main_ = 0;
};

}  // namespace ordane_native_dom
