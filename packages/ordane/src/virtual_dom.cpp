/*
 * Runs components, turns their output into mutations and keeps each render as the base for the
 * next diff. One rebuild mounts the root scope; after that, polling gathers requested scopes and
 * render_immediate renders them again. Both share the element ids and the listener table, which
 * event dispatch reads.
 */
#include "ordane/virtual_dom.hpp"

#include <algorithm>
#include <optional>

#include "diff.hpp"
#include "dirty_queue.hpp"
#include "runtime.hpp"

namespace ordane {

struct VirtualDom::Impl {
    struct ScopeState {
        Component component;
        Scope scope;
        std::optional<VNode> last;  // the mounted render
    };

    std::shared_ptr<detail::DirtyQueue> queue = std::make_shared<detail::DirtyQueue>();
    Scope::Contexts contexts;
    std::vector<ScopeState> scopes;
    std::vector<ScopeId> dirty;
    detail::ElementIds ids;
    detail::ListenerTable listeners;
    bool built = false;

    VNode render(ScopeState& state) {
        state.scope.begin_render();
        VNode node = state.component(state.scope);
        state.scope.end_render();
        return node;
    }
};

VirtualDom::VirtualDom(Component root) : impl_(std::make_unique<Impl>()) {
    impl_->scopes.push_back(Impl::ScopeState{std::move(root), Scope(0, impl_->contexts, impl_->queue), std::nullopt});
}

VirtualDom::~VirtualDom() {
    // Requests still held elsewhere (another thread, a shared state) become no-ops.
    impl_->queue->close();
}

void VirtualDom::provide_root_context_any(std::type_index type, std::any value) {
    impl_->contexts.insert_or_assign(type, std::move(value));
}

void VirtualDom::rebuild(WriteMutations& out) {
    if (impl_->built) fatal("the virtual DOM was built already");
    impl_->built = true;
    // Requests made before the build are served by it; those made while it
    // renders may have missed what it read, so they stay queued.
    impl_->queue->drain_into(impl_->dirty);
    impl_->dirty.clear();
    Impl::ScopeState& root = impl_->scopes[0];
    VNode node = impl_->render(root);
    detail::Renderer renderer(out, impl_->ids, impl_->listeners);
    std::size_t m = renderer.create(node);
    // create returns how many top-level nodes it made: a template with two roots gives 2, and both
    // go under id 0.
    out.append_children(0, m);
    root.last.emplace(std::move(node));
}

bool VirtualDom::poll_work() {
    // Drained scopes stay in dirty until render_immediate takes them, so polling again still
    // reports the work.
    impl_->queue->drain_into(impl_->dirty);
    return !impl_->dirty.empty();
}

bool VirtualDom::poll_work(std::function<void()> waker) {
    if (poll_work()) return true;
    // park returns true when a request arrived after the first poll. The waker is then not kept,
    // and the second poll picks the request up.
    if (impl_->queue->park(std::move(waker))) return poll_work();
    return false;
}

void VirtualDom::render_immediate(WriteMutations& out) {
    impl_->queue->drain_into(impl_->dirty);
    if (impl_->dirty.empty()) return;
    std::vector<ScopeId> work;
    // Requests made while these scopes render go to the queue and wait for the next call.
    work.swap(impl_->dirty);
    std::sort(work.begin(), work.end());
    // Separate polls can each add the same scope, so [0, 0] shrinks to one render.
    work.erase(std::unique(work.begin(), work.end()), work.end());
    detail::Renderer renderer(out, impl_->ids, impl_->listeners);
    for (ScopeId id : work) {
        if (id >= impl_->scopes.size()) continue;
        Impl::ScopeState& state = impl_->scopes[id];
        if (!state.last) continue;  // not built yet: the build renders it
        VNode next = impl_->render(state);
        renderer.diff(*state.last, next);
        // Replaced only after the diff, which still reads the old render.
        state.last.emplace(std::move(next));
    }
}

void VirtualDom::handle_event(std::string_view name, const EventRecord& record, ElementId id) {
    // Runs the listeners of this one element; taking the event on to its parents is up to the
    // caller.
    for (const detail::ListenerTable::Handler& handler : impl_->listeners.find(id, name)) {
        Event event(name, record);
        (*handler)(event);
    }
}

RenderRequest VirtualDom::render_request(ScopeId scope) const { return RenderRequest(impl_->queue, scope); }

std::size_t VirtualDom::live_element_ids() const { return impl_->ids.live(); }

std::size_t VirtualDom::live_listeners() const { return impl_->listeners.size(); }

}  // namespace ordane
