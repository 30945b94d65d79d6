// Sharing and the matched-properties cache: take an element's inputs (names, parent style,
// matched blocks) and what the pass styled before it; give a style made for an earlier
// element when it holds for this one too, and keep what the element got for later ones.
//
// The conditions under which a result is handed on are written once, in sharing.cpp,
// beside the code that checks them.
#pragma once

#include "cascade.h"
#include "matching.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace frelm::detail {

// Whether an element's inputs let it take or give a result at all.
bool reusable_inputs(const HintSink& hints, const DeclarationBlock* style_attr);
// Whether a result made under this parent style handle may be kept for later elements.
bool keeps_parent(const ComputedStyle& parent_style);

// Elements of one pass by address, each with a small number (open addressing; no
// allocation per element).
class ElementNumbers {
public:
    std::uint32_t find(const Element* e) const;
    void set(const Element* e, std::uint32_t n);
    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    std::vector<std::pair<const Element*, std::uint32_t>> slots_;
    std::size_t used_ = 0;
    static std::size_t hash(const Element* e) {
        std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(e)) * 0x9E3779B97F4A7C15ull;
        return std::size_t(h ^ (h >> 32));
    }
    void grow();
};

// What an element is compared by for sharing.
struct SharingKey {
    const Element* element = nullptr;
    const Element* parent = nullptr;
    std::uint32_t parent_kin = 0;  // 0: the parent was not styled by this pass
    std::uint64_t name = 0, ns = 0, id = 0;
    bool is_root = false;
    const std::vector<std::uint64_t>* classes = nullptr;  // sorted, distinct
    const ComputedStyle* parent_style = nullptr;
};

// Style sharing: recently styled elements whose styles an element takes as they are,
// without matching or cascading. Kin: elements of this pass that took one another's style
// (each element's kin number is in `kin_`).
class StyleSharing {
public:
    // Whether the element takes part (looks for a candidate, and becomes one).
    static bool applies(bool reusable, const ComputedStyle& parent_style) {
        return reusable && keeps_parent(parent_style);
    }
    SharingKey key(const Subject& subject, const ComputedStyle& parent_style) const;
    // The styles of a candidate that the element may take, or null. `results` is the
    // pass's buffer for the element's revalidation results, worked out (through `matcher`)
    // once some candidate has the same names and parent.
    const ElementStyles* find(const SharingKey& key, RuleMatcher& matcher, BitList& results);
    // Makes the element a candidate, with its revalidation results.
    void remember(const SharingKey& key, const BitList& results, const ElementStyles& styles);
    void clear();

private:
    struct Candidate {
        const Element* element = nullptr;
        const Element* parent = nullptr;
        std::uint32_t parent_kin = 0;
        std::uint32_t kin = 0;
        std::uint64_t name = 0, ns = 0, id = 0;
        bool is_root = false;
        std::vector<std::uint64_t> classes;  // sorted, distinct
        BitList results;                     // of the rules to revalidate, in candidate order
        ComputedStyle parent_style;
        ElementStyles styles;
    };
    std::array<Candidate, 16> candidates_;
    std::size_t next_ = 0;
    ElementNumbers kin_;
    std::uint32_t next_kin_ = 1;
};

// Primary styles by their matched declarations, and the parent they were made under. The
// same blocks under a parent that passes on the same values give the same style, and since
// a hit hands out the same object, the children of two elements with equal inputs find
// each other here too.
class MatchedPropertiesCache {
public:
    struct Entry {
        ComputedStyle parent;  // kept alive: later parents are compared with it
        CascadeFacts facts;
        ComputedStyle style;
    };
    struct Found {
        ComputedStyle style;         // to take as it is (null: none)
        const Entry* near = nullptr;  // else an entry to take with the element's own custom properties
    };
    // Looks up the blocks (sorted) of an element under `parent`.
    Found find(bool is_root, const std::vector<Applicable>& blocks, const ComputedValues* parent);
    // The style of `near` with the custom property set `customs` (the element's), when the
    // custom properties its declarations read have the same values there; else null.
    static ComputedStyle with_custom_properties(const Entry& near, std::shared_ptr<const CustomProperties> customs);
    // Keeps `style` for the blocks of the last find(), made under `parent_style`.
    void remember(const ComputedStyle& parent_style, CascadeFacts facts, const ComputedStyle& style);
    void clear() {
        map_.clear();
        found_ = map_.end();
    }

private:
    struct Key {
        bool is_root;
        std::vector<std::uintptr_t> blocks;  // block pointer and ranks, in cascade order
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = k.is_root ? 0x9e3779b9u : 0;
            for (auto b : k.blocks) h = (h ^ std::hash<std::uintptr_t>()(b)) * 0x100000001b3ull;
            return h;
        }
    };
    static constexpr std::size_t ENTRIES_PER_KEY = 4;
    using Map = std::unordered_map<Key, std::vector<Entry>, KeyHash>;
    Map map_;
    Key probe_;
    Map::iterator found_ = map_.end();  // of the last find()
};

}  // namespace frelm::detail
