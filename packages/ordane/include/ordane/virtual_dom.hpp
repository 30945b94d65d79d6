#pragma once
// The virtual DOM: a component tree, the last render of each component, and
// the diff that reports what changed to a host through `WriteMutations`.
//
// The host drives it from one thread:
//     VirtualDom vdom(app);
//     vdom.provide_root_context(shared_state);
//     vdom.rebuild(writer);                 // the first render, mounted under element 0
//     ...each frame:
//     if (vdom.poll_work()) vdom.render_immediate(writer);
//     ...for each event: vdom.handle_event("click", record, element_id);
// Other threads only call the `RenderRequest`s that components hand out.

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>

#include "ordane/events.hpp"
#include "ordane/mutations.hpp"
#include "ordane/scope.hpp"
#include "ordane/vnode.hpp"

namespace ordane {

// A component: renders its scope into one template instance.
using Component = std::function<VNode(Scope&)>;

class VirtualDom {
public:
    explicit VirtualDom(Component root);
    ~VirtualDom();
    VirtualDom(const VirtualDom&) = delete;
    VirtualDom& operator=(const VirtualDom&) = delete;

    // A value every component can find with `Scope::use_context<T>()`.
    template <class T>
    void provide_root_context(T value) {
        provide_root_context_any(std::type_index(typeid(T)), std::any(std::move(value)));
    }

    // Renders the whole tree and reports it, appended to element 0. Once only.
    void rebuild(WriteMutations& out);

    // Takes in the render requests queued since the last call (from any thread)
    // and answers whether components wait to be rendered. Never blocks; many
    // requests for one component make one render.
    bool poll_work();
    // The same; when there is no work, `waker` is kept and called once, from
    // the requesting thread, by the next request (replacing any waker kept before).
    bool poll_work(std::function<void()> waker);

    // Renders every component waiting for it and reports the differences.
    void render_immediate(WriteMutations& out);

    // Runs, synchronously, the listeners for `name` on the element `id`. The
    // listeners may change the record's flags. Unknown ids run nothing.
    void handle_event(std::string_view name, const EventRecord& record, ElementId id);

    // The request to render a component again (the root is scope 0).
    RenderRequest render_request(ScopeId scope) const;

    // Element ids in use (element 0 included) and listeners registered.
    std::size_t live_element_ids() const;
    std::size_t live_listeners() const;

private:
    void provide_root_context_any(std::type_index type, std::any value);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ordane
