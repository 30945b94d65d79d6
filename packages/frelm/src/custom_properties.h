// Custom properties and var(): takes the winning custom property declarations of a
// cascade and the parent's set; gives the element's set of custom property values, and the
// value of each declaration that holds var() after substitution, with the pass's caches of
// both.
#pragma once

#include "cascade.h"
#include "flat_map.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace frelm::detail {

using syntax::ComponentList;

// The custom property names a value reads through var(), fallbacks included.
void collect_var_names(const ComponentList& value, std::vector<std::string>& out);

// The pass's caches of substitutions and computed values. Each keeps sheet declarations
// only (from_sheet: hints and style attributes are parsed afresh for every resolve), and
// hands a result to a later cascade on these conditions:
// - `entries` (found through `by_set` first): a longhand's value after var() substitution,
//   for the same declaration and longhand when every custom property the declaration reads
//   has the same value (or none) as when it was made; values compared whole, the digest in
//   the key only picks the entry. By the address of a custom property set: a set object
//   gives the same values every time.
// - an entry's `computed`, and `computed` for declarations without var(): the computed
//   value of a longhand whose value reads no context (props::context_free).
// - `custom_sets`: an element's set of custom properties, for the same winning custom
//   property declarations over an inherited set of the same values (its digest).
// - `custom_entries`: a custom property's value after substitution, for the same
//   declaration when each custom property it reads is inherited or a plain value (no var())
//   of the element, with the same values; never one cut short by a cascade's substitution
//   budget.
struct SubstitutionCache {
    struct Key {
        const Declaration* decl;
        props::PropertyId id;
        std::uint64_t inputs;  // digest of the values the declaration reads
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.decl) * 31 + std::size_t(k.inputs) * 7 + k.id;
        }
    };
    struct Entry {
        std::vector<std::optional<std::string>> inputs;  // the values read, by name (none: no value)
        std::optional<ComponentList> value;  // none: the declaration is invalid at computed-value time
        int global = 0;                      // of the substituted value
        bool valid = false;                  // the longhand accepts the value
        bool context_checked = false;        // whether `computed` was considered
        std::unique_ptr<ComputedValues> computed;  // the value computed once when it reads no context
    };
    std::unordered_map<Key, Entry, KeyHash> entries;
    // the entries found for a custom property set by its address, before looking up the
    // values it gives: one small table of them per set (the sets named here are kept alive
    // in `pinned`), which a cascade finds once for all its declarations
    struct DeclKey {
        const Declaration* decl = nullptr;
        props::PropertyId id = 0;
        bool operator==(const DeclKey&) const = default;
    };
    struct DeclKeyHash {
        std::size_t operator()(const DeclKey& k) const { return std::hash<const void*>()(k.decl) * 31 + k.id; }
    };
    using SetEntries = FlatMap<DeclKey, Entry*, DeclKeyHash>;
    struct SetHash {
        std::size_t operator()(const CustomProperties* p) const { return std::hash<const void*>()(p); }
    };
    FlatMap<const CustomProperties*, std::unique_ptr<SetEntries>, SetHash> by_set;
    SetEntries without_set;  // for styles without custom properties
    std::vector<std::shared_ptr<const CustomProperties>> pinned;

    SetEntries& entries_for(const std::shared_ptr<const CustomProperties>& set) {
        if (!set) return without_set;
        bool inserted = false;
        std::unique_ptr<SetEntries>& slot = by_set.get(set.get(), inserted);
        if (inserted) {
            slot = std::make_unique<SetEntries>();
            pinned.push_back(set);
        }
        return *slot;
    }
    // the custom property names each declaration reads
    std::unordered_map<const Declaration*, std::vector<std::string>> names;
    std::vector<const CustomPropertyValue*> probe;

    const std::vector<std::string>& names_of(const Declaration& d) {
        auto [it, inserted] = names.try_emplace(&d);
        if (inserted) collect_var_names(d.value, it->second);
        return it->second;
    }
    // The entry for `d` as longhand `id` over the custom properties `customs`, or null when
    // another set of values holds its place.
    // `set_entries` is entries_for(the set whose address is `customs`).
    Entry* find(const Declaration& d, props::PropertyId id, SetEntries& set_entries, const CustomProperties* customs,
                bool& known) {
        bool fresh = false;
        Entry*& fast = set_entries.get(DeclKey{&d, id}, fresh);
        if (!fresh && fast) {
            known = true;
            return fast;
        }
        // a new entry is complete before this cache is asked again
        return fast = find_by_values(d, id, customs, known);
    }
    // The entry for `d` as longhand `id` by the values of the custom properties it reads in
    // `customs` (made when missing; `known` false), or null when other values hold its place.
    Entry* find_by_values(const Declaration& d, props::PropertyId id, const CustomProperties* customs, bool& known);
    // computed values of context-free sheet declarations, each in a style of its own
    // (read back through the longhand's copier)
    struct AddressHash {
        std::size_t operator()(const Declaration* d) const { return std::hash<const void*>()(d); }
    };
    FlatMap<const Declaration*, std::unique_ptr<ComputedValues>, AddressHash> computed;
    // custom property sets by the values of the set they inherit (its digest) and the
    // declarations that won over it: equal inputs give sets of equal values
    struct SetKey {
        std::array<std::uint64_t, 3> inherited;
        std::vector<const Declaration*> decls;
        bool operator==(const SetKey&) const = default;
    };
    struct SetKeyHash {
        std::size_t operator()(const SetKey& k) const {
            std::size_t h = std::size_t(k.inherited[0] ^ (k.inherited[1] << 1) ^ k.inherited[2]);
            for (const Declaration* d : k.decls) h = (h ^ std::hash<const void*>()(d)) * 0x100000001b3ull;
            return h;
        }
    };
    std::unordered_map<SetKey, std::shared_ptr<const CustomProperties>, SetKeyHash> custom_sets;
    SetKey set_probe;
    // var()-bearing custom property declarations after substitution, by declaration and the
    // values of the custom properties they read (a digest of them in the key; the values
    // themselves in the entry)
    struct CustomKey {
        const Declaration* decl;
        std::uint64_t inputs;
        bool operator==(const CustomKey&) const = default;
    };
    struct CustomKeyHash {
        std::size_t operator()(const CustomKey& k) const {
            return std::hash<const void*>()(k.decl) * 31 + std::size_t(k.inputs);
        }
    };
    struct CustomEntry {
        std::vector<std::optional<std::string>> inputs;  // the values read, by name (none: no value)
        std::shared_ptr<const ComponentList> value;      // null: guaranteed-invalid
        std::string text;                                // the value serialized
    };
    std::unordered_map<CustomKey, CustomEntry, CustomKeyHash> custom_entries;
    std::vector<const std::string*> text_probe;

    void clear() {
        entries.clear();
        by_set.clear();
        without_set.clear();
        pinned.clear();
        names.clear();
        computed.clear();
        custom_sets.clear();
        custom_entries.clear();
    }
};

// The custom properties of an element: its own values layered over the parent's set,
// which is shared rather than copied (the parent's set itself when it has none).
std::shared_ptr<const CustomProperties> custom_set(Cascade& c, const ComputedValues* parent);

// The element's custom properties alone, from its sorted matched blocks.
std::shared_ptr<const CustomProperties> own_custom_set(CascadeBuffers& buffers, SubstitutionCache& cache,
                                                       const Device& device, const std::vector<Applicable>& list,
                                                       const ComputedValues* parent);

// Substitutes var() in the winning declaration `w` of longhand `id` (a shorthand's value
// is substituted and expanded once per block) into `entry`: its value (none when the
// substitution fails), global keyword and validity.
void substitute_longhand(Cascade& c, const Winner& w, props::PropertyId id, SubstitutionCache::Entry& entry);

}  // namespace frelm::detail
