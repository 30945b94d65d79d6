// The cascade: takes the matched declaration blocks of an element or pseudo-element,
// ranked by origin and importance, and its parent's style; gives the computed style, and
// what the cascade read beyond its declarations (for the matched-properties cache).
#pragma once

#include "declarations.h"

#include <frelm/computed.h>
#include <frelm/device.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frelm::detail {

struct SubstitutionCache;

// Rank of a declaration in the cascade: origin and importance (higher wins).
enum Rank : std::uint8_t {
    UA_NORMAL, USER_NORMAL, PRES_HINT, AUTHOR_NORMAL, STYLE_ATTR_NORMAL, AUTHOR_IMPORTANT, STYLE_ATTR_IMPORTANT,
    USER_IMPORTANT, UA_IMPORTANT,
};

inline Rank normal_rank(Origin o) {
    return o == Origin::UserAgent ? UA_NORMAL : o == Origin::User ? USER_NORMAL : AUTHOR_NORMAL;
}
inline Rank important_rank(Origin o) {
    return o == Origin::UserAgent ? UA_IMPORTANT : o == Origin::User ? USER_IMPORTANT : AUTHOR_IMPORTANT;
}

// Whether a declaration of this rank comes from a sheet. Presentational hints and style
// attributes are parsed afresh for every resolve, so the pass's caches, which know a
// declaration by its address, keep only sheet declarations (they live as long as the
// cascade data).
inline bool from_sheet(int rank) {
    return rank != PRES_HINT && rank != STYLE_ATTR_NORMAL && rank != STYLE_ATTR_IMPORTANT;
}

// A matched declaration block with its place in the cascade.
struct Applicable {
    const DeclarationBlock::Impl* block;
    Rank normal;  // rank of its normal declarations
    Rank important;
    std::uint32_t specificity;
    std::uint32_t order;
};

struct Winner {
    const Declaration* decl = nullptr;
    const DeclarationBlock::Impl* block = nullptr;
    int rank = -1;
};

// The winning declaration of each custom property, in the order they first appeared (a
// flat list: an element declares few, and the list's storage is reused between cascades).
class CustomWinners {
public:
    using Entry = std::pair<std::string_view, Winner>;
    Winner& operator[](std::string_view name) {
        if (Entry* e = find(name)) return e->second;
        return list_.emplace_back(name, Winner{}).second;
    }
    Entry* find(std::string_view name) {
        for (auto& e : list_)
            if (e.first == name) return &e;
        return nullptr;
    }
    bool empty() const { return list_.empty(); }
    void clear() { list_.clear(); }
    auto begin() { return list_.begin(); }
    auto end() { return list_.end(); }

private:
    std::vector<Entry> list_;
};

// One cascade: the winning declaration of each longhand and custom property, and the
// state of var() substitution (custom_properties.cpp).
struct Cascade {
    Cascade(const Device& d, const ComputedValues* p, std::vector<Winner> w, std::vector<Winner> ua)
        : device(d), parent(p), winners(std::move(w)), ua_winners(std::move(ua)) {}
    const Device& device;
    const ComputedValues* parent;
    std::vector<Winner> winners;
    std::vector<Winner> ua_winners;  // the user-agent origin's own winners, for "revert"
    // the longhands with a winner, in the order they first got one (every other entry of
    // `winners` and `ua_winners` is empty)
    std::vector<props::PropertyId> touched;
    CustomWinners custom_winners;  // names point into the declarations
    using Tokens = std::shared_ptr<const syntax::ComponentList>;
    std::map<std::string, Tokens> custom_values;  // resolved; null = guaranteed-invalid
    std::set<std::string> resolving;
    std::size_t substitutions = 0;
    // A shorthand with var() is substituted and expanded once per block, not per longhand.
    std::map<std::pair<const void*, int>, std::optional<std::vector<syntax::ComponentList>>> expanded_shorthands;
    SubstitutionCache* substitution_cache = nullptr;
    bool reads_parent_reset = false;            // some non-inherited property took the parent's value
    std::vector<const Declaration*> var_decls;  // the applied declarations that hold var()
    // the serializations of the substituted values this cascade took from the pass's cache
    std::vector<std::pair<const syntax::ComponentList*, const std::string*>> known_texts;

    void add(const Applicable& a) {
        for (const auto& d : a.block->decls) {
            int rank = d.important ? a.important : a.normal;
            Winner& w = d.id == props::INVALID ? custom_winners[std::string_view(d.custom_name)] : winners[d.id];
            if (d.id != props::INVALID && !w.decl) touched.push_back(d.id);
            if (rank >= w.rank) w = {&d, a.block, rank};
            if (d.id != props::INVALID && (rank == UA_NORMAL || rank == UA_IMPORTANT) && rank >= ua_winners[d.id].rank)
                ua_winners[d.id] = {&d, a.block, rank};
        }
    }

    // custom properties and var() (custom_properties.cpp)
    // The value of a custom property after substitution (null: guaranteed-invalid).
    Tokens custom(const std::string& name);
    Tokens inherited_custom(const std::string& name);
    // The serialization of a substituted value this cascade took from the cache, or null.
    const std::string* text_of(const syntax::ComponentList* value) const;
    bool cached_custom(const Declaration& d, int rank, Tokens& out);
    bool substitute_into(const syntax::ComponentList& in, syntax::ComponentList& out, int depth);
    std::optional<syntax::ComponentList> substitute(const syntax::ComponentList& in, int depth);
};

// What a primary style's cascade read beyond its declarations and the parent's inherited
// values, for the matched-properties cache to decide when it may be reused.
struct CascadeFacts {
    bool reads_parent_reset = false;  // a non-inherited property took the parent's value
    bool own_customs = false;         // the element declares custom properties
    // the custom properties its declarations read (lists kept by the pass's substitution cache)
    std::vector<const std::vector<std::string>*> var_names;
};

// The winner tables and lists of a pass's cascades, reused from one cascade to the next
// and empty between them: give_back() empties the entries a cascade filled (and a cascade
// that never came back, through an exception, is emptied by the next take()).
struct CascadeBuffers {
    std::vector<Winner> winners, ua_winners;
    std::vector<props::PropertyId> touched;
    CustomWinners custom_winners;
    std::vector<const Declaration*> var_decls;

    Cascade take(const Device& device, const ComputedValues* parent, SubstitutionCache* cache);
    void give_back(Cascade& c);
};

inline void copy_property(props::PropertyId id, ComputedValues& dst, const ComputedValues& src) {
    props::longhands()[id].copy(dst, src);
}

// Orders matched blocks for the cascade: by rank, then specificity, then rule order.
void sort_applicable(std::vector<Applicable>& list);

// Builds one computed style from the cascade's winners.
ComputedStyle compute_style(Cascade& c, const ComputedValues* parent, PseudoElement pseudo, bool is_root);

// Sorts `list`, cascades it over the pass's buffers and caches and computes the style;
// with `facts`, records what the cascade read beyond its declarations.
ComputedStyle cascade_style(CascadeBuffers& buffers, SubstitutionCache& cache, const Device& device,
                            std::vector<Applicable>& list, const ComputedValues* parent, PseudoElement pseudo,
                            bool is_root, CascadeFacts* facts = nullptr);

}  // namespace frelm::detail
