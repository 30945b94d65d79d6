#pragma once
// The queue of components waiting for a render, shared by the virtual DOM and
// every render request it handed out.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "ordane/scope.hpp"

namespace ordane::detail {

class DirtyQueue {
public:
    // Queues a scope unless it is queued already; nothing once closed.
    void request(ScopeId scope);
    // Moves the queued scopes into `out`; answers whether there were any.
    bool drain_into(std::vector<ScopeId>& out);
    // Keeps `waker` to be called (once, outside the lock) by the next request;
    // answers true instead, keeping nothing, when a request is already queued.
    bool park(std::function<void()> waker);
    // The virtual DOM is gone: later requests are dropped.
    void close();

private:
    std::atomic<bool> has_pending_{false};
    std::mutex mu_;
    std::vector<ScopeId> pending_;
    std::function<void()> waker_;
    bool closed_ = false;
};

}  // namespace ordane::detail
