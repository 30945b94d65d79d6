// Shared, immutable font bytes with a process-unique id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace text {

/// Takes the next blob id from the process-wide counter (starts at 1, atomic).
std::uint64_t next_blob_id();

/// A shared byte buffer holding a font file. Copies share the bytes and the id.
class Blob {
public:
    Blob() = default;
    /// Takes ownership of the bytes; a fresh id is drawn.
    static Blob from_vector(std::vector<std::uint8_t> bytes);
    /// Wraps bytes that outlive the program (embedded data) without copying them.
    static Blob from_static(const std::uint8_t* data, std::size_t size);

    std::span<const std::uint8_t> data() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    std::uint64_t id() const { return id_; }
    bool empty() const { return size_ == 0; }
    /// The owned bytes (a blob made by `from_vector`), shared without copying; null for
    /// static data.
    std::shared_ptr<const std::vector<std::uint8_t>> shared_bytes() const {
        return std::static_pointer_cast<const std::vector<std::uint8_t>>(owner_);
    }

    friend bool operator==(const Blob& a, const Blob& b) { return a.id_ == b.id_; }

private:
    std::shared_ptr<const void> owner_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t id_ = 0;
};

}  // namespace text
