/*
 * Makes byte blobs that either own a vector through a shared pointer or only point at bytes that
 * must outlive them, each stamped with a new id from an atomic counter starting at 1.
 */
#include <text/blob.h>

#include <atomic>

namespace text {

std::uint64_t next_blob_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

Blob Blob::from_vector(std::vector<std::uint8_t> bytes) {
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    Blob blob;
    blob.data_ = owned->data();
    blob.size_ = owned->size();
    blob.owner_ = std::move(owned);
    blob.id_ = next_blob_id();
    return blob;
}

Blob Blob::from_static(const std::uint8_t* data, std::size_t size) {
    Blob blob;
    blob.data_ = data;
    blob.size_ = size;
    blob.id_ = next_blob_id();
    return blob;
}

}  // namespace text
