// The stylist: cascade data (selector maps) built from the sheets, and the cascade.
#include "declarations.h"
#include "invalidation.h"
#include "selector.h"

#include <frelm/stylist.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

namespace frelm {

using syntax::ComponentList;
using syntax::ComponentValue;
using syntax::TokenType;


namespace {

// Ancestor filter keys: the id, classes and lower-case name of an element, one word each.
std::uint64_t key_of_class(std::uint64_t w) { return w * 0x9E3779B97F4A7C15ull + 1; }
std::uint64_t key_of_id(std::uint64_t w) { return w * 0x9E3779B97F4A7C15ull + 2; }
std::uint64_t key_of_tag(std::uint64_t w) { return w * 0x9E3779B97F4A7C15ull + 3; }

struct RuleEntry {
    const ComplexSelector* selector;
    const DeclarationBlock::Impl* block;
    std::uint32_t specificity;
    std::uint32_t order;
    Origin origin;
    bool sets_content = false;                 // the block declares `content`
    bool revalidate = false;                   // reads more than names, ids and classes (see below)
    std::array<std::uint64_t, 4> ancestor_keys{};  // keys some ancestor must carry (0: none)
};

// Keys of the compounds that must match ancestors of the subject: those left of a child
// or descendant combinator, up to the first sibling combinator.
std::array<std::uint64_t, 4> ancestor_keys(const ComplexSelector& sel) {
    std::array<std::uint64_t, 4> out{};
    std::size_t n = 0;
    for (std::size_t i = sel.compounds.size() - 1; i-- > 0;) {
        Combinator c = sel.combinators[i];
        if (c != Combinator::Child && c != Combinator::Descendant) break;
        for (const auto& simple : sel.compounds[i].simples) {
            if (n == out.size()) return out;
            if (simple.kind == SimpleSelector::Kind::Id) out[n++] = key_of_id(simple.name.word());
            else if (simple.kind == SimpleSelector::Kind::Class) out[n++] = key_of_class(simple.name.word());
            else if (simple.kind == SimpleSelector::Kind::Type)
                out[n++] = key_of_tag(simple.name.to_ascii_lowercase().word());
        }
    }
    return out;
}

// Whether a selector reads anything beyond the type, id and classes of the subject and
// of its ancestors (through child and descendant combinators). Two elements with the same
// name, id and classes whose parents are the same element, or styled alike by the same
// rules, match every other selector alike; these must be matched again before one of them
// takes the other's style (attributes, state, sibling position, :is() and the like).
bool reads_more_than_names(const ComplexSelector& sel) {
    for (Combinator c : sel.combinators)
        if (c != Combinator::Child && c != Combinator::Descendant) return true;
    for (const auto& compound : sel.compounds)
        for (const auto& simple : compound.simples)
            switch (simple.kind) {
            case SimpleSelector::Kind::Universal:
            case SimpleSelector::Kind::Type:
            case SimpleSelector::Kind::Id:
            case SimpleSelector::Kind::Class:
            case SimpleSelector::Kind::PseudoElement: break;
            default: return true;
            }
    return false;
}

// The pseudo-elements whose styles resolve_style gives (rules for the others never count).
bool styled_pseudo(PseudoElement pe) {
    return pe == PseudoElement::Before || pe == PseudoElement::After || pe == PseudoElement::Marker;
}

// Rank of a declaration in the cascade: origin and importance (higher wins).
enum Rank : std::uint8_t {
    UA_NORMAL, USER_NORMAL, PRES_HINT, AUTHOR_NORMAL, STYLE_ATTR_NORMAL, AUTHOR_IMPORTANT, STYLE_ATTR_IMPORTANT,
    USER_IMPORTANT, UA_IMPORTANT,
};

Rank normal_rank(Origin o) {
    return o == Origin::UserAgent ? UA_NORMAL : o == Origin::User ? USER_NORMAL : AUTHOR_NORMAL;
}
Rank important_rank(Origin o) {
    return o == Origin::UserAgent ? UA_IMPORTANT : o == Origin::User ? USER_IMPORTANT : AUTHOR_IMPORTANT;
}

props::PropertyId content_property() {
    static const props::PropertyId id = props::find_longhand("content");
    return id;
}

// The two counters of the ancestor filter (8192 of them) that a key sets.
std::size_t filter_slot1(std::uint64_t k) { return std::size_t(k >> 51); }
std::size_t filter_slot2(std::uint64_t k) { return std::size_t((k * 0xC2B2AE3D27D4EB4Full) >> 51); }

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

// The lower-case names of an :is() or :where() whose every argument is one compound with
// a type selector: an element that matches it has one of these names (none: not such a list).
std::vector<std::uint64_t> type_list(const SimpleSelector& s) {
    std::vector<std::uint64_t> out;
    if ((s.kind != SimpleSelector::Kind::Is && s.kind != SimpleSelector::Kind::Where) || !s.list) return out;
    for (const auto& arg : s.list->selectors) {
        const SimpleSelector* type = nullptr;
        if (arg.compounds.size() == 1 && !arg.leading)
            for (const auto& simple : arg.compounds[0].simples)
                if (simple.kind == SimpleSelector::Kind::Type) type = &simple;
        if (!type) return {};
        if (std::find(out.begin(), out.end(), type->name.word()) == out.end()) out.push_back(type->name.word());
    }
    return out;
}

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

    void insert(const RuleEntry& rule, std::uint32_t index) {
        const ComplexSelector& sel = *rule.selector;
        const MapEntry entry(rule, index);
        const Compound& last = sel.compounds.back();
        const SimpleSelector* id = nullptr;
        const SimpleSelector* cls = nullptr;
        const SimpleSelector* tag = nullptr;
        const SimpleSelector* probe = nullptr;
        bool is_root = false;
        std::vector<std::uint64_t> tags;
        for (const auto& s : last.simples) {
            if (s.kind == SimpleSelector::Kind::Id && !id) id = &s;
            else if (s.kind == SimpleSelector::Kind::Class && !cls) cls = &s;
            else if (s.kind == SimpleSelector::Kind::Type && !tag) tag = &s;
            else if ((s.kind == SimpleSelector::Kind::Attribute || s.kind == SimpleSelector::Kind::State) && !probe)
                probe = &s;
            else if (s.kind == SimpleSelector::Kind::Root) is_root = true;
            else if (tags.empty()) tags = type_list(s);
        }
        if (id) by_id[id->name.word()].push_back(entry);
        else if (cls) by_class[cls->name.word()].push_back(entry);
        else if (tag) by_tag[tag->name.word()].push_back(entry);
        else if (!tags.empty())
            for (auto t : tags) by_tag[t].push_back(entry);
        else if (probe) {
            auto it = std::find_if(probes.begin(), probes.end(), [&](const Probe& p) { return p.same_test(*probe); });
            if (it == probes.end()) it = probes.insert(it, Probe{probe->kind, probe->name, probe->state, {}});
            it->rules.push_back(entry);
        } else if (is_root) root.push_back(entry);
        else universal.push_back(entry);
    }
};

}  // namespace

struct Stylist::Impl {
    Device device;
    std::vector<std::shared_ptr<const Stylesheet>> sheets;
    bool dirty = true;
    std::vector<RuleEntry> rules;
    SelectorMap map;          // rules for elements
    SelectorMap pseudo_map;   // rules for pseudo-elements
    std::uint64_t generation = 0;  // bumped at every rebuild (style caches check it)
    std::uint64_t state_dependencies = 0;
    InvalidationMap invalidation;
    // keep rule objects alive while the map points into them
    std::vector<std::shared_ptr<const void>> keep;

    void collect(const std::vector<CssRule>& list, Origin origin, const ReadGuard& guard, std::uint32_t& order,
                 int depth) {
        if (depth > 32) return;
        for (const auto& r : list) {
            if (auto* sr = std::get_if<std::shared_ptr<StyleRule>>(&r.rule)) {
                const StyleRule& rule = **sr;
                keep.push_back(*sr);
                for (const auto& sel : rule.selectors->selectors) {
                    auto idx = std::uint32_t(rules.size());
                    const DeclarationBlock::Impl& block = rule.declarations->impl();
                    bool content = std::any_of(block.decls.begin(), block.decls.end(), [](const Declaration& d) {
                        return d.id == content_property();
                    });
                    rules.push_back({&sel, &block, sel.specificity, order++, origin, content,
                                     reads_more_than_names(sel), ancestor_keys(sel)});
                    (sel.pseudo == PseudoElement::None ? map : pseudo_map).insert(rules.back(), idx);
                    state_dependencies |= sel.state_dependencies;
                    invalidation.add_selector(sel);
                }
            } else if (auto* mr = std::get_if<std::shared_ptr<MediaRule>>(&r.rule)) {
                if ((*mr)->media.evaluate(device)) collect((*mr)->rules, origin, guard, order, depth + 1);
            } else if (auto* su = std::get_if<std::shared_ptr<SupportsRule>>(&r.rule)) {
                if ((*su)->condition) collect((*su)->rules, origin, guard, order, depth + 1);
            } else if (auto* ir = std::get_if<std::shared_ptr<ImportRule>>(&r.rule)) {
                const ImportRule& imp = **ir;
                if (imp.lock() != guard.lock()) continue;  // a rule of another document's lock
                auto sheet = imp.sheet(guard);
                if (sheet && imp.media().evaluate(device) && sheet->media().evaluate(device)) {
                    keep.push_back(sheet);
                    if (sheet->lock() == guard.lock()) collect(sheet->rules(guard), origin, guard, order, depth + 1);
                }
            }
        }
    }

    void rebuild(const ReadGuard& guard) {
        rules.clear();
        map = SelectorMap{};
        pseudo_map = SelectorMap{};
        ++generation;
        keep.clear();
        state_dependencies = 0;
        invalidation.clear();
        std::uint32_t order = 0;
        for (const auto& sheet : sheets) {
            if (!sheet->media().evaluate(device)) continue;
            collect(sheet->rules(guard), sheet->origin(), guard, order, 0);
        }
        dirty = false;
    }
};

Stylist::Stylist(Device device) : impl_(std::make_unique<Impl>()) { impl_->device = std::move(device); }
Stylist::~Stylist() = default;

void Stylist::append_stylesheet(std::shared_ptr<const Stylesheet> sheet) {
    impl_->sheets.push_back(std::move(sheet));
    impl_->dirty = true;
}

void Stylist::insert_stylesheet_before(std::shared_ptr<const Stylesheet> sheet, const Stylesheet* before) {
    auto it = std::find_if(impl_->sheets.begin(), impl_->sheets.end(), [&](const auto& s) { return s.get() == before; });
    impl_->sheets.insert(it, std::move(sheet));
    impl_->dirty = true;
}

void Stylist::remove_stylesheet(const Stylesheet* sheet) {
    auto& v = impl_->sheets;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& s) { return s.get() == sheet; });
    if (it != v.end()) {
        v.erase(it);
        impl_->dirty = true;
    }
}

void Stylist::force_stylesheet_origins_dirty() { impl_->dirty = true; }
std::size_t Stylist::sheet_count() const { return impl_->sheets.size(); }
const std::vector<std::shared_ptr<const Stylesheet>>& Stylist::sheets() const { return impl_->sheets; }
const Device& Stylist::device() const { return impl_->device; }

void Stylist::set_device(Device device) {
    if (device == impl_->device) return;  // the same device: the cascade data stays valid
    impl_->device = std::move(device);
    impl_->dirty = true;
}

bool Stylist::flush(const ReadGuard& guard) {
    if (!impl_->dirty) return false;
    impl_->rebuild(guard);
    return true;
}

std::size_t Stylist::rule_count() const { return impl_->rules.size(); }
std::uint64_t Stylist::state_dependencies() const { return impl_->state_dependencies; }

void Stylist::invalidate_for_snapshot(const Element& element, const ElementSnapshot& snapshot) const {
    impl_->invalidation.invalidate(element, snapshot);
}

// ---- the cascade ----------------------------------------------------------------------------

namespace {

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

constexpr int MAX_SUBSTITUTION_DEPTH = 64;
// var() expansion that grows past this many component values is invalid (no blow-up).
constexpr std::size_t MAX_SUBSTITUTED_VALUES = 100000;

void collect_var_names(const ComponentList& value, std::vector<std::string>& out);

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

// Values of var()-bearing declarations after substitution, by declaration, longhand and
// the values of the custom properties the declaration reads (a digest of them in the key;
// the values themselves in the entry). Only sheet declarations are kept: their blocks
// live as long as the cascade data.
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
    Entry* find_by_values(const Declaration& d, props::PropertyId id, const CustomProperties* customs, bool& known) {
        const auto& list = names_of(d);
        probe.clear();
        std::uint64_t digest = 0xcbf29ce484222325ull;
        for (const auto& name : list) {
            const CustomPropertyValue* v = customs ? customs->find(name) : nullptr;
            probe.push_back(v);
            digest = (digest ^ (v ? std::hash<std::string_view>()(v->text) : 0x9e3779b9u)) * 0x100000001b3ull;
        }
        auto [it, inserted] = entries.try_emplace(Key{&d, id, digest});
        Entry& e = it->second;
        if (inserted) {
            for (const CustomPropertyValue* v : probe)
                e.inputs.push_back(v ? std::optional<std::string>(v->text) : std::nullopt);
            known = false;
            return &e;
        }
        for (std::size_t k = 0; k < probe.size(); ++k)
            if (bool(probe[k]) != bool(e.inputs[k]) || (probe[k] && probe[k]->text != *e.inputs[k])) return nullptr;
        known = true;
        return &e;
    }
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
    using Tokens = std::shared_ptr<const ComponentList>;
    std::map<std::string, Tokens> custom_values;  // resolved; null = guaranteed-invalid
    std::set<std::string> resolving;
    std::size_t substitutions = 0;
    // A shorthand with var() is substituted and expanded once per block, not per longhand.
    std::map<std::pair<const void*, int>, std::optional<std::vector<ComponentList>>> expanded_shorthands;
    SubstitutionCache* substitution_cache = nullptr;
    bool reads_parent_reset = false;  // some non-inherited property took the parent's value
    std::vector<const Declaration*> var_decls;  // the applied declarations that hold var()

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

    Tokens inherited_custom(const std::string& name) {
        if (!parent || !parent->custom_properties) return nullptr;
        const CustomPropertyValue* v = parent->custom_properties->find(name);
        if (!v) return nullptr;
        if (v->parsed) return std::static_pointer_cast<const ComponentList>(v->parsed);
        return std::make_shared<const ComponentList>(syntax::trim(syntax::parse_component_values(v->text)));
    }

    // The value of a custom property after substitution (null: guaranteed-invalid).
    Tokens custom(const std::string& name) {
        if (auto it = custom_values.find(name); it != custom_values.end()) return it->second;
        auto* w = custom_winners.find(std::string_view(name));
        Tokens result;
        if (!w) {
            result = inherited_custom(name);
        } else {
            const Declaration& d = *w->second.decl;
            int g = d.global;
            if (g == 1) {
                result = nullptr;
            } else if (g != 0) {
                result = inherited_custom(name);
            } else if (d.custom_tokens) {
                result = d.custom_tokens;
            } else if (cached_custom(d, w->second.rank, result)) {
                // substituted before over the same values
            } else if (resolving.count(name)) {
                return nullptr;  // a cycle: every property in it is invalid
            } else {
                resolving.insert(name);
                auto v = substitute(d.value, 0);
                resolving.erase(name);
                if (v) result = std::make_shared<const ComponentList>(std::move(*v));
            }
        }
        custom_values[name] = result;
        return result;
    }

    // The serialization of a substituted value this cascade took from the cache, or null.
    std::vector<std::pair<const ComponentList*, const std::string*>> known_texts;
    const std::string* text_of(const ComponentList* value) const {
        for (const auto& [v, text] : known_texts)
            if (v == value) return text;
        return nullptr;
    }

    // The value of var()-bearing custom property declaration `d` from the pass's cache, when
    // every custom property it reads is inherited or a plain value of this element (false:
    // substitute it here). Only sheet declarations are kept.
    bool cached_custom(const Declaration& d, int rank, Tokens& out) {
        if (!substitution_cache || rank == PRES_HINT || rank == STYLE_ATTR_NORMAL || rank == STYLE_ATTR_IMPORTANT)
            return false;
        SubstitutionCache& sc = *substitution_cache;
        auto& probe = sc.text_probe;
        probe.clear();
        std::uint64_t digest = 0xcbf29ce484222325ull;
        for (const auto& n : sc.names_of(d)) {
            const std::string* text = nullptr;
            const auto* own = custom_winners.find(std::string_view(n));
            const int g = own ? own->second.decl->global : 0;
            if (own && g == 0) {
                if (!own->second.decl->custom_tokens) return false;  // reads another substituted value
                text = &own->second.decl->custom_text;
            } else if (!own || g != 1) {  // no own value, or inherit / unset / revert: the parent's
                const CustomPropertyValue* v =
                    parent && parent->custom_properties ? parent->custom_properties->find(n) : nullptr;
                if (v) text = &v->text;
            }
            probe.push_back(text);
            digest = (digest ^ (text ? std::hash<std::string_view>()(*text) : 0x9e3779b9u)) * 0x100000001b3ull;
        }
        auto [it, inserted] = sc.custom_entries.try_emplace(SubstitutionCache::CustomKey{&d, digest});
        SubstitutionCache::CustomEntry& e = it->second;
        if (!inserted) {
            if (e.inputs.size() != probe.size()) return false;
            for (std::size_t k = 0; k < probe.size(); ++k)
                if (bool(probe[k]) != bool(e.inputs[k]) || (probe[k] && *probe[k] != *e.inputs[k])) return false;
        } else {
            for (const std::string* t : probe) e.inputs.push_back(t ? std::optional<std::string>(*t) : std::nullopt);
            auto v = substitute(d.value, 0);
            if (substitutions > 100000) {
                // cut short by this cascade's substitution budget: not a result for others
                sc.custom_entries.erase(it);
                out = v ? std::make_shared<const ComponentList>(std::move(*v)) : nullptr;
                return true;
            }
            if (v) {
                e.value = std::make_shared<const ComponentList>(std::move(*v));
                e.text = syntax::serialize(*e.value);
            }
        }
        out = e.value;
        if (out) known_texts.emplace_back(out.get(), &e.text);
        return true;
    }

    bool substitute_into(const ComponentList& in, ComponentList& out, int depth) {
        if (depth > MAX_SUBSTITUTION_DEPTH || ++substitutions > 100000 || out.size() > MAX_SUBSTITUTED_VALUES)
            return false;
        for (const auto& v : in) {
            if (v.is_function("var")) {
                std::size_t k = 0;
                while (k < v.children.size() && v.children[k].is(TokenType::Whitespace)) ++k;
                if (k >= v.children.size() || !v.children[k].is(TokenType::Ident)) return false;
                std::string name = v.children[k].token.text;
                if (name.size() < 3 || name[0] != '-' || name[1] != '-') return false;
                ++k;
                while (k < v.children.size() && v.children[k].is(TokenType::Whitespace)) ++k;
                bool has_fallback = false;
                ComponentList fallback;
                if (k < v.children.size()) {
                    if (!v.children[k].is(TokenType::Comma)) return false;
                    has_fallback = true;
                    fallback.assign(v.children.begin() + long(k) + 1, v.children.end());
                }
                Tokens value = custom(name);
                if (value) {
                    if (out.size() + value->size() > MAX_SUBSTITUTED_VALUES) return false;
                    out.insert(out.end(), value->begin(), value->end());
                } else if (has_fallback) {
                    if (!substitute_into(syntax::trim(fallback), out, depth + 1)) return false;
                } else {
                    return false;
                }
            } else if (v.kind != ComponentValue::Kind::Token && props::contains_var(v.children)) {
                ComponentValue copy;
                copy.kind = v.kind;
                copy.token = v.token;
                if (!substitute_into(v.children, copy.children, depth + 1)) return false;
                out.push_back(std::move(copy));
            } else {
                out.push_back(v);
            }
        }
        return true;
    }

    std::optional<ComponentList> substitute(const ComponentList& in, int depth) {
        ComponentList out;
        if (!substitute_into(in, out, depth)) return std::nullopt;
        return out;
    }
};

// The custom property names a value reads through var(), fallbacks included.
void collect_var_names(const ComponentList& value, std::vector<std::string>& out) {
    for (const auto& v : value) {
        if (v.is_function("var")) {
            for (const auto& arg : v.children) {
                if (arg.is(TokenType::Whitespace)) continue;
                if (arg.is(TokenType::Ident) && std::find(out.begin(), out.end(), arg.token.text) == out.end())
                    out.push_back(arg.token.text);
                break;
            }
        }
        if (v.kind != ComponentValue::Kind::Token) collect_var_names(v.children, out);
    }
}

// CSS Display 2.7: inline-level and internal table boxes become block-level.
void blockify(Display& d) {
    if (d.outside == DisplayOutside::Inline) {
        d.outside = DisplayOutside::Block;
        if (d.inside == DisplayInside::FlowRoot) d.inside = DisplayInside::Flow;
    } else if (d.outside == DisplayOutside::Internal || d.outside == DisplayOutside::TableCaption) {
        d = Display::block();
    }
}

void copy_property(props::PropertyId id, ComputedValues& dst, const ComputedValues& src) {
    props::longhands()[id].copy(dst, src);
}

// The custom properties of an element: its own values layered over the parent's set,
// which is shared rather than copied (the parent's set itself when it has none).
std::shared_ptr<const CustomProperties> custom_set(Cascade& c, const ComputedValues* parent) {
    const auto& inherited = parent ? parent->custom_properties : nullptr;
    if (c.custom_winners.empty()) return inherited;
    // elements with the same declarations over inherited sets of the same values share one set
    bool cacheable = c.substitution_cache != nullptr;
    for (auto& [name, w] : c.custom_winners)
        if (w.rank == PRES_HINT || w.rank == STYLE_ATTR_NORMAL || w.rank == STYLE_ATTR_IMPORTANT) cacheable = false;
    std::shared_ptr<const CustomProperties>* slot = nullptr;
    if (cacheable) {
        auto& key = c.substitution_cache->set_probe;
        key.inherited = inherited ? inherited->digest() : std::array<std::uint64_t, 3>{};
        key.decls.clear();
        for (auto& [name, w] : c.custom_winners) key.decls.push_back(w.decl);
        auto it = c.substitution_cache->custom_sets.find(key);
        if (it == c.substitution_cache->custom_sets.end()) it = c.substitution_cache->custom_sets.emplace(key, nullptr).first;
        slot = &it->second;
        if (*slot) return *slot;
    }
    auto map = std::make_shared<CustomProperties>(inherited);
    for (auto& [name, w] : c.custom_winners) {
        const Declaration& d = *w.decl;
        std::string key(name);
        if (d.custom_tokens) {  // a plain value: text and tokens were made with the sheet
            map->set(key, CustomPropertyValue{d.custom_text, d.custom_tokens});
            continue;
        }
        auto v = c.custom(key);
        const std::string* text = v ? c.text_of(v.get()) : nullptr;
        if (v) map->set(key, CustomPropertyValue{text ? *text : syntax::serialize(*v), v});
        else map->remove(key);
    }
    if (slot) *slot = map;
    return map;
}

// Builds one computed style from the cascade's winners.
ComputedStyle compute_style(Cascade& c, const ComputedValues* parent, PseudoElement pseudo, bool is_root) {
    const auto& table = props::longhands();
    const ComputedValues& initial = ComputedValues::initial();
    auto style = std::make_shared<ComputedValues>(initial);
    style->pseudo = pseudo;
    if (parent) {
        // the copiers of the inherited longhands, in property order
        static const std::vector<props::Copier> inherited_copiers = [] {
            std::vector<props::Copier> out;
            for (const auto& l : props::longhands())
                if (l.inherited) out.push_back(l.copy);
            return out;
        }();
        for (props::Copier copy : inherited_copiers) copy(*style, *parent);
        style->root_font_size = parent->root_font_size;
    } else {
        style->root_font_size = c.device.default_font_size;
    }

    style->custom_properties = custom_set(c, parent);

    props::Context ctx;
    ctx.parent = parent;
    ctx.style = style.get();
    ctx.device = &c.device;
    ctx.root_font_size = style->root_font_size;

    SubstitutionCache::SetEntries* set_entries = nullptr;  // of style->custom_properties, once needed
    auto apply = [&](props::PropertyId id) {
        const Winner* wp = &c.winners[id];
        if (!wp->decl) return;
        int g = wp->decl->global;
        if (g == 4 && wp->rank != UA_NORMAL && wp->rank != UA_IMPORTANT && c.ua_winners[id].decl) {
            // "revert" above the user-agent origin rolls back to that origin's value
            wp = &c.ua_winners[id];
            g = wp->decl->global;
        }
        const Winner& w = *wp;
        const Declaration& d = *w.decl;
        auto to_unset = [&] {
            if (table[id].inherited && parent) copy_property(id, *style, *parent);
            else copy_property(id, *style, initial);
        };
        if (g == 1) { copy_property(id, *style, initial); return; }
        if (g == 2) {
            if (!table[id].inherited) c.reads_parent_reset = true;
            copy_property(id, *style, parent ? *parent : initial);
            return;
        }
        if (g == 3 || g == 4) { to_unset(); return; }
        ctx.base_url = &w.block->base_url;
        if (!d.has_var) {
            // validated when parsed: cannot fail here
            if (d.context_free && c.substitution_cache && w.rank != PRES_HINT && w.rank != STYLE_ATTR_NORMAL &&
                w.rank != STYLE_ATTR_IMPORTANT) {
                auto& known = c.substitution_cache->computed[&d];
                if (known) {
                    copy_property(id, *style, *known);
                    return;
                }
                props::compute(id, d.value, ctx);
                known = std::make_unique<ComputedValues>(initial);
                copy_property(id, *known, *style);
                return;
            }
            props::compute(id, d.value, ctx);
            return;
        }
        // var(): substitute (or take the substitution made for the same set of custom
        // properties), check the result, then compute it
        c.var_decls.push_back(&d);
        bool cacheable = c.substitution_cache && w.rank != PRES_HINT && w.rank != STYLE_ATTR_NORMAL &&
                         w.rank != STYLE_ATTR_IMPORTANT;
        SubstitutionCache::Entry fresh;
        SubstitutionCache::Entry* entry = &fresh;
        bool known = false;
        if (cacheable) {
            if (!set_entries) set_entries = &c.substitution_cache->entries_for(style->custom_properties);
            if (auto* e = c.substitution_cache->find(d, id, *set_entries, style->custom_properties.get(), known))
                entry = e;
        }
        if (known && entry->computed) {
            copy_property(id, *style, *entry->computed);
            return;
        }
        if (!known) {
            if (d.shorthand >= 0) {
                const props::Shorthand& sh = props::shorthands()[std::size_t(d.shorthand)];
                auto key = std::make_pair(static_cast<const void*>(w.block), d.shorthand);
                auto it = c.expanded_shorthands.find(key);
                if (it == c.expanded_shorthands.end()) {
                    std::optional<std::vector<ComponentList>> parts;
                    if (auto s = c.substitute(d.value, 0)) {
                        std::vector<ComponentList> p;
                        if (sh.expand(syntax::trim(std::move(*s)), p) && p.size() == sh.longhands.size())
                            parts = std::move(p);
                    }
                    it = c.expanded_shorthands.emplace(key, std::move(parts)).first;
                }
                if (it->second) {
                    auto pos = std::find(sh.longhands.begin(), sh.longhands.end(), id) - sh.longhands.begin();
                    entry->value = (*it->second)[std::size_t(pos)];
                }
            } else if (auto s = c.substitute(d.value, 0)) {
                entry->value = syntax::trim(std::move(*s));
            }
            if (entry->value) {
                entry->global = global_keyword(*entry->value);
                entry->valid = entry->global == 0 && props::validate(id, *entry->value);
            }
        }
        if (!entry->value) { to_unset(); return; }
        int g2 = entry->global;
        if (g2 == 1) { copy_property(id, *style, initial); return; }
        if (g2 == 2) {
            if (!table[id].inherited) c.reads_parent_reset = true;
            copy_property(id, *style, parent ? *parent : initial);
            return;
        }
        if (g2 >= 3) { to_unset(); return; }
        if (!entry->valid || !props::compute(id, *entry->value, ctx)) {
            to_unset();
            return;
        }
        if (entry != &fresh && !entry->context_checked) {
            entry->context_checked = true;
            if (props::context_free(id, *entry->value)) {
                entry->computed = std::make_unique<ComputedValues>(initial);
                copy_property(id, *entry->computed, *style);
            }
        }
    };
    // the early longhands first, then the others, each in property order
    std::sort(c.touched.begin(), c.touched.end());
    for (props::PropertyId id : c.touched)
        if (table[id].early) apply(id);
    if (!parent) style->root_font_size = style->font_size;
    ctx.root_font_size = parent ? style->root_font_size : c.device.default_font_size;
    for (props::PropertyId id : c.touched)
        if (!table[id].early) apply(id);

    // computed-value fix-ups
    if (style->position == Position::Absolute || style->position == Position::Fixed) style->float_ = Float::None;
    bool parent_is_flex_or_grid = parent && pseudo != PseudoElement::Marker &&
                                  (parent->display.inside == DisplayInside::Flex ||
                                   parent->display.inside == DisplayInside::Grid) &&
                                  !parent->display.is_contents();
    if (!style->display.is_none() && !style->display.is_contents()) {
        if (is_root || style->float_ != Float::None || style->position == Position::Absolute ||
            style->position == Position::Fixed || parent_is_flex_or_grid)
            blockify(style->display);
    }
    if (is_root && style->display.is_contents()) style->display = Display::block();
    // justify-items: legacy takes the parent's legacy value, else behaves as normal
    if (style->justify_items.keyword() == AlignKeyword::Legacy) {
        if (parent && (parent->justify_items.flags() & Alignment::LEGACY)) style->justify_items = parent->justify_items;
        else style->justify_items = Alignment::of(AlignKeyword::Normal);
    }
    auto fix_overflow = [](Overflow& a, Overflow other) {
        bool other_scrolls = other != Overflow::Visible && other != Overflow::Clip;
        if (other_scrolls && a == Overflow::Visible) a = Overflow::Auto;
        if (other_scrolls && a == Overflow::Clip) a = Overflow::Hidden;
    };
    fix_overflow(style->overflow_x, style->overflow_y);
    fix_overflow(style->overflow_y, style->overflow_x);
    return style;
}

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

void sort_applicable(std::vector<Applicable>& list) {
    auto less = [](const Applicable& a, const Applicable& b) {
        if (a.normal != b.normal) return a.normal < b.normal;
        if (a.specificity != b.specificity) return a.specificity < b.specificity;
        return a.order < b.order;
    };
    if (list.size() > 32) {
        std::stable_sort(list.begin(), list.end(), less);
        return;
    }
    // the usual few: an insertion sort, stable too, with no buffer to allocate
    for (std::size_t i = 1; i < list.size(); ++i) {
        const Applicable a = list[i];
        std::size_t j = i;
        for (; j > 0 && less(a, list[j - 1]); --j) list[j] = list[j - 1];
        list[j] = a;
    }
}

}  // namespace

// ---- per-thread pass state ---------------------------------------------------------------

// What a primary style's cascade read beyond its declarations and the parent's inherited
// values, for the matched-properties cache to decide when it may be reused.
struct CascadeFacts {
    bool reads_parent_reset = false;  // a non-inherited property took the parent's value
    bool own_customs = false;         // the element declares custom properties
    // the custom properties its declarations read (lists kept by the pass's substitution cache)
    std::vector<const std::vector<std::string>*> var_names;
};

namespace {

// A list of bits, appended one at a time and compared whole (a match result per rule):
// whole words, where std::vector<bool> pays for an iterator at every push.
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

// Elements of one pass by address, each with a small number (open addressing; no
// allocation per element).
class ElementNumbers {
public:
    std::uint32_t find(const Element* e) const {
        if (slots_.empty() || !e) return 0;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(e) & mask;; i = (i + 1) & mask) {
            if (slots_[i].first == e) return slots_[i].second;
            if (!slots_[i].first) return 0;
        }
    }
    void set(const Element* e, std::uint32_t n) {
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
    void grow() {
        auto old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(256, old.size() * 2), {nullptr, 0});
        used_ = 0;
        for (const auto& [e, n] : old)
            if (e) set(e, n);
    }
};

}  // namespace

struct StyleCache::Impl {
    const Stylist::Impl* stylist = nullptr;
    std::uint64_t generation = 0;

    // the ancestors of the element in hand, root first, with their filter keys and classes
    struct Ancestor {
        const Element* element;
        std::vector<std::uint64_t> classes;  // atom words
        std::vector<std::uint64_t> keys;
        std::uint64_t lower_name = 0;
    };
    std::vector<Ancestor> ancestors;
    std::array<std::uint8_t, 8192> filter{};  // counting Bloom filter over the ancestors' keys
    std::vector<std::uint64_t> subject_classes;
    std::vector<KnownClasses> known;
    std::vector<const Element*> chain;

    // cascade buffers
    std::vector<const MapEntry*> candidates;  // into the selector map's buckets
    std::vector<Applicable> primary, before, after, marker;
    std::vector<Winner> winners, ua_winners;
    std::vector<props::PropertyId> touched;
    CustomWinners custom_winners;

    // A cascade over the winner tables of this cache, which are empty between cascades:
    // give_back() empties the entries a cascade filled (and a cascade that never came
    // back, through an exception, is emptied here the same way).
    Cascade cascade(const Device& device, const ComputedValues* parent, std::size_t n) {
        if (winners.size() != n || ua_winners.size() != n) {
            winners.assign(n, Winner{});
            ua_winners.assign(n, Winner{});
        } else {
            for (props::PropertyId id : touched) winners[id] = ua_winners[id] = Winner{};
        }
        touched.clear();
        Cascade c{device, parent, std::move(winners), std::move(ua_winners)};
        c.touched = std::move(touched);
        touched.clear();
        return c;
    }
    void give_back(Cascade& c) {
        for (props::PropertyId id : c.touched) c.winners[id] = c.ua_winners[id] = Winner{};
        c.touched.clear();
        winners = std::move(c.winners);
        ua_winners = std::move(c.ua_winners);
        touched = std::move(c.touched);
    }
    std::vector<const Declaration*> var_decls;
    SubstitutionCache substitutions;

    // Primary styles by their matched declarations (the applicable blocks in cascade
    // order). The same blocks under a parent that passes on the same values give the same
    // style, and since a hit hands out the same object, the children of two elements with
    // equal inputs find each other here too. An entry whose cascade copied a
    // non-inherited property from the parent (`inherit`) serves that parent style only.
    struct MatchedKey {
        bool is_root;
        std::vector<std::uintptr_t> blocks;  // block pointer and ranks, in cascade order
        bool operator==(const MatchedKey&) const = default;
    };
    struct MatchedHash {
        std::size_t operator()(const MatchedKey& k) const {
            std::size_t h = k.is_root ? 0x9e3779b9u : 0;
            for (auto b : k.blocks) h = (h ^ std::hash<std::uintptr_t>()(b)) * 0x100000001b3ull;
            return h;
        }
    };
    struct MatchedEntry {
        ComputedStyle parent;  // kept alive: later parents are compared with it
        CascadeFacts facts;
        ComputedStyle style;
    };
    static constexpr std::size_t MATCHED_ENTRIES_PER_KEY = 4;
    std::unordered_map<MatchedKey, std::vector<MatchedEntry>, MatchedHash> matched;
    MatchedKey probe;

    // Style sharing: recently styled elements whose styles an element takes as they are,
    // without matching or cascading, when it has the same name, namespace, id and classes,
    // the same parent style, a parent that is the same element or kin to the candidate's,
    // and the same results for the rules that read more than names (reads_more_than_names).
    // Kin: elements of this pass that took one another's style (each element's kin number
    // is in `kin`); their ancestors up to a common one have the same names, ids and classes.
    struct SharingCandidate {
        const Element* element = nullptr;
        const Element* parent = nullptr;
        std::uint32_t parent_kin = 0;  // 0: the parent was not styled by this cache
        std::uint32_t kin = 0;
        std::uint64_t name = 0, ns = 0, id = 0;
        bool is_root = false;
        std::vector<std::uint64_t> classes;  // sorted, distinct
        BitList results;                     // of the rules to revalidate, in candidate order
        ComputedStyle parent_style;
        ElementStyles styles;
    };
    static constexpr std::size_t SHARING_CANDIDATES = 16;
    std::array<SharingCandidate, SHARING_CANDIDATES> sharing;
    std::size_t sharing_next = 0;
    BitList probe_results;
    ElementNumbers kin;
    std::uint32_t next_kin = 1;

    StyleCache::Stats stats;

    static std::size_t slot1(std::uint64_t k) { return filter_slot1(k); }
    static std::size_t slot2(std::uint64_t k) { return filter_slot2(k); }
    void add_keys(const std::vector<std::uint64_t>& keys, int delta) {
        for (auto k : keys) {
            auto& a = filter[slot1(k)];
            auto& b = filter[slot2(k)];
            // counters saturate and then stay: the filter may only err towards "maybe"
            if (a != 255) a = std::uint8_t(a + delta);
            if (b != 255) b = std::uint8_t(b + delta);
        }
    }

    void reset(const Stylist::Impl* s) {
        stylist = s;
        generation = s->generation;
        ancestors.clear();
        depth_of.clear();
        filter.fill(0);
        matched.clear();
        for (auto& c : sharing) c = SharingCandidate{};
        sharing_next = 0;
        kin.clear();
        next_kin = 1;
        substitutions.clear();
    }

    // Brings the ancestor stack in line with the element's ancestors: up from the parent
    // to the first ancestor already on the stack (the tree does not change during a pass,
    // so the stack below it is still that ancestor's chain), then down again.
    std::unordered_map<const Element*, std::size_t> depth_of;
    void enter(const Element& e) {
        chain.clear();
        std::size_t keep = 0;
        for (const Element* p = e.parent_element(); p; p = p->parent_element()) {
            auto it = depth_of.find(p);
            if (it != depth_of.end()) {
                keep = it->second + 1;
                break;
            }
            chain.push_back(p);
        }
        while (ancestors.size() > keep) {
            add_keys(ancestors.back().keys, -1);
            depth_of.erase(ancestors.back().element);
            ancestors.pop_back();
        }
        for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
            const Element* el = *c;
            Ancestor a{el, {}, {}, el->local_name().to_ascii_lowercase().word()};
            el->each_class([&](const Atom& cls) {
                a.classes.push_back(cls.word());
                a.keys.push_back(key_of_class(cls.word()));
            });
            if (auto id = el->id()) a.keys.push_back(key_of_id(id->word()));
            a.keys.push_back(key_of_tag(a.lower_name));
            add_keys(a.keys, +1);
            depth_of[el] = ancestors.size();
            ancestors.push_back(std::move(a));
        }
        subject_classes.clear();
        e.each_class([&](const Atom& c) { subject_classes.push_back(c.word()); });
        // class="a a" names one class: its bucket is gathered once
        std::sort(subject_classes.begin(), subject_classes.end());
        subject_classes.erase(std::unique(subject_classes.begin(), subject_classes.end()), subject_classes.end());
        known.clear();
        known.push_back({&e, subject_classes.data(), subject_classes.size(),
                         e.local_name().to_ascii_lowercase().word()});
        std::size_t n = 0;
        for (auto it = ancestors.rbegin(); it != ancestors.rend() && n < 16; ++it, ++n)
            known.push_back({it->element, it->classes.data(), it->classes.size(), it->lower_name});
    }

    bool rejects(const MapEntry& r) const {
        for (std::size_t i = 0; i < r.keys; ++i)
            if (!filter[r.slots[i] & 0xFFFF] || !filter[r.slots[i] >> 16]) return true;
        return false;
    }
};

StyleCache::StyleCache() : impl(std::make_unique<Impl>()) {}
StyleCache::~StyleCache() = default;

namespace {

// Clears the known classes when the match ends, however it ends.
struct KnownClassesScope {
    KnownClassesScope(const std::vector<KnownClasses>& k) { set_known_classes(k.data(), k.size()); }
    ~KnownClassesScope() { set_known_classes(nullptr, 0); }
};

}  // namespace

ElementStyles Stylist::resolve_style(const Element& element, const ComputedValues* parent, const ReadGuard& g) const {
    StyleCache cache;
    // no shared parent handle: a copy that the cache may hold on to
    ComputedStyle parent_handle = parent ? std::shared_ptr<const ComputedValues>(std::shared_ptr<const void>(), parent)
                                         : nullptr;
    auto out = resolve_style(element, parent_handle, g, cache);
    return out;
}

ElementStyles Stylist::resolve_style(const Element& element, const ComputedStyle& parent_style, const ReadGuard&,
                                     StyleCache& cache_handle) const {
    const Impl& im = *impl_;
    StyleCache::Impl& cache = *cache_handle.impl;
    if (cache.stylist != &im || cache.generation != im.generation) cache.reset(&im);
    const ComputedValues* parent = parent_style.get();
    cache.enter(element);
    KnownClassesScope known(cache.known);

    // Candidate rules from the buckets: id, classes, tag, the probes the element passes,
    // root, then the universal ones, less those whose ancestor keys the ancestor filter
    // rejects. The probes' answers go into `presence` (when given) ahead of the match
    // results: elements with equal result lists were then matched against the same
    // candidates (those compared for sharing have ancestors alike in the keys, so the
    // filter rejects the same rules for both).
    const bool is_root = element.is_root_element();
    const std::uint64_t name_word = element.local_name().word();
    const std::uint64_t lower_name_word = cache.known.front().lower_name;  // worked out by enter()
    static const AttrOperation exists;
    auto gather = [&](const SelectorMap& map, std::vector<const MapEntry*>& out, BitList* presence) {
        out.clear();
        auto add = [&](const std::vector<MapEntry>& rules) {
            for (const MapEntry& e : rules)
                if (!cache.rejects(e)) out.push_back(&e);
        };
        auto add_bucket = [&](const std::unordered_map<std::uint64_t, std::vector<MapEntry>>& m,
                              std::uint64_t key) {
            auto it = m.find(key);
            if (it != m.end()) add(it->second);
        };
        if (!map.by_id.empty())
            if (auto id = element.id()) add_bucket(map.by_id, id->word());
        if (!map.by_class.empty())
            for (auto w : cache.subject_classes) add_bucket(map.by_class, w);
        if (!map.by_tag.empty()) {
            add_bucket(map.by_tag, name_word);
            if (lower_name_word != name_word) add_bucket(map.by_tag, lower_name_word);
        }
        for (const auto& probe : map.probes) {
            const bool has = probe.kind == SimpleSelector::Kind::Attribute ? element.match_attribute(probe.name, exists)
                                                                           : element.match_state(probe.state);
            if (presence) presence->push_back(has);
            if (has) add(probe.rules);
        }
        if (is_root) add(map.root);
        add(map.universal);
        // no sort: a rule comes once (one bucket per rule, or buckets of names of which an
        // element has one; the subject's classes are distinct), and the cascade orders what
        // matched by rank, specificity and (unique) rule order anyway
    };
    auto matching = [&](const MapEntry* c) { return matches(*im.rules[c->rule].selector, element); };
    auto applicable = [&](const RuleEntry& r) {
        return Applicable{r.block, normal_rank(r.origin), important_rank(r.origin), r.specificity, r.order};
    };
    // the results of the rules to revalidate: element rules, then the rules of the
    // pseudo-elements that are styled (::before, ::after, ::marker), whatever they declare:
    // a shared element takes the candidate's pseudo-element styles along with its own
    auto pseudo_revalidation = [&](BitList& results) {
        gather(im.pseudo_map, cache.candidates, &results);
        for (const MapEntry* c : cache.candidates)
            if (c->revalidate && styled_pseudo(c->pseudo)) results.push_back(matching(c));
    };
    auto revalidation = [&](BitList& results) {
        results.clear();
        gather(im.map, cache.candidates, &results);
        for (const MapEntry* c : cache.candidates)
            if (c->revalidate) results.push_back(matching(c));
        pseudo_revalidation(results);
    };

    HintSink hints;
    element.collect_presentational_hints(hints);
    auto style_attr = element.style_attribute();
    // hint blocks are made afresh for each call: a style that used one is not shared
    bool shareable = !hints.size() && !style_attr;

    // style sharing (a parent handle that owns nothing cannot be kept in a candidate)
    const bool can_share = shareable && (!parent || parent_style.use_count() > 0);
    const Element* parent_element = element.parent_element();
    const std::uint32_t parent_kin = can_share ? cache.kin.find(parent_element) : 0;
    const std::uint64_t ns_word = element.namespace_url().word();
    const auto id_atom = element.id();
    const std::uint64_t id_word = id_atom ? id_atom->word() : 0;
    if (can_share) {
        bool revalidated = false;
        for (const auto& c : cache.sharing) {
            if (!c.element || c.parent_style.get() != parent || c.name != name_word || c.ns != ns_word ||
                c.id != id_word || c.is_root != is_root || c.classes != cache.subject_classes)
                continue;
            if (c.parent != parent_element && (!parent_kin || c.parent_kin != parent_kin)) continue;
            if (!revalidated) {
                revalidation(cache.probe_results);
                revalidated = true;
            }
            if (c.results != cache.probe_results) continue;
            ++cache.stats.shared;
            cache.kin.set(&element, c.kin);
            return c.styles;
        }
    }

    BitList& results = cache.probe_results;
    results.clear();
    ElementStyles styles = [&]() -> ElementStyles {
    std::vector<Applicable>& primary = cache.primary;
    primary.clear();
    gather(im.map, cache.candidates, &results);
    for (const MapEntry* c : cache.candidates) {
        const bool m = matching(c);
        if (m) primary.push_back(applicable(im.rules[c->rule]));
        if (c->revalidate) results.push_back(m);
    }
    // presentational hints and the style attribute
    for (const auto& h : hints)
        if (h) primary.push_back({&h->impl(), PRES_HINT, PRES_HINT, 0, 0});
    if (style_attr)
        primary.push_back({&style_attr->impl(), STYLE_ATTR_NORMAL, STYLE_ATTR_IMPORTANT, 0xFFFFFFFF, 0xFFFFFFFF});

    const std::size_t n = props::longhands().size();
    auto run = [&](std::vector<Applicable>& list, const ComputedValues* inherit_from, PseudoElement pseudo, bool root,
                   CascadeFacts* facts = nullptr) {
        sort_applicable(list);
        Cascade c = cache.cascade(im.device, inherit_from, n);
        c.custom_winners = std::move(cache.custom_winners);
        c.custom_winners.clear();
        c.var_decls = std::move(cache.var_decls);
        c.var_decls.clear();
        c.substitution_cache = &cache.substitutions;
        for (const auto& a : list) c.add(a);
        auto style = compute_style(c, inherit_from, pseudo, root);
        if (facts) {
            facts->reads_parent_reset = c.reads_parent_reset;
            facts->own_customs = !c.custom_winners.empty();
            for (const Declaration* d : c.var_decls) {
                const auto* names = &cache.substitutions.names_of(*d);
                if (std::find(facts->var_names.begin(), facts->var_names.end(), names) == facts->var_names.end())
                    facts->var_names.push_back(names);
            }
        }
        cache.give_back(c);
        cache.custom_winners = std::move(c.custom_winners);
        cache.var_decls = std::move(c.var_decls);
        return style;
    };
    // the element's custom properties alone, from its sorted declarations
    auto own_custom_set = [&](const std::vector<Applicable>& list) {
        Cascade c = cache.cascade(im.device, parent, n);
        c.custom_winners = std::move(cache.custom_winners);
        c.custom_winners.clear();
        c.substitution_cache = &cache.substitutions;
        for (const auto& a : list) c.add(a);
        auto set = custom_set(c, parent);
        cache.give_back(c);
        cache.custom_winners = std::move(c.custom_winners);
        return set;
    };
    ElementStyles out;
    sort_applicable(primary);
    // elements with the same rules under parents that pass on the same values share one style
    if (shareable) {
        auto& k = cache.probe;
        k.is_root = is_root;
        k.blocks.clear();
        for (const auto& a : primary) {
            k.blocks.push_back(reinterpret_cast<std::uintptr_t>(a.block));
            k.blocks.push_back(std::uintptr_t(a.normal) << 8 | a.important);
        }
        auto it = cache.matched.find(k);
        // an entry whose parent passes on the same values but other custom properties: its
        // style holds for this element too when the custom properties its declarations
        // read have the same values here, all but the custom property set itself
        const StyleCache::Impl::MatchedEntry* near = nullptr;
        if (it != cache.matched.end()) {
            for (const auto& entry : it->second) {
                if (entry.parent.get() == parent) {
                    out.primary = entry.style;
                    break;
                }
                if (entry.facts.reads_parent_reset || !same_parent_values(entry.parent.get(), parent)) continue;
                if (same_custom_properties(entry.parent.get(), parent)) {
                    out.primary = entry.style;
                    break;
                }
                if (!near) near = &entry;
            }
        }
        const bool keep = !parent || parent_style.use_count() > 0;
        auto remember = [&](CascadeFacts facts) {
            if (!keep) return;
            if (it == cache.matched.end()) it = cache.matched.try_emplace(k).first;
            auto& entries = it->second;
            StyleCache::Impl::MatchedEntry entry{parent ? parent_style : nullptr, std::move(facts), out.primary};
            if (entries.size() == StyleCache::Impl::MATCHED_ENTRIES_PER_KEY) entries.erase(entries.begin());
            entries.push_back(std::move(entry));
        };
        if (out.primary) {
            ++cache.stats.matched;
        } else if (near) {
            std::shared_ptr<const CustomProperties> customs =
                near->facts.own_customs ? own_custom_set(primary) : parent->custom_properties;
            if (same_values_of(customs.get(), near->style->custom_properties.get(), near->facts.var_names)) {
                auto copy = std::make_shared<ComputedValues>(*near->style);
                copy->custom_properties = std::move(customs);
                out.primary = std::move(copy);
                ++cache.stats.matched;
                remember(near->facts);
            }
        }
        if (!out.primary) {
            ++cache.stats.cascaded;
            CascadeFacts facts;
            out.primary = run(primary, parent, PseudoElement::None, is_root, &facts);
            remember(std::move(facts));
        }
    } else {
        ++cache.stats.cascaded;
        out.primary = run(primary, parent, PseudoElement::None, is_root);
    }
    if (out.primary->display.is_none()) return out;

    // pseudo-elements: ::before and ::after make a box only when some rule gives them
    // content, so nothing is cascaded for them unless a matching rule declares it
    bool want_marker = out.primary->display.list_item;
    bool any_before = false, any_after = false, any_marker = false;
    gather(im.pseudo_map, cache.candidates, nullptr);
    for (const MapEntry* c : cache.candidates) {
        PseudoElement pe = c->pseudo;
        bool wanted = (pe == PseudoElement::Marker && want_marker) ||
                      ((pe == PseudoElement::Before || pe == PseudoElement::After) && c->sets_content);
        if (!wanted || !matching(c)) continue;
        if (pe == PseudoElement::Before) any_before = true;
        else if (pe == PseudoElement::After) any_after = true;
        else any_marker = true;
    }
    if (!any_before && !any_after && !any_marker) return out;
    cache.before.clear();
    cache.after.clear();
    cache.marker.clear();
    for (const MapEntry* c : cache.candidates) {
        PseudoElement pe = c->pseudo;
        std::vector<Applicable>* list = pe == PseudoElement::Before  ? (any_before ? &cache.before : nullptr)
                                        : pe == PseudoElement::After ? (any_after ? &cache.after : nullptr)
                                        : pe == PseudoElement::Marker ? (any_marker ? &cache.marker : nullptr)
                                                                      : nullptr;
        if (list && matching(c)) list->push_back(applicable(im.rules[c->rule]));
    }
    auto pseudo_style = [&](std::vector<Applicable>& list, PseudoElement pe) -> ComputedStyle {
        if (list.empty()) return nullptr;
        auto s = run(list, out.primary.get(), pe, false);
        if (pe != PseudoElement::Marker && s->content.kind != Content::Kind::Items) return nullptr;
        if (s->display.is_none()) return nullptr;
        return s;
    };
    out.before = pseudo_style(cache.before, PseudoElement::Before);
    out.after = pseudo_style(cache.after, PseudoElement::After);
    if (want_marker) out.marker = pseudo_style(cache.marker, PseudoElement::Marker);
    return out;
    }();

    if (can_share) {
        auto& c = cache.sharing[cache.sharing_next++ % cache.sharing.size()];
        c.element = &element;
        c.parent = parent_element;
        c.parent_kin = parent_kin;
        c.kin = cache.next_kin++;
        c.name = name_word;
        c.ns = ns_word;
        c.id = id_word;
        c.is_root = is_root;
        c.classes = cache.subject_classes;
        pseudo_revalidation(results);
        c.results = results;
        c.parent_style = parent_style;
        c.styles = styles;
        cache.kin.set(&element, c.kin);
    }
    return styles;
}

StyleCache::Stats StyleCache::stats() const { return impl->stats; }

ComputedStyle Stylist::style_for_anonymous_box(const ComputedValues& parent) const {
    Cascade c{impl_->device, &parent, std::vector<Winner>(props::longhands().size()),
              std::vector<Winner>(props::longhands().size())};
    auto s = compute_style(c, &parent, PseudoElement::None, false);
    auto m = std::make_shared<ComputedValues>(*s);
    m->display = Display::block();
    return m;
}

std::vector<std::shared_ptr<const FontFaceRule>> font_face_rules(const Stylesheet& sheet, const ReadGuard& guard) {
    std::vector<std::shared_ptr<const FontFaceRule>> out;
    for (const auto& r : sheet.rules(guard))
        if (auto* f = std::get_if<std::shared_ptr<FontFaceRule>>(&r.rule)) out.push_back(*f);
    return out;
}

}  // namespace frelm
