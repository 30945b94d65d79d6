// The cascade: takes the matched declaration blocks of an element or pseudo-element,
// ranked by origin and importance, and its parent's style; gives the computed style, and
// what the cascade read beyond its declarations (for the matched-properties cache).
#include "cascade.h"

#include "custom_properties.h"

#include <algorithm>

namespace frelm::detail {

// Puts the list in ascending order of rank, then specificity, then order of appearance. The
// comparison is strict and both sorts are stable, so entries equal in all three keep the order
// they came in.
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
        // Held as a copy because the shifts below overwrite its slot. With specificities 1, 3, 2
        // in one rank, the 2 is lifted out, the 3 moves right and the 2 lands between them.
        const Applicable a = list[i];
        std::size_t j = i;
        for (; j > 0 && less(a, list[j - 1]); --j) list[j] = list[j - 1];
        list[j] = a;
    }
}

namespace {

// CSS Display 2.7: inline-level and internal table boxes become block-level.
void blockify(Display& d) {
    if (d.outside == DisplayOutside::Inline) {
        d.outside = DisplayOutside::Block;
        // Inline-block thus becomes a plain block rather than a flow-root. Other inner types are
        // kept, so inline-flex becomes a block-level flex container.
        if (d.inside == DisplayInside::FlowRoot) d.inside = DisplayInside::Flow;
    } else if (d.outside == DisplayOutside::Internal || d.outside == DisplayOutside::TableCaption) {
        d = Display::block();
    }
}

// A new style with the parent's inherited longhands and root font size.
std::shared_ptr<ComputedValues> inherited_style(const ComputedValues* parent, const Device& device) {
    // Starts from the initial values and overwrites the inherited longhands from the parent. A
    // property that no declaration wins is then already right, which is why StyleWriter::apply()
    // can return at once for it.
    auto style = std::make_shared<ComputedValues>(ComputedValues::initial());
    if (parent) {
        // the copiers of the inherited longhands, in property order
        static const std::vector<props::Copier> inherited_copiers = [] {
            std::vector<props::Copier> out;
            for (const auto& l : props::longhands())
                if (l.inherited) out.push_back(l.copy);
            return out;
        }();
        // Each copier touches its own longhand only, so the properties that are not inherited keep
        // their initial values even when there is a parent.
        for (props::Copier copy : inherited_copiers) copy(*style, *parent);
        style->root_font_size = parent->root_font_size;
    } else {
        style->root_font_size = device.default_font_size;
    }
    return style;
}

// Writes the winning declaration of each longhand into the style being built.
class StyleWriter {
public:
    // The context keeps pointers to the style, its parent and the device, so these must outlive
    // the writer. Values computed later see what earlier apply() calls have already written to the
    // style.
    StyleWriter(Cascade& c, const ComputedValues* parent, ComputedValues& style)
        : c_(c), parent_(parent), style_(style) {
        ctx_.parent = parent;
        ctx_.style = &style;
        ctx_.device = &c.device;
        ctx_.root_font_size = style.root_font_size;
    }
    void set_root_font_size(float size) { ctx_.root_font_size = size; }

    void apply(props::PropertyId id) {
        const Winner* wp = &c_.winners[id];
        if (!wp->decl) return;
        int g = wp->decl->global;
        // The rollback needs a user-agent winner to go to. Without one g stays 4, and
        // apply_keyword() treats that as unset; the same happens if the user-agent declaration is
        // itself a revert.
        if (g == 4 && wp->rank != UA_NORMAL && wp->rank != UA_IMPORTANT && c_.ua_winners[id].decl) {
            // "revert" above the user-agent origin rolls back to that origin's value
            wp = &c_.ua_winners[id];
            g = wp->decl->global;
        }
        if (g != 0) return apply_keyword(id, g);
        // Set for each winner, after any rollback, so that relative URLs resolve against the block
        // that supplied the value and not the one that was rolled back.
        ctx_.base_url = &wp->block->base_url;
        if (wp->decl->has_var) apply_substituted(id, *wp);
        else apply_plain(id, *wp);
    }

private:
    Cascade& c_;
    const ComputedValues* parent_;
    ComputedValues& style_;
    props::Context ctx_;
    const std::vector<props::Longhand>& table_ = props::longhands();
    const ComputedValues& initial_ = ComputedValues::initial();
    // Fetched once per writer, so the style's set of custom properties must be in place before the
    // first var() and must not be replaced while the writer is in use.
    SubstitutionCache::SetEntries* set_entries_ = nullptr;  // of style_.custom_properties, once needed

    // Without a parent, as on the root, even an inherited property falls back to its initial
    // value.
    void unset(props::PropertyId id) {
        if (table_[id].inherited && parent_) copy_property(id, style_, *parent_);
        else copy_property(id, style_, initial_);
    }
    // initial (1), inherit (2), unset (3), revert (4, where there is nothing to roll back to)
    void apply_keyword(props::PropertyId id, int g) {
        if (g == 1) {
            copy_property(id, style_, initial_);
        } else if (g == 2) {
            // Inheriting a property that is not normally inherited ties the style to a parent
            // value that the inherited longhands do not cover. The flag reaches the caller through
            // CascadeFacts.
            if (!table_[id].inherited) c_.reads_parent_reset = true;
            copy_property(id, style_, parent_ ? *parent_ : initial_);
        } else {
            unset(id);
        }
    }
    // A value without var(), validated when parsed: cannot fail here. One that reads no
    // context is computed once per pass (sheet declarations only).
    void apply_plain(props::PropertyId id, const Winner& w) {
        const Declaration& d = *w.decl;
        if (d.context_free && c_.substitution_cache && from_sheet(w.rank)) {
            // The slot is keyed by the declaration's address, so the declaration has to stay in
            // place as long as the cache does. Being a reference, it can be filled below without a
            // second lookup.
            auto& known = c_.substitution_cache->computed[&d];
            if (known) {
                copy_property(id, style_, *known);
                return;
            }
            props::compute(id, d.value, ctx_);
            // The cached style is a carrier for one property: only this longhand is meaningful in
            // it, and the others are just initial values that must not be copied out.
            known = std::make_unique<ComputedValues>(initial_);
            copy_property(id, *known, style_);
            return;
        }
        props::compute(id, d.value, ctx_);
    }
    // var(): substitute (or take the substitution made for the same set of custom
    // properties), check the result, then compute it
    void apply_substituted(props::PropertyId id, const Winner& w) {
        const Declaration& d = *w.decl;
        // Recorded before any early return, so the facts name the variables even if the value came
        // from the cache or turned out invalid.
        c_.var_decls.push_back(&d);
        SubstitutionCache::Entry fresh;
        // Points at the local entry unless the cache supplies one. Inline declarations, or a pass
        // without a cache, therefore work on a result that is dropped on return.
        SubstitutionCache::Entry* entry = &fresh;
        bool known = false;
        if (c_.substitution_cache && from_sheet(w.rank)) {
            if (!set_entries_) set_entries_ = &c_.substitution_cache->entries_for(style_.custom_properties);
            if (auto* e = c_.substitution_cache->find(d, id, *set_entries_, style_.custom_properties.get(), known))
                entry = e;
        }
        if (known && entry->computed) {
            copy_property(id, style_, *entry->computed);
            return;
        }
        // When find() gives an entry but leaves known false, the substitution is written into that
        // cached entry, and later elements with the same custom properties can reuse it.
        if (!known) substitute_longhand(c_, w, id, *entry);
        // The outcomes are tested in order: no value left after substitution, a CSS-wide keyword,
        // then a value that fails its check or cannot be computed. The first and last act as
        // unset, and do not fall back to a losing declaration.
        if (!entry->value) return unset(id);
        if (entry->global != 0) return apply_keyword(id, entry->global);
        if (!entry->valid || !props::compute(id, *entry->value, ctx_)) return unset(id);
        // Reached only after a successful compute. The test runs once per cached entry, and only a
        // value independent of context is stored; one that depends on the element, such as a
        // font-relative length, is computed anew each time.
        if (entry != &fresh && !entry->context_checked) {
            entry->context_checked = true;
            if (props::context_free(id, *entry->value)) {
                entry->computed = std::make_unique<ComputedValues>(initial_);
                copy_property(id, *entry->computed, style_);
            }
        }
    }
};

// Computed-value fix-ups that read several properties, or the parent's display.
void fix_up(ComputedValues& style, const ComputedValues* parent, PseudoElement pseudo, bool is_root) {
    // The float is cleared before display is looked at. An absolutely positioned box is still made
    // block-level below, through its position.
    if (style.position == Position::Absolute || style.position == Position::Fixed) style.float_ = Float::None;
    bool parent_is_flex_or_grid = parent && pseudo != PseudoElement::Marker &&
                                  (parent->display.inside == DisplayInside::Flex ||
                                   parent->display.inside == DisplayInside::Grid) &&
                                  !parent->display.is_contents();
    // Boxes with display none or contents are left out, since blockify() would otherwise be asked
    // to change an element that generates no box of its own.
    if (!style.display.is_none() && !style.display.is_contents()) {
        if (is_root || style.float_ != Float::None || style.position == Position::Absolute ||
            style.position == Position::Fixed || parent_is_flex_or_grid)
            blockify(style.display);
    }
    if (is_root && style.display.is_contents()) style.display = Display::block();
    // justify-items: legacy takes the parent's legacy value, else behaves as normal
    if (style.justify_items.keyword() == AlignKeyword::Legacy) {
        if (parent && (parent->justify_items.flags() & Alignment::LEGACY)) style.justify_items = parent->justify_items;
        else style.justify_items = Alignment::of(AlignKeyword::Normal);
    }
    // If one axis scrolls, the other may not stay visible or clip: x visible with y scroll gives x
    // auto, and x hidden with y clip gives y hidden. Two axes that are both visible or clip are
    // left alone. An axis changed by the first call cannot alter the second, because the other
    // axis was already a scrolling value.
    auto fix_overflow = [](Overflow& a, Overflow other) {
        bool other_scrolls = other != Overflow::Visible && other != Overflow::Clip;
        if (other_scrolls && a == Overflow::Visible) a = Overflow::Auto;
        if (other_scrolls && a == Overflow::Clip) a = Overflow::Hidden;
    };
    fix_overflow(style.overflow_x, style.overflow_y);
    fix_overflow(style.overflow_y, style.overflow_x);
}

}  // namespace

ComputedStyle compute_style(Cascade& c, const ComputedValues* parent, PseudoElement pseudo, bool is_root) {
    const auto& table = props::longhands();
    auto style = inherited_style(parent, c.device);
    style->pseudo = pseudo;
    // Has to come before the longhands are applied, because var() in them is resolved against this
    // set.
    style->custom_properties = custom_set(c, parent);
    StyleWriter writer(c, parent, *style);
    // the early longhands first, then the others, each in property order
    std::sort(c.touched.begin(), c.touched.end());
    for (props::PropertyId id : c.touched)
        if (table[id].early) writer.apply(id);
    if (!parent) style->root_font_size = style->font_size;
    writer.set_root_font_size(parent ? style->root_font_size : c.device.default_font_size);
    for (props::PropertyId id : c.touched)
        if (!table[id].early) writer.apply(id);
    fix_up(*style, parent, pseudo, is_root);
    return style;
}

Cascade CascadeBuffers::take(const Device& device, const ComputedValues* parent, SubstitutionCache* cache) {
    const std::size_t n = props::longhands().size();
    // The sizes differ on first use, and also when an earlier take() was never followed by
    // give_back(), since the tables were moved out; they are then built afresh.
    if (winners.size() != n || ua_winners.size() != n) {
        winners.assign(n, Winner{});
        ua_winners.assign(n, Winner{});
    } else {
        // Clears only the slots that were written, which keeps the cost in line with the
        // declarations and not with the number of longhands. This relies on each written slot
        // being listed in touched.
        for (props::PropertyId id : touched) winners[id] = ua_winners[id] = Winner{};
    }
    touched.clear();
    Cascade c{device, parent, std::move(winners), std::move(ua_winners)};
    c.touched = std::move(touched);
    touched.clear();
    c.custom_winners = std::move(custom_winners);
    c.custom_winners.clear();
    c.var_decls = std::move(var_decls);
    c.var_decls.clear();
    c.substitution_cache = cache;
    return c;
}

// Returns the tables with the written slots emptied, so the next take() can reuse the storage. The
// cascade's vectors are moved from, so it must not be used afterwards.
void CascadeBuffers::give_back(Cascade& c) {
    for (props::PropertyId id : c.touched) c.winners[id] = c.ua_winners[id] = Winner{};
    c.touched.clear();
    winners = std::move(c.winners);
    ua_winners = std::move(c.ua_winners);
    touched = std::move(c.touched);
    custom_winners = std::move(c.custom_winners);
    var_decls = std::move(c.var_decls);
}

ComputedStyle cascade_style(CascadeBuffers& buffers, SubstitutionCache& cache, const Device& device,
                            std::vector<Applicable>& list, const ComputedValues* parent, PseudoElement pseudo,
                            bool is_root, CascadeFacts* facts) {
    sort_applicable(list);
    Cascade c = buffers.take(device, parent, &cache);
    for (const auto& a : list) c.add(a);
    auto style = compute_style(c, parent, pseudo, is_root);
    if (facts) {
        facts->reads_parent_reset = c.reads_parent_reset;
        facts->own_customs = !c.custom_winners.empty();
        for (const Declaration* d : c.var_decls) {
            // Names are compared by address: declarations that share one list of names in the
            // cache add it once. The pointers belong to the cache and are not copies.
            const auto* names = &cache.names_of(*d);
            if (std::find(facts->var_names.begin(), facts->var_names.end(), names) == facts->var_names.end())
                facts->var_names.push_back(names);
        }
    }
    // Must follow the reading of the facts, because it moves the winner and declaration lists out
    // of the cascade.
    buffers.give_back(c);
    return style;
}

}  // namespace frelm::detail
