// The stylist: the sheets and device of a document, and style resolution as a sequence of
// steps, each in a file of its own: the cascade data built from the sheets
// (cascade_data.cpp), gathering candidate rules (candidates.cpp), matching (matching.cpp),
// sharing and the matched-properties cache (sharing.cpp), the cascade (cascade.cpp), and
// custom properties and var() (custom_properties.cpp).
#include "cascade_data.h"
#include "custom_properties.h"
#include "sharing.h"

#include <frelm/stylist.h>

#include <algorithm>

namespace frelm {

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

// The state of one thread's style pass: the ancestor filter, the buffers of each step, and
// what sharing and the caches hand on. Made anew for other cascade data.
struct StyleCache::Impl {
    const Stylist::Impl* stylist = nullptr;
    std::uint64_t generation = 0;
    detail::AncestorFilter filter;
    std::vector<const detail::MapEntry*> candidates;
    std::vector<detail::Applicable> primary;
    detail::PseudoElementRules pseudo;
    detail::BitList results;  // of the element in hand: what sharing compares
    detail::CascadeBuffers buffers;
    detail::SubstitutionCache substitutions;
    detail::MatchedPropertiesCache matched;
    detail::StyleSharing sharing;
    StyleCache::Stats stats;

    Impl& for_data(const Stylist::Impl& s) {
        if (stylist == &s && generation == s.generation) return *this;
        stylist = &s;
        generation = s.generation;
        filter.clear();
        matched.clear();
        sharing.clear();
        substitutions.clear();
        return *this;
    }
};

StyleCache::StyleCache() : impl(std::make_unique<Impl>()) {}
StyleCache::~StyleCache() = default;
StyleCache::Stats StyleCache::stats() const { return impl->stats; }

namespace {

// Clears the known classes when the resolve ends, however it ends.
struct KnownClassesScope {
    KnownClassesScope(const std::vector<KnownClasses>& k) { set_known_classes(k.data(), k.size()); }
    ~KnownClassesScope() { set_known_classes(nullptr, 0); }
};

// The element's primary style from its matched blocks: from the matched-properties cache
// when its inputs allow (`reusable`, sharing.h), else cascaded.
ComputedStyle primary_style(StyleCache::Impl& pass, const Device& device, const detail::Subject& subject,
                            const ComputedStyle& parent_style, bool reusable) {
    const ComputedValues* parent = parent_style.get();
    detail::sort_applicable(pass.primary);
    auto cascade = [&](detail::CascadeFacts* facts) {
        ++pass.stats.cascaded;
        return detail::cascade_style(pass.buffers, pass.substitutions, device, pass.primary, parent,
                                     PseudoElement::None, subject.is_root, facts);
    };
    if (!reusable) return cascade(nullptr);
    const auto found = pass.matched.find(subject.is_root, pass.primary, parent);
    if (found.style) {
        ++pass.stats.matched;
        return found.style;
    }
    if (found.near) {
        auto customs = found.near->facts.own_customs
                           ? detail::own_custom_set(pass.buffers, pass.substitutions, device, pass.primary, parent)
                           : parent->custom_properties;
        if (auto style = detail::MatchedPropertiesCache::with_custom_properties(*found.near, std::move(customs))) {
            ++pass.stats.matched;
            pass.matched.remember(parent_style, found.near->facts, style);
            return style;
        }
    }
    detail::CascadeFacts facts;
    auto style = cascade(&facts);
    pass.matched.remember(parent_style, std::move(facts), style);
    return style;
}

// A pseudo-element's style from its matched blocks, under the element's primary style;
// null when it makes no box (::before and ::after without content items, display: none).
ComputedStyle pseudo_element_style(StyleCache::Impl& pass, const Device& device, std::vector<detail::Applicable>& list,
                                   const ComputedStyle& primary, PseudoElement pe) {
    if (list.empty()) return nullptr;
    auto s = detail::cascade_style(pass.buffers, pass.substitutions, device, list, primary.get(), pe, false);
    if (pe != PseudoElement::Marker && s->content.kind != Content::Kind::Items) return nullptr;
    if (s->display.is_none()) return nullptr;
    return s;
}

// The styles of ::before, ::after and (for a list item) ::marker.
void pseudo_element_styles(StyleCache::Impl& pass, const Device& device, detail::RuleMatcher& matcher,
                           ElementStyles& out) {
    const bool want_marker = out.primary->display.list_item;
    if (!matcher.match_pseudo_elements(want_marker, pass.pseudo)) return;
    out.before = pseudo_element_style(pass, device, pass.pseudo.before, out.primary, PseudoElement::Before);
    out.after = pseudo_element_style(pass, device, pass.pseudo.after, out.primary, PseudoElement::After);
    if (want_marker)
        out.marker = pseudo_element_style(pass, device, pass.pseudo.marker, out.primary, PseudoElement::Marker);
}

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
                                     StyleCache& cache) const {
    StyleCache::Impl& pass = cache.impl->for_data(*impl_);
    // the element and its ancestors, for gathering and matching
    pass.filter.enter(element);
    KnownClassesScope known(pass.filter.known());
    const detail::Subject subject = detail::subject_of(element, pass.filter);
    detail::RuleMatcher matcher(*impl_, subject, pass.filter, pass.candidates);
    HintSink hints;
    element.collect_presentational_hints(hints);
    const auto style_attr = element.style_attribute();
    const bool reusable = detail::reusable_inputs(hints, style_attr.get());

    // sharing: the styles of an earlier element with the same inputs
    const bool share = detail::StyleSharing::applies(reusable, parent_style);
    const detail::SharingKey key = share ? pass.sharing.key(subject, parent_style) : detail::SharingKey{};
    if (share)
        if (const ElementStyles* shared = pass.sharing.find(key, matcher, pass.results)) {
            ++pass.stats.shared;
            return *shared;
        }

    // matching, then the cascade of the element and its pseudo-elements
    matcher.match_element(pass.primary, pass.results);
    detail::add_own_blocks(pass.primary, hints, style_attr.get());
    ElementStyles styles;
    styles.primary = primary_style(pass, impl_->device, subject, parent_style, reusable);
    if (!styles.primary->display.is_none()) pseudo_element_styles(pass, impl_->device, matcher, styles);

    if (share) {
        matcher.pseudo_revalidation(pass.results);
        pass.sharing.remember(key, pass.results, styles);
    }
    return styles;
}

ComputedStyle Stylist::style_for_anonymous_box(const ComputedValues& parent) const {
    detail::Cascade c{impl_->device, &parent, std::vector<detail::Winner>(props::longhands().size()),
                      std::vector<detail::Winner>(props::longhands().size())};
    auto s = detail::compute_style(c, &parent, PseudoElement::None, false);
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
