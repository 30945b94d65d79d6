// Sharing and the matched-properties cache: take an element's inputs (names, parent style,
// matched blocks) and what the pass styled before it; give a style made for an earlier
// element when it holds for this one too, and keep what the element got for later ones.
// Each condition under which a result is handed on is written here, above its check.
#include "sharing.h"

#include <algorithm>

namespace frelm::detail {

namespace {

// Whether a child cascades the same under `a` as under `b`, custom properties aside: what
// it reads from its parent is the inherited properties, the root font size, whether the
// parent lays out its children as flex or grid items (blockification) and a legacy
// justify-items (and the custom properties, compared apart).
bool same_parent_values(const ComputedValues* a, const ComputedValues* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    auto flex_or_grid = [](const ComputedValues& p) {
        return (p.display.inside == DisplayInside::Flex || p.display.inside == DisplayInside::Grid) &&
               !p.display.is_contents();
    };
    return a->root_font_size == b->root_font_size && flex_or_grid(*a) == flex_or_grid(*b) &&
           a->justify_items == b->justify_items && props::same_inherited(*a, *b);
}

bool same_custom_properties(const ComputedValues* a, const ComputedValues* b) {
    const CustomProperties* x = a ? a->custom_properties.get() : nullptr;
    const CustomProperties* y = b ? b->custom_properties.get() : nullptr;
    if (x == y) return true;
    if (!x || !y) return (!x || x->empty()) && (!y || y->empty());
    return *x == *y;
}

// Whether two custom property sets give the same value (or none) to each name.
bool same_values_of(const CustomProperties* a, const CustomProperties* b,
                    const std::vector<const std::vector<std::string>*>& lists) {
    if (a == b) return true;
    for (const auto* names : lists)
        for (const auto& name : *names) {
            const CustomPropertyValue* x = a ? a->find(name) : nullptr;
            const CustomPropertyValue* y = b ? b->find(name) : nullptr;
            if (!x != !y || (x && x->text != y->text)) return false;
        }
    return true;
}

}  // namespace

// Either shortcut takes or gives a result only for an element without presentational
// hints or a style attribute: their blocks are parsed afresh for every resolve, so no other
// element has the same.
bool reusable_inputs(const HintSink& hints, const DeclarationBlock* style_attr) {
    return hints.empty() && !style_attr;
}

// A result is kept for later elements only under a parent style handle that owns its
// object: the kept entry holds the parent style alive, and later parents are compared with
// it by address (the one-off resolve_style passes a handle that owns nothing).
bool keeps_parent(const ComputedStyle& parent_style) { return !parent_style || parent_style.use_count() > 0; }

std::uint32_t ElementNumbers::find(const Element* e) const {
    if (slots_.empty() || !e) return 0;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(e) & mask;; i = (i + 1) & mask) {
        if (slots_[i].first == e) return slots_[i].second;
        if (!slots_[i].first) return 0;
    }
}

void ElementNumbers::set(const Element* e, std::uint32_t n) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(e) & mask;; i = (i + 1) & mask) {
        if (slots_[i].first == e) {
            slots_[i].second = n;
            return;
        }
        if (!slots_[i].first) {
            slots_[i] = {e, n};
            ++used_;
            return;
        }
    }
}

void ElementNumbers::grow() {
    auto old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(256, old.size() * 2), {nullptr, 0});
    used_ = 0;
    for (const auto& [e, n] : old)
        if (e) set(e, n);
}

SharingKey StyleSharing::key(const Subject& subject, const ComputedStyle& parent_style) const {
    SharingKey k;
    k.element = &subject.element;
    k.parent = subject.element.parent_element();
    k.parent_kin = kin_.find(k.parent);
    k.name = subject.name;
    k.ns = subject.element.namespace_url().word();
    k.id = subject.id ? subject.id->word() : 0;
    k.is_root = subject.is_root;
    k.classes = &subject.classes;
    k.parent_style = &parent_style;
    return k;
}

// Style sharing: the element takes the styles, its pseudo-elements' included, of one of
// the last 16 elements styled when
// - it has the same parent style object, name, namespace, id, classes and rootness;
// - its parent is the candidate's parent or kin to it (the two took one another's style in
//   this pass, so their ancestors up to a common one have the same names, ids and classes:
//   rules that read nothing else match both alike, and the ancestor filter rejects the same
//   rules for both);
// - the rules that read more than names (attributes, state, position, sibling combinators,
//   :is(), :not(), :has()), of the element and of its styled pseudo-elements, gave the same
//   results, and the attribute and state tests that picked rules the same answers
//   (RuleMatcher::revalidation).
const ElementStyles* StyleSharing::find(const SharingKey& key, RuleMatcher& matcher, BitList& results) {
    bool revalidated = false;
    for (const auto& c : candidates_) {
        if (!c.element || c.parent_style.get() != key.parent_style->get() || c.name != key.name || c.ns != key.ns ||
            c.id != key.id || c.is_root != key.is_root || c.classes != *key.classes)
            continue;
        if (c.parent != key.parent && (!key.parent_kin || c.parent_kin != key.parent_kin)) continue;
        if (!revalidated) {
            matcher.revalidation(results);
            revalidated = true;
        }
        if (c.results != results) continue;
        kin_.set(key.element, c.kin);
        return &c.styles;
    }
    return nullptr;
}

void StyleSharing::remember(const SharingKey& key, const BitList& results, const ElementStyles& styles) {
    auto& c = candidates_[next_++ % candidates_.size()];
    c.element = key.element;
    c.parent = key.parent;
    c.parent_kin = key.parent_kin;
    c.kin = next_kin_++;
    c.name = key.name;
    c.ns = key.ns;
    c.id = key.id;
    c.is_root = key.is_root;
    c.classes = *key.classes;
    c.results = results;
    c.parent_style = *key.parent_style;
    c.styles = styles;
    kin_.set(key.element, c.kin);
}

void StyleSharing::clear() {
    for (auto& c : candidates_) c = Candidate{};
    next_ = 0;
    kin_.clear();
    next_kin_ = 1;
}

// The matched-properties cache: a primary style is taken for the same matched blocks
// (address and rank, in cascade order) and rootness when
// - the entry's parent style is the same object; or
// - the entry's cascade took no non-inherited property from its parent (`inherit`), the
//   two parents pass on the same values (same_parent_values), and
//   - they have the same custom properties: the same style object; or
//   - they have other custom properties (the entry is `near`): a copy of the style with the
//     element's own set, when the custom properties the declarations read have the same
//     values there (with_custom_properties).
// A key keeps its last 4 entries.
MatchedPropertiesCache::Found MatchedPropertiesCache::find(bool is_root, const std::vector<Applicable>& blocks,
                                                           const ComputedValues* parent) {
    probe_.is_root = is_root;
    probe_.blocks.clear();
    for (const auto& a : blocks) {
        probe_.blocks.push_back(reinterpret_cast<std::uintptr_t>(a.block));
        probe_.blocks.push_back(std::uintptr_t(a.normal) << 8 | a.important);
    }
    found_ = map_.find(probe_);
    Found out;
    if (found_ == map_.end()) return out;
    for (const auto& entry : found_->second) {
        if (entry.parent.get() == parent) {
            out.style = entry.style;
            return out;
        }
        if (entry.facts.reads_parent_reset || !same_parent_values(entry.parent.get(), parent)) continue;
        if (same_custom_properties(entry.parent.get(), parent)) {
            out.style = entry.style;
            return out;
        }
        if (!out.near) out.near = &entry;
    }
    return out;
}

ComputedStyle MatchedPropertiesCache::with_custom_properties(const Entry& near,
                                                             std::shared_ptr<const CustomProperties> customs) {
    if (!same_values_of(customs.get(), near.style->custom_properties.get(), near.facts.var_names)) return nullptr;
    auto copy = std::make_shared<ComputedValues>(*near.style);
    copy->custom_properties = std::move(customs);
    return copy;
}

void MatchedPropertiesCache::remember(const ComputedStyle& parent_style, CascadeFacts facts,
                                      const ComputedStyle& style) {
    if (!keeps_parent(parent_style)) return;
    if (found_ == map_.end()) found_ = map_.try_emplace(probe_).first;
    auto& entries = found_->second;
    Entry entry{parent_style ? parent_style : nullptr, std::move(facts), style};
    if (entries.size() == ENTRIES_PER_KEY) entries.erase(entries.begin());
    entries.push_back(std::move(entry));
}

}  // namespace frelm::detail
