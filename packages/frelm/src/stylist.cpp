// The stylist: cascade data (selector maps) built from the sheets, and the cascade.
#include "declarations.h"
#include "invalidation.h"
#include "selector.h"

#include <frelm/stylist.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace frelm {

using syntax::ComponentList;
using syntax::ComponentValue;
using syntax::TokenType;


namespace {

struct RuleEntry {
    const ComplexSelector* selector;
    const DeclarationBlock::Impl* block;
    std::uint32_t specificity;
    std::uint32_t order;
    Origin origin;
};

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

struct SelectorMap {
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_id, by_class, by_tag;
    std::vector<std::uint32_t> universal;

    void insert(const ComplexSelector& sel, std::uint32_t index) {
        const Compound& last = sel.compounds.back();
        const SimpleSelector* id = nullptr;
        const SimpleSelector* cls = nullptr;
        const SimpleSelector* tag = nullptr;
        for (const auto& s : last.simples) {
            if (s.kind == SimpleSelector::Kind::Id && !id) id = &s;
            else if (s.kind == SimpleSelector::Kind::Class && !cls) cls = &s;
            else if (s.kind == SimpleSelector::Kind::Type && !tag) tag = &s;
        }
        if (id) by_id[id->name.word()].push_back(index);
        else if (cls) by_class[cls->name.word()].push_back(index);
        else if (tag) by_tag[tag->name.word()].push_back(index);
        else universal.push_back(index);
    }
};

}  // namespace

struct Stylist::Impl {
    Device device;
    std::vector<std::shared_ptr<const Stylesheet>> sheets;
    bool dirty = true;
    std::vector<RuleEntry> rules;
    SelectorMap map;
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
                    rules.push_back({&sel, &rule.declarations->impl(), sel.specificity, order++, origin});
                    map.insert(sel, idx);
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

struct Cascade {
    const Device& device;
    const ComputedValues* parent;
    std::vector<Winner> winners;
    std::vector<Winner> ua_winners;  // the user-agent origin's own winners, for "revert"
    std::map<std::string, Winner> custom_winners;
    using Tokens = std::shared_ptr<const ComponentList>;
    std::map<std::string, Tokens> custom_values;  // resolved; null = guaranteed-invalid
    std::set<std::string> resolving;
    std::size_t substitutions = 0;
    // A shorthand with var() is substituted and expanded once per block, not per longhand.
    std::map<std::pair<const void*, int>, std::optional<std::vector<ComponentList>>> expanded_shorthands;

    void add(const Applicable& a) {
        for (const auto& d : a.block->decls) {
            int rank = d.important ? a.important : a.normal;
            Winner& w = d.id == props::INVALID ? custom_winners[d.custom_name] : winners[d.id];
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
        auto w = custom_winners.find(name);
        Tokens result;
        if (w == custom_winners.end()) {
            result = inherited_custom(name);
        } else {
            const Declaration& d = *w->second.decl;
            int g = global_keyword(d.value);
            if (g == 1) {
                result = nullptr;
            } else if (g != 0) {
                result = inherited_custom(name);
            } else if (!d.has_var) {
                result = std::make_shared<const ComponentList>(d.value);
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

// Builds one computed style from the cascade's winners.
ComputedStyle compute_style(Cascade& c, const ComputedValues* parent, PseudoElement pseudo, bool is_root) {
    const auto& table = props::longhands();
    const ComputedValues& initial = ComputedValues::initial();
    auto style = std::make_shared<ComputedValues>(initial);
    style->pseudo = pseudo;
    if (parent) {
        for (std::size_t id = 0; id < table.size(); ++id)
            if (table[id].inherited) table[id].copy(*style, *parent);
        style->root_font_size = parent->root_font_size;
    } else {
        style->root_font_size = c.device.default_font_size;
    }

    // custom properties: inherited ones, then this element's
    if (!c.custom_winners.empty()) {
        // own values layered over the parent's set, which is shared rather than copied
        auto map = std::make_shared<CustomProperties>(parent ? parent->custom_properties : nullptr);
        for (auto& [name, w] : c.custom_winners) {
            auto v = c.custom(name);
            if (v) map->set(name, CustomPropertyValue{syntax::serialize(*v), v});
            else map->remove(name);
        }
        style->custom_properties = map;
    } else if (parent) {
        style->custom_properties = parent->custom_properties;
    }

    props::Context ctx;
    ctx.parent = parent;
    ctx.style = style.get();
    ctx.device = &c.device;
    ctx.root_font_size = style->root_font_size;

    auto apply = [&](props::PropertyId id) {
        const Winner* wp = &c.winners[id];
        if (!wp->decl) return;
        int g = global_keyword(wp->decl->value);
        if (g == 4 && wp->rank != UA_NORMAL && wp->rank != UA_IMPORTANT && c.ua_winners[id].decl) {
            // "revert" above the user-agent origin rolls back to that origin's value
            wp = &c.ua_winners[id];
            g = global_keyword(wp->decl->value);
        }
        const Winner& w = *wp;
        const Declaration& d = *w.decl;
        auto to_unset = [&] {
            if (table[id].inherited && parent) copy_property(id, *style, *parent);
            else copy_property(id, *style, initial);
        };
        if (g == 1) { copy_property(id, *style, initial); return; }
        if (g == 2) { copy_property(id, *style, parent ? *parent : initial); return; }
        if (g == 3 || g == 4) { to_unset(); return; }
        ctx.base_url = &w.block->base_url;
        const ComponentList* value = &d.value;
        ComponentList substituted;
        if (d.has_var) {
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
                if (!it->second) { to_unset(); return; }
                auto pos = std::find(sh.longhands.begin(), sh.longhands.end(), id) - sh.longhands.begin();
                substituted = (*it->second)[std::size_t(pos)];
            } else {
                auto s = c.substitute(d.value, 0);
                if (!s) { to_unset(); return; }
                substituted = syntax::trim(std::move(*s));
            }
            int g2 = global_keyword(substituted);
            if (g2 == 1) { copy_property(id, *style, initial); return; }
            if (g2 == 2) { copy_property(id, *style, parent ? *parent : initial); return; }
            if (g2 >= 3) { to_unset(); return; }
            value = &substituted;
        }
        if (!d.has_var) {
            // validated when parsed: cannot fail here
            props::compute(id, *value, ctx);
            return;
        }
        ComputedValues before = *style;  // a computer may write part of a value before failing
        if (!props::compute(id, *value, ctx)) {
            *style = std::move(before);
            to_unset();
        }
    };
    for (std::size_t id = 0; id < table.size(); ++id)
        if (table[id].early) apply(props::PropertyId(id));
    if (!parent) style->root_font_size = style->font_size;
    ctx.root_font_size = parent ? style->root_font_size : c.device.default_font_size;
    for (std::size_t id = 0; id < table.size(); ++id)
        if (!table[id].early) apply(props::PropertyId(id));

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

void sort_applicable(std::vector<Applicable>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Applicable& a, const Applicable& b) {
        if (a.normal != b.normal) return a.normal < b.normal;
        if (a.specificity != b.specificity) return a.specificity < b.specificity;
        return a.order < b.order;
    });
}

}  // namespace

ElementStyles Stylist::resolve_style(const Element& element, const ComputedValues* parent, const ReadGuard&) const {
    const Impl& im = *impl_;
    // candidate rules from the selector map
    std::vector<std::uint32_t> candidates;
    auto add_bucket = [&](const std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>& m, const Atom& key) {
        auto it = m.find(key.word());
        if (it != m.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    };
    if (auto id = element.id()) add_bucket(im.map.by_id, *id);
    element.each_class([&](const Atom& cls) { add_bucket(im.map.by_class, cls); });
    add_bucket(im.map.by_tag, element.local_name());
    Atom lower = element.local_name().to_ascii_lowercase();
    if (!(lower == element.local_name())) add_bucket(im.map.by_tag, lower);
    candidates.insert(candidates.end(), im.map.universal.begin(), im.map.universal.end());
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<Applicable> primary, before, after, marker;
    for (std::uint32_t idx : candidates) {
        const RuleEntry& r = im.rules[idx];
        if (!matches(*r.selector, element)) continue;
        Applicable a{r.block, normal_rank(r.origin), important_rank(r.origin), r.specificity, r.order};
        switch (r.selector->pseudo) {
        case PseudoElement::None: primary.push_back(a); break;
        case PseudoElement::Before: before.push_back(a); break;
        case PseudoElement::After: after.push_back(a); break;
        case PseudoElement::Marker: marker.push_back(a); break;
        default: break;
        }
    }
    // presentational hints and the style attribute
    HintSink hints;
    element.collect_presentational_hints(hints);
    for (const auto& h : hints)
        if (h) primary.push_back({&h->impl(), PRES_HINT, PRES_HINT, 0, 0});
    auto style_attr = element.style_attribute();
    if (style_attr)
        primary.push_back({&style_attr->impl(), STYLE_ATTR_NORMAL, STYLE_ATTR_IMPORTANT, 0xFFFFFFFF, 0xFFFFFFFF});

    bool is_root = element.is_root_element();
    auto run = [&](std::vector<Applicable>& list, const ComputedValues* inherit_from, PseudoElement pseudo, bool root) {
        sort_applicable(list);
        Cascade c{im.device, inherit_from, std::vector<Winner>(props::longhands().size()),
                  std::vector<Winner>(props::longhands().size()), {}, {}, {}, 0, {}};
        for (const auto& a : list) c.add(a);
        return compute_style(c, inherit_from, pseudo, root);
    };
    ElementStyles out;
    out.primary = run(primary, parent, PseudoElement::None, is_root);
    auto pseudo_style = [&](std::vector<Applicable>& list, PseudoElement pe) -> ComputedStyle {
        if (list.empty() || out.primary->display.is_none()) return nullptr;
        auto s = run(list, out.primary.get(), pe, false);
        if (pe != PseudoElement::Marker && s->content.kind != Content::Kind::Items) return nullptr;
        if (s->display.is_none()) return nullptr;
        return s;
    };
    out.before = pseudo_style(before, PseudoElement::Before);
    out.after = pseudo_style(after, PseudoElement::After);
    if (out.primary->display.list_item) out.marker = pseudo_style(marker, PseudoElement::Marker);
    return out;
}

ComputedStyle Stylist::style_for_anonymous_box(const ComputedValues& parent) const {
    Cascade c{impl_->device, &parent, std::vector<Winner>(props::longhands().size()),
              std::vector<Winner>(props::longhands().size()), {}, {}, {}, 0, {}};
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
