#pragma once
// What a component sees while it renders: its hooks, the contexts above it and
// the request to render it again.

#include <any>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "ordane/fatal.hpp"

namespace ordane {

using ScopeId = std::size_t;

namespace detail {
class DirtyQueue;
}

// Asks for another render of one component. Callable from any thread, as often
// as wanted: requests are queued and coalesced, and the owner of the virtual DOM
// picks them up at its next poll. The request shares only the queue with the
// virtual DOM; once the virtual DOM is gone, calling it does nothing.
class RenderRequest {
public:
    RenderRequest() = default;  // asks nothing
    RenderRequest(std::shared_ptr<detail::DirtyQueue> queue, ScopeId scope);
    void operator()() const;

private:
    std::shared_ptr<detail::DirtyQueue> queue_;
    ScopeId scope_ = 0;
};

class Scope {
public:
    using Contexts = std::unordered_map<std::type_index, std::any>;

    Scope(ScopeId id, const Contexts& contexts, std::shared_ptr<detail::DirtyQueue> queue)
        : id_(id), contexts_(&contexts), queue_(std::move(queue)) {}

    ScopeId id() const { return id_; }

    // State made once, by `init` on the first render, and handed back by every
    // later render at the same position. Hooks must come in the same order,
    // of the same types, on every render; anything else is fatal.
    template <class Init>
    auto& use_hook(Init&& init) {
        using T = std::decay_t<std::invoke_result_t<Init&>>;
        if (cursor_ < hooks_.size()) {
            HookSlot& slot = hooks_[cursor_++];
            if (slot.type != std::type_index(typeid(T))) fatal("hook order changed between renders");
            return *static_cast<T*>(slot.value.get());
        }
        if (rendered_) fatal("hook order changed between renders: a hook was added");
        hooks_.push_back(HookSlot{std::type_index(typeid(T)), std::make_shared<T>(init())});
        ++cursor_;
        return *static_cast<T*>(hooks_.back().value.get());
    }

    // A context value of type T provided above this component, looked up on the
    // first render and kept (a hook); later renders get a copy of the kept value.
    // A missing context is fatal.
    template <class T>
    T use_context() {
        return use_hook([this] { return consume_context<T>(); });
    }

    // A context value looked up now (not a hook); fatal when missing.
    template <class T>
    T consume_context() const {
        auto it = contexts_->find(std::type_index(typeid(T)));
        if (it == contexts_->end()) fatal("context not found in the component tree");
        return std::any_cast<T>(it->second);
    }

    // The thread-safe request to render this component again.
    RenderRequest render_request() const { return RenderRequest(queue_, id_); }

    // Render bookkeeping, called by the virtual DOM around each render.
    void begin_render() { cursor_ = 0; }
    void end_render();

private:
    struct HookSlot {
        std::type_index type;
        std::shared_ptr<void> value;
    };
    ScopeId id_;
    const Contexts* contexts_;
    std::shared_ptr<detail::DirtyQueue> queue_;
    std::vector<HookSlot> hooks_;
    std::size_t cursor_ = 0;
    bool rendered_ = false;
};

}  // namespace ordane
