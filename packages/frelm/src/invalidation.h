// What a change of one state bit, class, id or attribute can affect, collected from the
// selectors of the cascade data, and the restyle hints a snapshot gives from it.
#pragma once

#include "selector.h"

#include <frelm/snapshot.h>

#include <array>
#include <unordered_map>

namespace frelm {

struct InvalidationMap {
    // effects of a change
    static constexpr std::uint8_t SELF = 1, SUBTREE = 2, LATER_SIBLINGS = 4, HAS_ANCHORS = 8, EVERYTHING = 16;

    // per state bit: the effect, and a class, id or tag (a filter key, 0 for none) that the
    // changed element must carry for that effect to apply
    struct StateDependency {
        std::uint8_t effect;
        std::uint64_t key;
        bool operator==(const StateDependency&) const = default;
    };
    std::array<std::vector<StateDependency>, 64> state{};
    std::unordered_map<std::uint64_t, std::uint8_t> classes, ids, attributes;  // by atom word

    void clear() { *this = InvalidationMap{}; }
    void add_selector(const ComplexSelector& sel);
    /// Raises restyle hints for the element whose snapshot is given.
    void invalidate(const Element& element, const ElementSnapshot& snapshot) const;

private:
    void add_compound(const Compound& c, std::uint8_t effect);
    void add_state(std::uint64_t bit, std::uint8_t effect, const Compound& c);
};

}  // namespace frelm
