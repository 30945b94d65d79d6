/*
 * Works out which elements need restyling after an element's classes, id, attributes or state
 * changed. add_selector files the tests of a selector under what they look at, with effect bits
 * that say where the selector's subject can stand relative to the changed element. invalidate
 * compares a snapshot of the old values with the element as it is now, gathers the effects of
 * whatever differs and turns them into hints on the element, its relatives or the root. Selectors
 * have to be added before invalidate runs, since a value with no entry raises nothing.
 */
#include "invalidation.h"

#include <frelm/style_data.h>

#include <algorithm>
#include <bit>

namespace frelm {

namespace {

// The effect of a change in a compound, by the combinator to its right.
std::uint8_t effect_of(const ComplexSelector& sel, std::size_t compound) {
    // The last compound is the subject, so a change there touches only the element itself. In `.a
    // + .b > .c` a change of `.c` gives SELF, of `.b` SUBTREE and of `.a` LATER_SIBLINGS; siblings
    // are later raised with their descendants, which is how `.c` is reached.
    if (compound + 1 >= sel.compounds.size()) return InvalidationMap::SELF;
    Combinator c = sel.combinators[compound];
    if (c == Combinator::NextSibling || c == Combinator::SubsequentSibling) return InvalidationMap::LATER_SIBLINGS;
    return InvalidationMap::SUBTREE;
}

// Adds to the hint already stored, so several changes before one traversal pile up instead of
// replacing each other.
void raise(const Element& e, std::uint16_t hint) {
    ElementData* data = e.style_data();
    if (!data) return;  // never styled: the traversal styles it anyway
    data->hint |= hint;
    e.set_dirty_descendants();
}

// The classes the element had before the change, as atom words, unsorted and with repeats kept.
// Empty when the snapshot holds no attributes or no class among them.
std::vector<std::uint64_t> class_words_of_snapshot(const ElementSnapshot& s) {
    std::vector<std::uint64_t> out;
    if (!s.attributes) return out;
    static const Atom CLASS("class");
    for (const auto& a : *s.attributes) {
        if (!(a.local_name == CLASS)) continue;
        if (a.value.kind == SnapshotAttrValue::Kind::TokenList && !a.value.tokens.empty()) {
            for (const auto& t : a.value.tokens) out.push_back(t.word());
        } else {
            // A value held as plain text is split on whitespace: ` a  b` gives `a` and `b`, and a
            // run of spaces gives no empty name.
            const std::string& v = a.value.text;
            std::size_t i = 0;
            auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
            while (i < v.size()) {
                while (i < v.size() && ws(v[i])) ++i;
                std::size_t j = i;
                while (j < v.size() && !ws(v[j])) ++j;
                if (j > i) out.push_back(Atom(std::string_view(v).substr(i, j - i)).word());
                i = j;
            }
        }
    }
    return out;
}

}  // namespace

// Effects are ORed into the entry, so a class used by several selectors keeps the reach of all of
// them. Tags get no entry, because an element's tag does not change.
void InvalidationMap::add_compound(const Compound& c, std::uint8_t effect) {
    for (const auto& s : c.simples) {
        switch (s.kind) {
        case SimpleSelector::Kind::Class: classes[s.name.word()] |= effect; break;
        case SimpleSelector::Kind::Id: ids[s.name.word()] |= effect; break;
        // Lower-cased here and again at the lookup in invalidate; the two must agree or the entry
        // is not found.
        case SimpleSelector::Kind::Attribute: attributes[s.name.to_ascii_lowercase().word()] |= effect; break;
        case SimpleSelector::Kind::State:
            if (auto bit = state_bit(s.state)) add_state(bit, effect, c);
            // These states also hang on an attribute, so a change of that attribute is given the
            // same effect as a change of the state bit.
            if (s.state == StatePseudoClass::Link || s.state == StatePseudoClass::AnyLink ||
                s.state == StatePseudoClass::Visited)
                attributes[Atom("href").word()] |= effect;
            if (s.state == StatePseudoClass::Enabled || s.state == StatePseudoClass::Disabled)
                attributes[Atom("disabled").word()] |= effect;
            break;
        default: break;
        }
        if (!s.list) continue;
        for (const auto& inner : s.list->selectors) {
            std::uint8_t e = effect;
            // `.a:has(.b)` files `.b` with HAS_ANCHORS; in `.a:has(.b) .c` the effect passed in is
            // SUBTREE, so `.b` gets EVERYTHING.
            if (s.kind == SimpleSelector::Kind::Has) {
                // the element that matches is an ancestor or an earlier sibling of the one
                // that changed; when it is not the subject itself, anything may follow
                e = (effect == SELF) ? HAS_ANCHORS : EVERYTHING;
            } else if (inner.compounds.size() > 1) {
                e |= SUBTREE | LATER_SIBLINGS;  // :is(.a .b): conservative
            }
            for (const auto& ic : inner.compounds) add_compound(ic, e);
        }
    }
}

// Keys of the compound's id, first class or tag, as the ancestor filter makes them.
static std::uint64_t compound_key(const Compound& c) {
    // The low two bits tell the sort of name (1 id, 2 class, 3 tag), so the same word as an id and
    // as a class gives different keys. 0 is left to mean that nothing is required.
    for (const auto& s : c.simples)
        if (s.kind == SimpleSelector::Kind::Id) return s.name.word() * 4 + 1;
    for (const auto& s : c.simples)
        if (s.kind == SimpleSelector::Kind::Class) return s.name.word() * 4 + 2;
    for (const auto& s : c.simples)
        if (s.kind == SimpleSelector::Kind::Type) return s.name.to_ascii_lowercase().word() * 4 + 3;
    return 0;
}

void InvalidationMap::add_state(std::uint64_t bit, std::uint8_t effect, const Compound& c) {
    // `bit` must not be 0: countr_zero would then give 64, one past the last list. add_compound
    // tests for that before it calls.
    auto& list = state[std::size_t(std::countr_zero(bit))];
    StateDependency dep{effect, compound_key(c)};
    if (std::find(list.begin(), list.end(), dep) == list.end()) list.push_back(dep);
}

void InvalidationMap::add_selector(const ComplexSelector& sel) {
    for (std::size_t i = 0; i < sel.compounds.size(); ++i) add_compound(sel.compounds[i], effect_of(sel, i));
}

void InvalidationMap::invalidate(const Element& e, const ElementSnapshot& snap) const {
    std::uint8_t effects = 0;
    if (snap.state) {
        // XOR leaves the bits that differ, whether they were set or cleared.
        std::uint64_t changed = *snap.state ^ e.element_state();
        std::vector<std::uint64_t> keys;  // the element's own, made on first need
        // Tests the element as it is now. A key class or id lost in the same change has its own
        // entry with the same effect, found by the class and id steps below.
        auto has_key = [&](std::uint64_t key) {
            if (keys.empty()) {
                // 0 matches the dependencies that require nothing. It also makes the list
                // non-empty, so it is built only once.
                keys.push_back(0);
                if (auto id = e.id()) keys.push_back(id->word() * 4 + 1);
                e.each_class([&](const Atom& c) { keys.push_back(c.word() * 4 + 2); });
                keys.push_back(e.local_name().to_ascii_lowercase().word() * 4 + 3);
            }
            return std::find(keys.begin(), keys.end(), key) != keys.end();
        };
        while (changed) {
            int bit = std::countr_zero(changed);
            for (const auto& dep : state[std::size_t(bit)])
                if ((effects & dep.effect) != dep.effect && has_key(dep.key)) effects |= dep.effect;
            // Clears the lowest set bit: 0b1010 is handled as bit 1, then bit 3.
            changed &= changed - 1;
        }
    }
    auto lookup = [](const std::unordered_map<std::uint64_t, std::uint8_t>& m, std::uint64_t w) -> std::uint8_t {
        auto it = m.find(w);
        return it == m.end() ? 0 : it->second;
    };
    static const Atom CLASS("class"), ID("id");
    bool classes_changed = false, id_changed = false;
    for (const auto& name : snap.changed_attributes) {
        effects |= lookup(attributes, name.to_ascii_lowercase().word());
        if (name == CLASS) classes_changed = true;
        if (name == ID) id_changed = true;
    }
    if (snap.attributes) {
        for (const auto& a : *snap.attributes) {
            if (a.local_name == CLASS) classes_changed = true;
            if (a.local_name == ID) id_changed = true;
        }
    }
    if (classes_changed) {
        std::vector<std::uint64_t> before = class_words_of_snapshot(snap), now;
        e.each_class([&](const Atom& c) { now.push_back(c.word()); });
        // set_symmetric_difference needs sorted input. Going from `a b` to `b c` leaves a and c,
        // the class that went and the one that came; `b` raises nothing.
        std::sort(before.begin(), before.end());
        std::sort(now.begin(), now.end());
        std::vector<std::uint64_t> diff;
        std::set_symmetric_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(diff));
        for (auto w : diff) effects |= lookup(classes, w);
    }
    if (id_changed) {
        if (snap.attributes)
            for (const auto& a : *snap.attributes)
                if (a.local_name == ID)
                    effects |= lookup(ids, a.value.kind == SnapshotAttrValue::Kind::Atom ? a.value.atom.word()
                                                                                         : Atom(a.value.text).word());
        // The new id counts as well as the old one: rules for the old stop matching and rules for
        // the new start.
        if (auto id = e.id()) effects |= lookup(ids, id->word());
    }
    if (!effects) return;

    using H = RestyleHint;
    // The root's hint takes in the whole tree, so the finer hints below would add nothing.
    if (effects & EVERYTHING) {
        const Element* root = &e;
        while (root->parent_element()) root = root->parent_element();
        raise(*root, H::RESTYLE_SELF | H::RESTYLE_DESCENDANTS);
        return;
    }
    if (effects & SELF) raise(e, H::RESTYLE_SELF);
    if (effects & SUBTREE) raise(e, H::RESTYLE_SELF | H::RESTYLE_DESCENDANTS);
    if (effects & LATER_SIBLINGS)
        for (const Element* s = e.next_sibling_element(); s; s = s->next_sibling_element())
            raise(*s, H::RESTYLE_SELF | H::RESTYLE_DESCENDANTS);
    if (effects & HAS_ANCHORS) {
        // :has() answers on an ancestor or on an earlier sibling of the element or of an ancestor
        for (const Element* a = &e; a; a = a->parent_element()) {
            // The element itself is left out, since :has() asks about an element's relatives and
            // not about the element it stands on.
            if (a != &e) raise(*a, H::RESTYLE_SELF);
            for (const Element* s = a->prev_sibling_element(); s; s = s->prev_sibling_element())
                raise(*s, H::RESTYLE_SELF);
        }
    }
}

}  // namespace frelm
