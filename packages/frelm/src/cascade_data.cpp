// Cascade data: takes the stylesheets in force for the device (at flush); gives the list
// of their style rules, one per selector, each with what a style pass reads of it, and the
// selector maps that put each rule in a bucket by what its subject must carry.
#include "cascade_data.h"

#include <algorithm>

namespace frelm {

namespace detail {

namespace {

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

props::PropertyId content_property() {
    static const props::PropertyId id = props::find_longhand("content");
    return id;
}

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

}  // namespace

void SelectorMap::insert(const RuleEntry& rule, std::uint32_t index) {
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

}  // namespace detail

void Stylist::Impl::collect(const std::vector<CssRule>& list, Origin origin, const ReadGuard& guard,
                            std::uint32_t& order, int depth) {
    if (depth > 32) return;
    for (const auto& r : list) {
        if (auto* sr = std::get_if<std::shared_ptr<StyleRule>>(&r.rule)) {
            const StyleRule& rule = **sr;
            keep.push_back(*sr);
            for (const auto& sel : rule.selectors->selectors) {
                auto idx = std::uint32_t(rules.size());
                const DeclarationBlock::Impl& block = rule.declarations->impl();
                bool content = std::any_of(block.decls.begin(), block.decls.end(),
                                           [](const Declaration& d) { return d.id == detail::content_property(); });
                rules.push_back({&sel, &block, sel.specificity, order++, origin, content,
                                 detail::reads_more_than_names(sel), detail::ancestor_keys(sel)});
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

void Stylist::Impl::rebuild(const ReadGuard& guard) {
    rules.clear();
    map = detail::SelectorMap{};
    pseudo_map = detail::SelectorMap{};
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

}  // namespace frelm
