/*
 * Collects the scopes that need another render and hands them to whoever drains the queue.
 * Requests enter under a mutex, a scope already waiting is not added twice, and an atomic flag
 * lets an idle drain return without locking. Closing the queue turns later requests into no-ops.
 */
#include <algorithm>

#include "dirty_queue.hpp"
#include "ordane/scope.hpp"

namespace ordane {

namespace detail {

void DirtyQueue::request(ScopeId scope) {
    std::function<void()> waker;
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        if (std::find(pending_.begin(), pending_.end(), scope) == pending_.end()) pending_.push_back(scope);
        has_pending_.store(true, std::memory_order_release);
        waker = std::move(waker_);
        waker_ = nullptr;
    }
    // Called after the lock is released, so the waker can use this queue without deadlocking on
    // mu_.
    if (waker) waker();
}

bool DirtyQueue::park(std::function<void()> waker) {
    std::lock_guard lock(mu_);
    // Checked under the lock that request takes, so a request cannot slip in between this test and
    // storing the waker.
    if (!pending_.empty()) return true;
    if (!closed_) waker_ = std::move(waker);
    return false;
}

bool DirtyQueue::drain_into(std::vector<ScopeId>& out) {
    // The idle path: one atomic load, no lock.
    if (!has_pending_.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(mu_);
    bool any = !pending_.empty();
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
    has_pending_.store(false, std::memory_order_relaxed);
    return any;
}

void DirtyQueue::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    waker_ = nullptr;
    pending_.clear();
    pending_.shrink_to_fit();
    has_pending_.store(false, std::memory_order_relaxed);
}

}  // namespace detail

RenderRequest::RenderRequest(std::shared_ptr<detail::DirtyQueue> queue, ScopeId scope)
    : queue_(std::move(queue)), scope_(scope) {}

void RenderRequest::operator()() const {
    if (queue_) queue_->request(scope_);
}

void Scope::end_render() {
    if (rendered_ && cursor_ != hooks_.size()) fatal("hook order changed between renders: a hook was skipped");
    rendered_ = true;
}

}  // namespace ordane
