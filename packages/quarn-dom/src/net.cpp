// Request ids, blob ids and the message channel.
#include "util.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/net.hpp>

namespace quarn_dom {

// fetch_add returns the value before the increment, so ids start at 0. Relaxed order is enough
// because only uniqueness matters.
std::uint64_t next_request_id() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// Counts apart from next_request_id, so a blob id can equal a request id.
std::uint64_t next_blob_id() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

void DocumentMessageChannel::send(DocumentMessage message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(message));
}

// Moves out and clears under one lock, so each message lands in exactly one batch, in sending
// order.
std::vector<DocumentMessage> DocumentMessageChannel::drain() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DocumentMessage> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    return out;
}

// A snapshot: another thread may send or drain before the caller uses the count.
std::size_t DocumentMessageChannel::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

}  // namespace quarn_dom
