// Cascade data: takes the stylesheets in force for the device (at flush); gives the list
// of their style rules, one per selector, each with what a style pass reads of it, and the
// selector maps that put each rule in a bucket by what its subject must carry.
#pragma once

#include "declarations.h"
#include "invalidation.h"
#include "selector.h"

#include <frelm/stylist.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace frelm {

namespace detail {

// Ancestor filter keys: the id, classes and lower-case name of an element, one word each.
inline std::uint64_t key_of_class(std::uint64_t w) { return w * 0x9E3779B97F4A7C15ull + 1; }
inline std::uint64_t key_of_id(std::uint64_t w) { return w * 0x9E3779B97F4A7C15ull + 2; }
inline std::uint64_t key_of_tag(std::uint64_t w) { return w * 0x9E3779B97F4A7C15ull + 3; }

// The two counters of the ancestor filter (8192 of them) that a key sets.
inline std::size_t filter_slot1(std::uint64_t k) { return std::size_t(k >> 51); }
inline std::size_t filter_slot2(std::uint64_t k) { return std::size_t((k * 0xC2B2AE3D27D4EB4Full) >> 51); }

struct RuleEntry {
    const ComplexSelector* selector;
    const DeclarationBlock::Impl* block;
    std::uint32_t specificity;
    std::uint32_t order;
    Origin origin;
    bool sets_content = false;                     // the block declares `content`
    bool revalidate = false;                       // reads more than names, ids and classes
    std::array<std::uint64_t, 4> ancestor_keys{};  // keys some ancestor must carry (0: none)
};

// A rule in a bucket of the selector map, with what a style pass reads of it for every
// candidate: the filter counters its ancestor keys set (so that a rejected rule is never
// looked up) and whether it is one to revalidate.
struct MapEntry {
    std::uint32_t rule;  // index into the rule list
    std::uint8_t keys = 0;
    bool revalidate = false;
    bool sets_content = false;
    PseudoElement pseudo = PseudoElement::None;
    std::array<std::uint32_t, 4> slots{};  // filter_slot1 | filter_slot2 << 16 of each ancestor key

    MapEntry(const RuleEntry& r, std::uint32_t index)
        : rule(index), revalidate(r.revalidate), sets_content(r.sets_content), pseudo(r.selector->pseudo) {
        for (auto k : r.ancestor_keys) {
            if (!k) break;
            slots[keys++] = std::uint32_t(filter_slot1(k) | filter_slot2(k) << 16);
        }
    }
};

// Rules by what the subject must carry, looked up by what the element carries: its id,
// classes, name, the attributes and state pseudo-classes that the subjects of the remaining
// rules test, and whether it is the root; the rest for every element. A rule sits in one
// bucket, or, for an :is() of type names, in the bucket of each name (an element has one).
struct SelectorMap {
    std::unordered_map<std::uint64_t, std::vector<MapEntry>> by_id, by_class, by_tag;
    // A short list of tests, each asked of the element (an attribute's presence, by lower-case
    // name, or a state pseudo-class) with the rules whose subject makes it.
    struct Probe {
        SimpleSelector::Kind kind;  // Attribute or State
        Atom name;
        StatePseudoClass state = StatePseudoClass::Other;
        std::vector<MapEntry> rules;
        bool same_test(const SimpleSelector& s) const {
            return s.kind == kind && (kind == SimpleSelector::Kind::Attribute ? s.name == name : s.state == state);
        }
    };
    std::vector<Probe> probes;
    std::vector<MapEntry> root;
    std::vector<MapEntry> universal;

    void insert(const RuleEntry& rule, std::uint32_t index);
};

}  // namespace detail

struct Stylist::Impl {
    Device device;
    std::vector<std::shared_ptr<const Stylesheet>> sheets;
    bool dirty = true;
    std::vector<detail::RuleEntry> rules;
    detail::SelectorMap map;         // rules for elements
    detail::SelectorMap pseudo_map;  // rules for pseudo-elements
    std::uint64_t generation = 0;    // bumped at every rebuild (style caches check it)
    std::uint64_t state_dependencies = 0;
    InvalidationMap invalidation;
    // keep rule objects alive while the map points into them
    std::vector<std::shared_ptr<const void>> keep;

    void rebuild(const ReadGuard& guard);

private:
    void collect(const std::vector<CssRule>& list, Origin origin, const ReadGuard& guard, std::uint32_t& order,
                 int depth);
};

}  // namespace frelm
