// The hash map of the style pass's caches, for keys that are addresses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace frelm::detail {

// A hash map for small keys of addresses (open addressing, linear probing, power-of-two
// size): a lookup is one hashed slot and a short scan in one array, where the cascade
// asks such maps several times for each element. `K{}` is the empty key and is never
// stored; entries are never removed, only all at once.
template <typename K, typename V, typename Hash>
class FlatMap {
public:
    // The value of `key`, made (value-initialised) when missing; `inserted` says which.
    // The reference holds until the next call that may insert.
    V& get(const K& key, bool& inserted) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = spread(Hash()(key)) & mask;; i = (i + 1) & mask) {
            auto& slot = slots_[i];
            if (slot.first == key) {
                inserted = false;
                return slot.second;
            }
            if (slot.first == K{}) {
                slot.first = key;
                ++used_;
                inserted = true;
                return slot.second;
            }
        }
    }
    V& operator[](const K& key) {
        bool inserted = false;
        return get(key, inserted);
    }
    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    std::vector<std::pair<K, V>> slots_;
    std::size_t used_ = 0;
    static std::size_t spread(std::size_t h) {
        std::uint64_t x = std::uint64_t(h) * 0x9E3779B97F4A7C15ull;
        return std::size_t(x ^ (x >> 29));
    }
    void grow() {
        auto old = std::move(slots_);
        slots_.clear();
        slots_.resize(std::max<std::size_t>(64, old.size() * 2));
        used_ = 0;
        const std::size_t mask = slots_.size() - 1;
        for (auto& [k, v] : old) {
            if (k == K{}) continue;
            for (std::size_t i = spread(Hash()(k)) & mask;; i = (i + 1) & mask)
                if (slots_[i].first == K{}) {
                    slots_[i] = {k, std::move(v)};
                    ++used_;
                    break;
                }
        }
    }
};

}  // namespace frelm::detail
