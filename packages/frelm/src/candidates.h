// Gathering candidate rules: takes an element, its ancestors (kept as the pass walks down
// the tree, with a counting Bloom filter of their ids, classes and names) and a selector
// map; gives the rules of the buckets that what the element carries picks, less those whose
// ancestor keys the filter rejects, and the answers of the attribute and state tests that
// picked buckets.
#pragma once

#include "cascade_data.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace frelm::detail {

// A list of bits, appended one at a time and compared whole (a test answer or match result
// per rule): whole words, where std::vector<bool> pays for an iterator at every push.
class BitList {
public:
    void clear() {
        words_.clear();
        size_ = 0;
    }
    void push_back(bool bit) {
        if ((size_ & 63) == 0) words_.push_back(0);
        words_.back() |= std::uint64_t(bit) << (size_ & 63);
        ++size_;
    }
    bool operator==(const BitList& o) const { return size_ == o.size_ && words_ == o.words_; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t size_ = 0;
};

// The ancestors of the element in hand, root first, with their filter keys and classes,
// and the classes of the element itself.
class AncestorFilter {
public:
    void clear();
    // Brings the ancestor stack in line with the element's ancestors: up from the parent
    // to the first ancestor already on the stack (the tree does not change during a pass,
    // so the stack below it is still that ancestor's chain), then down again.
    void enter(const Element& e);
    // Whether some ancestor key of the rule is carried by no ancestor.
    bool rejects(const MapEntry& r) const {
        for (std::size_t i = 0; i < r.keys; ++i)
            if (!filter_[r.slots[i] & 0xFFFF] || !filter_[r.slots[i] >> 16]) return true;
        return false;
    }
    // The classes of the element entered (atom words, sorted, distinct).
    const std::vector<std::uint64_t>& subject_classes() const { return subject_classes_; }
    // The element entered and its nearest ancestors, with their classes, for matching.
    const std::vector<KnownClasses>& known() const { return known_; }

private:
    struct Ancestor {
        const Element* element;
        std::vector<std::uint64_t> classes;  // atom words
        std::vector<std::uint64_t> keys;
        std::uint64_t lower_name = 0;
    };
    std::vector<Ancestor> ancestors_;
    std::array<std::uint8_t, 8192> filter_{};  // counting Bloom filter over the ancestors' keys
    std::unordered_map<const Element*, std::size_t> depth_of_;
    std::vector<std::uint64_t> subject_classes_;
    std::vector<KnownClasses> known_;
    std::vector<const Element*> chain_;

    void add_keys(const std::vector<std::uint64_t>& keys, int delta);
};

// What the buckets are looked up by, read once per element.
struct Subject {
    const Element& element;
    std::uint64_t name;        // atom word of the local name
    std::uint64_t lower_name;  // and of its ASCII lower case
    std::optional<Atom> id;
    bool is_root;
    const std::vector<std::uint64_t>& classes;  // sorted, distinct
};

// The subject that `filter` entered last.
Subject subject_of(const Element& element, const AncestorFilter& filter);

// Candidate rules from the buckets: id, classes, tag, the probes the element passes, root,
// then the universal ones, less those whose ancestor keys the filter rejects. The probes'
// answers go into `presence` (when given), so that elements whose answers are equal were
// matched against the same candidates (those compared for sharing have ancestors alike in
// the keys, so the filter rejects the same rules for both). A rule comes once (one bucket
// per rule, or buckets of names of which an element has one; the subject's classes are
// distinct), in no order that matters: the cascade orders what matched.
void gather_candidates(const SelectorMap& map, const Subject& subject, const AncestorFilter& filter,
                       std::vector<const MapEntry*>& out, BitList* presence);

}  // namespace frelm::detail
