/*
 * Ties a virtual DOM to a quarn document: it builds an html, head, body and main skeleton, renders
 * into main, and feeds UI events back to the components. Each render goes through a MutationWriter
 * while the document is held for writing. Mounted events and focus changes are only collected
 * meanwhile and are carried out once that hold is released. initial_build has to run before poll,
 * which renders only the changes.
 */
#include "ordane_native_dom/ordane_document.hpp"

#include "ordane_native_dom/events.hpp"
#include "ordane_native_dom/native_events.hpp"

#include <frelm/user_agent.h>
#include <ordane/fatal.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/mutator.hpp>

namespace ordane_native_dom {

// Carries the document and its skeleton ids from build_skeleton to the private constructor, which
// needs main before it can set up the state.
struct OrdaneDocument::Built {
    std::unique_ptr<quarn_dom::BaseDocument> doc;
    NodeId html = 0, head = 0, body = 0, main = 0;
};

namespace {

using quarn_dom::QualName;

}  // namespace

OrdaneDocument::OrdaneDocument(std::unique_ptr<ordane::VirtualDom> vdom, quarn_dom::DocumentOptions options)
    : OrdaneDocument(std::move(vdom), build_skeleton(std::move(options))) {}

OrdaneDocument::Built OrdaneDocument::build_skeleton(quarn_dom::DocumentOptions options) {
    // A base URL given by the caller is kept; the default only fills a gap.
    if (!options.base_url) options.base_url = DEFAULT_BASE_URL;
    OrdaneDocument::Built b;
    b.doc = quarn_dom::BaseDocument::make(std::move(options));
    b.doc->add_user_agent_stylesheet(std::string(frelm::user_agent_stylesheet()));
    auto m = b.doc->begin_mutation();
    b.html = m.create_element(QualName::html("html"), {});
    // Each element is attached as soon as it exists, head before body, which gives the usual
    // document order.
    m.append_children(b.doc->document_node().id, {b.html});
    b.head = m.create_element(QualName::html("head"), {});
    m.append_children(b.html, {b.head});
    b.body = m.create_element(QualName::html("body"), {});
    m.append_children(b.html, {b.body});
    b.main = m.create_element(QualName::html("main"), {quarn_dom::Attribute{QualName::html("id"), "main"}});
    m.append_children(b.body, {b.main});
    return b;
}

OrdaneDocument::OrdaneDocument(std::unique_ptr<ordane::VirtualDom> vdom, Built built)
    : vdom_(std::move(vdom)),
      document_(std::move(built.doc)),
      state_(built.main),
      html_(built.html),
      head_(built.head),
      body_(built.body),
      main_(built.main) {
    // Listeners of this document's components ask for typed data through it.
    ordane::set_event_converter(std::make_unique<NativeEventConverter>());
}

void OrdaneDocument::initial_build() {
    {
        // The inner scope ends the write access before the mounted handlers run, because they
        // reach the document themselves.
        auto guard = document_.inner_mut();
        MutationWriter writer(*guard, state_);
        vdom_->rebuild(writer);
    }
    flush_mounted_events();
}

// Does one round of work and returns whether it rendered. A file choice is handled first, so
// changes its handlers cause can be picked up by the same round.
bool OrdaneDocument::poll(void*) {
    std::optional<quarn_dom::FileDialogResult> chosen;
    {
        auto guard = document_.inner();
        // The result is taken out under a short read access, since handle_ui_event below needs the
        // document free.
        if (guard->shell) chosen = guard->shell->take_file_dialog_result();
    }
    if (chosen) {
        quarn_dom::UiEvent event;
        event.kind = quarn_dom::UiEvent::Kind::FilesSelected;
        event.files_target = chosen->target;
        event.files = std::move(chosen->paths);
        handle_ui_event(event);
    }
    if (!vdom_->poll_work()) return false;
    {
        auto guard = document_.inner_mut();
        MutationWriter writer(*guard, state_);
        vdom_->render_immediate(writer);
    }
    flush_mounted_events();
    return true;
}

void OrdaneDocument::handle_ui_event(const quarn_dom::UiEvent& event) {
    {
        OrdaneEventHandler handler(*vdom_, state_, document_);
        quarn_dom::EventDriver driver(document_, handler);
        driver.handle_ui_event(event);
    }
    // Handlers only queue focus changes, so these are applied once the driver has finished with
    // the event.
    apply_focus_requests();
}

void OrdaneDocument::apply_focus_requests() {
    // The list is emptied before it is worked through, so a request added meanwhile waits for the
    // next call and does not disturb the loop.
    std::vector<std::pair<NodeId, bool>> requests = std::exchange(focus_requests_->requests, {});
    if (requests.empty()) return;
    auto guard = document_.inner_mut();
    for (auto [node, focus] : requests) {
        // The node may have been removed since the request was made.
        if (!guard->get(node)) continue;
        if (focus)
            guard->focus_node(node);
        else if (guard->focus == node)
            guard->blur_focused();
    }
}

void OrdaneDocument::flush_mounted_events() {
    std::vector<ElementId> ids;
    // Swapping leaves an empty list behind, so ids queued by a handler do not change the list
    // being walked.
    ids.swap(state_.mounted_ids);
    for (ElementId id : ids) {
        if (id >= state_.element_nodes.size() || !state_.element_nodes[id]) ordane::fatal("mounted element without a node");
        NodeId node = *state_.element_nodes[id];
        {
            auto guard = document_.inner();
            // An id whose node has already left the document is skipped without an event.
            if (!guard->get(node)) continue;
        }
        ordane::EventRecord record;
        record.payload = make_native_payload(MountedElement(document_.share(), focus_requests_, node));
        record.flags = std::make_shared<ordane::EventFlags>(ordane::EventFlags{false, false});
        vdom_->handle_event("mounted", record, id);
    }
    // Keep the list's storage for the next batch.
    ids.clear();
    // Only done if no handler queued new ids; otherwise the swap would throw them away.
    if (state_.mounted_ids.empty()) state_.mounted_ids.swap(ids);
    apply_focus_requests();
}

}  // namespace ordane_native_dom
