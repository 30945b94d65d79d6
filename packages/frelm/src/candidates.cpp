// Gathering candidate rules: takes an element, its ancestors (kept as the pass walks down
// the tree, with a counting Bloom filter of their ids, classes and names) and a selector
// map; gives the rules of the buckets that what the element carries picks, less those whose
// ancestor keys the filter rejects, and the answers of the attribute and state tests that
// picked buckets.
#include "candidates.h"

#include <algorithm>

namespace frelm::detail {

void AncestorFilter::clear() {
    ancestors_.clear();
    depth_of_.clear();
    filter_.fill(0);
}

void AncestorFilter::add_keys(const std::vector<std::uint64_t>& keys, int delta) {
    for (auto k : keys) {
        auto& a = filter_[filter_slot1(k)];
        auto& b = filter_[filter_slot2(k)];
        // counters saturate and then stay: the filter may only err towards "maybe"
        if (a != 255) a = std::uint8_t(a + delta);
        if (b != 255) b = std::uint8_t(b + delta);
    }
}

void AncestorFilter::enter(const Element& e) {
    chain_.clear();
    std::size_t keep = 0;
    for (const Element* p = e.parent_element(); p; p = p->parent_element()) {
        auto it = depth_of_.find(p);
        if (it != depth_of_.end()) {
            keep = it->second + 1;
            break;
        }
        chain_.push_back(p);
    }
    while (ancestors_.size() > keep) {
        add_keys(ancestors_.back().keys, -1);
        depth_of_.erase(ancestors_.back().element);
        ancestors_.pop_back();
    }
    for (auto c = chain_.rbegin(); c != chain_.rend(); ++c) {
        const Element* el = *c;
        Ancestor a{el, {}, {}, el->local_name().to_ascii_lowercase().word()};
        el->each_class([&](const Atom& cls) {
            a.classes.push_back(cls.word());
            a.keys.push_back(key_of_class(cls.word()));
        });
        if (auto id = el->id()) a.keys.push_back(key_of_id(id->word()));
        a.keys.push_back(key_of_tag(a.lower_name));
        add_keys(a.keys, +1);
        depth_of_[el] = ancestors_.size();
        ancestors_.push_back(std::move(a));
    }
    subject_classes_.clear();
    e.each_class([&](const Atom& c) { subject_classes_.push_back(c.word()); });
    // class="a a" names one class: its bucket is gathered once
    std::sort(subject_classes_.begin(), subject_classes_.end());
    subject_classes_.erase(std::unique(subject_classes_.begin(), subject_classes_.end()), subject_classes_.end());
    known_.clear();
    known_.push_back(
        {&e, subject_classes_.data(), subject_classes_.size(), e.local_name().to_ascii_lowercase().word()});
    std::size_t n = 0;
    for (auto it = ancestors_.rbegin(); it != ancestors_.rend() && n < 16; ++it, ++n)
        known_.push_back({it->element, it->classes.data(), it->classes.size(), it->lower_name});
}

Subject subject_of(const Element& element, const AncestorFilter& filter) {
    return Subject{element,
                   element.local_name().word(),
                   filter.known().front().lower_name,  // worked out by enter()
                   element.id(),
                   element.is_root_element(),
                   filter.subject_classes()};
}

void gather_candidates(const SelectorMap& map, const Subject& subject, const AncestorFilter& filter,
                       std::vector<const MapEntry*>& out, BitList* presence) {
    static const AttrOperation exists;
    out.clear();
    auto add = [&](const std::vector<MapEntry>& rules) {
        for (const MapEntry& e : rules)
            if (!filter.rejects(e)) out.push_back(&e);
    };
    auto add_bucket = [&](const std::unordered_map<std::uint64_t, std::vector<MapEntry>>& m, std::uint64_t key) {
        auto it = m.find(key);
        if (it != m.end()) add(it->second);
    };
    if (!map.by_id.empty() && subject.id) add_bucket(map.by_id, subject.id->word());
    if (!map.by_class.empty())
        for (auto w : subject.classes) add_bucket(map.by_class, w);
    if (!map.by_tag.empty()) {
        add_bucket(map.by_tag, subject.name);
        if (subject.lower_name != subject.name) add_bucket(map.by_tag, subject.lower_name);
    }
    for (const auto& probe : map.probes) {
        const bool has = probe.kind == SimpleSelector::Kind::Attribute
                             ? subject.element.match_attribute(probe.name, exists)
                             : subject.element.match_state(probe.state);
        if (presence) presence->push_back(has);
        if (has) add(probe.rules);
    }
    if (subject.is_root) add(map.root);
    add(map.universal);
}

}  // namespace frelm::detail
