// Custom properties and var(): takes the winning custom property declarations of a
// cascade and the parent's set; gives the element's set of custom property values, and the
// value of each declaration that holds var() after substitution, with the pass's caches of
// both.
#include "custom_properties.h"

#include <algorithm>

namespace frelm::detail {

using syntax::ComponentValue;
using syntax::TokenType;

namespace {

constexpr int MAX_SUBSTITUTION_DEPTH = 64;
// var() expansion that grows past this many component values is invalid (no blow-up).
constexpr std::size_t MAX_SUBSTITUTED_VALUES = 100000;

}  // namespace

// Looks up the result of d for id by the values its var() names have now. A new entry comes back
// with known false for the caller to fill, a matching one with known true. nullptr means that
// other values share the digest, so the caller must do without the cache.
SubstitutionCache::Entry* SubstitutionCache::find_by_values(const Declaration& d, props::PropertyId id,
                                                            const CustomProperties* customs, bool& known) {
    const auto& list = names_of(d);
    probe.clear();
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (const auto& name : list) {
        const CustomPropertyValue* v = customs ? customs->find(name) : nullptr;
        probe.push_back(v);
        digest = (digest ^ (v ? std::hash<std::string_view>()(v->text) : 0x9e3779b9u)) * 0x100000001b3ull;
    }
    // The key holds the declaration's address, so an entry has meaning only as long as that
    // declaration stays alive and unchanged.
    auto [it, inserted] = entries.try_emplace(Key{&d, id, digest});
    Entry& e = it->second;
    if (inserted) {
        // The texts are copied, as the probed values belong to a custom set that the entry may
        // outlive.
        for (const CustomPropertyValue* v : probe)
            e.inputs.push_back(v ? std::optional<std::string>(v->text) : std::nullopt);
        known = false;
        return &e;
    }
    // Equal digests don't prove equal values, so the texts are compared as well. Both lists follow
    // names_of(d) and so have the same length.
    for (std::size_t k = 0; k < probe.size(); ++k)
        if (bool(probe[k]) != bool(e.inputs[k]) || (probe[k] && probe[k]->text != *e.inputs[k])) return nullptr;
    known = true;
    return &e;
}

// Gathers the names that may be read, including those inside fallbacks: var(--a, var(--b)) gives
// --a and --b. The name is the first argument that isn't whitespace, hence the break; the
// recursion then finds the rest. A name already in out isn't added again.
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

// Null means that the parent gives no value. Tokens kept with the parent's value are shared;
// otherwise its text is parsed anew. The cast relies on parsed holding a ComponentList whenever it
// is set.
Cascade::Tokens Cascade::inherited_custom(const std::string& name) {
    if (!parent || !parent->custom_properties) return nullptr;
    const CustomPropertyValue* v = parent->custom_properties->find(name);
    if (!v) return nullptr;
    if (v->parsed) return std::static_pointer_cast<const ComponentList>(v->parsed);
    return std::make_shared<const ComponentList>(syntax::trim(syntax::parse_component_values(v->text)));
}

Cascade::Tokens Cascade::custom(const std::string& name) {
    // A stored null counts as an answer too, so an invalid property is worked out once per
    // cascade.
    if (auto it = custom_values.find(name); it != custom_values.end()) return it->second;
    auto* w = custom_winners.find(std::string_view(name));
    Tokens result;
    if (!w) {
        result = inherited_custom(name);
    } else {
        const Declaration& d = *w->second.decl;
        int g = d.global;
        // Keyword 1 leaves the property without a value even if the parent has one; the other
        // keywords take the parent's.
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
            // The mark stays while the value is worked out, so --a: var(--b) with --b: var(--a)
            // meets --a again in the third call and stops there. That call stores nothing, as the
            // first one still has to record the result for --a.
            resolving.insert(name);
            auto v = substitute(d.value, 0);
            resolving.erase(name);
            if (v) result = std::make_shared<const ComponentList>(std::move(*v));
        }
    }
    custom_values[name] = result;
    return result;
}

const std::string* Cascade::text_of(const ComponentList* value) const {
    for (const auto& [v, text] : known_texts)
        if (v == value) return text;
    return nullptr;
}

// The value of var()-bearing custom property declaration `d` from the pass's cache, when
// every custom property it reads is inherited or a plain value of this element (false:
// substitute it here).
bool Cascade::cached_custom(const Declaration& d, int rank, Tokens& out) {
    if (!substitution_cache || !from_sheet(rank)) return false;
    SubstitutionCache& sc = *substitution_cache;
    auto& probe = sc.text_probe;
    probe.clear();
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (const auto& n : sc.names_of(d)) {
        const std::string* text = nullptr;
        const auto* own = custom_winners.find(std::string_view(n));
        const int g = own ? own->second.decl->global : 0;
        if (own && g == 0) {
            // Since only plain and inherited values get past this point, the substitution below
            // can't run into a cycle. That is why custom() may try the cache before its resolving
            // check.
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
        // A failed substitution leaves e.value null, and that is remembered too: later hits return
        // true with a null out.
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
    // The pair points into the entry, so the entry must stay in place while this cascade uses
    // known_texts.
    if (out) known_texts.emplace_back(out.get(), &e.text);
    return true;
}

// Appends in to out with each var() replaced. On false, out may hold part of the result and must
// be dropped, as substitute() does. substitutions counts the calls over the whole cascade, not
// just for this value.
bool Cascade::substitute_into(const ComponentList& in, ComponentList& out, int depth) {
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
            // After the name comes either the end or a comma. var(--a,) has an empty fallback,
            // which is valid and adds nothing.
            if (k < v.children.size()) {
                if (!v.children[k].is(TokenType::Comma)) return false;
                has_fallback = true;
                fallback.assign(v.children.begin() + long(k) + 1, v.children.end());
            }
            Tokens value = custom(name);
            if (value) {
                // Checked before the copy. If each property holds the one before it twice,
                // starting from one value, 16 steps give 65536 and still fit, while the 17th would
                // give 131072 and is refused.
                if (out.size() + value->size() > MAX_SUBSTITUTED_VALUES) return false;
                out.insert(out.end(), value->begin(), value->end());
            } else if (has_fallback) {
                // The fallback is walked only when it is needed, so a bad var() in an unused one
                // doesn't fail the value.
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

std::optional<ComponentList> Cascade::substitute(const ComponentList& in, int depth) {
    ComponentList out;
    if (!substitute_into(in, out, depth)) return std::nullopt;
    return out;
}

std::shared_ptr<const CustomProperties> custom_set(Cascade& c, const ComputedValues* parent) {
    const auto& inherited = parent ? parent->custom_properties : nullptr;
    if (c.custom_winners.empty()) return inherited;
    // elements with the same declarations over inherited sets of the same values share one set
    bool cacheable = c.substitution_cache != nullptr;
    for (auto& [name, w] : c.custom_winners)
        if (!from_sheet(w.rank)) cacheable = false;
    std::shared_ptr<const CustomProperties>* slot = nullptr;
    if (cacheable) {
        auto& key = c.substitution_cache->set_probe;
        key.inherited = inherited ? inherited->digest() : std::array<std::uint64_t, 3>{};
        key.decls.clear();
        for (auto& [name, w] : c.custom_winners) key.decls.push_back(w.decl);
        auto it = c.substitution_cache->custom_sets.find(key);
        if (it == c.substitution_cache->custom_sets.end())
            it = c.substitution_cache->custom_sets.emplace(key, nullptr).first;
        // slot stays valid through the work below because c.custom() adds to custom_entries and
        // not to this map. A null in it means that the set is yet to be built.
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
        // Without the removal in the other case, a property that came out invalid would let the
        // inherited value show through.
        if (v) map->set(key, CustomPropertyValue{text ? *text : syntax::serialize(*v), v});
        else map->remove(key);
    }
    if (slot) *slot = map;
    return map;
}

// The order matters: the declarations must all be added before the set is made, and the buffers go
// back only after that, as the set is built from the winners they hold.
std::shared_ptr<const CustomProperties> own_custom_set(CascadeBuffers& buffers, SubstitutionCache& cache,
                                                       const Device& device, const std::vector<Applicable>& list,
                                                       const ComputedValues* parent) {
    Cascade c = buffers.take(device, parent, &cache);
    for (const auto& a : list) c.add(a);
    auto set = custom_set(c, parent);
    buffers.give_back(c);
    return set;
}

// Expects a fresh entry: when substitution or expansion fails, it is left untouched and so has no
// value.
void substitute_longhand(Cascade& c, const Winner& w, props::PropertyId id, SubstitutionCache::Entry& entry) {
    const Declaration& d = *w.decl;
    if (d.shorthand >= 0) {
        const props::Shorthand& sh = props::shorthands()[std::size_t(d.shorthand)];
        // A shorthand can be split only after substitution. Its parts are kept by block and
        // shorthand, failures included, so margin: var(--m) is expanded once for its four
        // longhands. With --m of 1px 2px, margin-top gets 1px and margin-right 2px.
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
            // id has to be one of the shorthand's longhands, since its position picks the part;
            // the size check above makes the two lists line up.
            auto pos = std::find(sh.longhands.begin(), sh.longhands.end(), id) - sh.longhands.begin();
            entry.value = (*it->second)[std::size_t(pos)];
        }
    } else if (auto s = c.substitute(d.value, 0)) {
        entry.value = syntax::trim(std::move(*s));
    }
    if (entry.value) {
        // A keyword such as inherit may turn up only now, out of a fallback for instance. It
        // leaves valid false, so global has to be looked at first.
        entry.global = global_keyword(*entry.value);
        entry.valid = entry.global == 0 && props::validate(id, *entry.value);
    }
}

}  // namespace frelm::detail
