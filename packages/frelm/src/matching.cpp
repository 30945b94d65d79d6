// Matching: takes the candidate rules of an element, gathered from each selector map, and
// its own declarations (presentational hints, style attribute); gives the declaration
// blocks that apply to it, ranked for the cascade (for the element, and for each
// pseudo-element that gets a box), and the answers that sharing compares: those of the
// attribute and state tests of gathering and the results of the rules to revalidate.
#include "matching.h"

namespace frelm::detail {

void RuleMatcher::match_element(std::vector<Applicable>& out, BitList& results) {
    out.clear();
    results.clear();
    gather(data_.map, &results);
    for (const MapEntry* c : candidates_) {
        const bool m = matches(*c);
        if (m) out.push_back(applicable(*c));
        if (c->revalidate) results.push_back(m);
    }
}

void RuleMatcher::revalidation(BitList& results) {
    results.clear();
    gather(data_.map, &results);
    for (const MapEntry* c : candidates_)
        if (c->revalidate) results.push_back(matches(*c));
    pseudo_revalidation(results);
}

void RuleMatcher::pseudo_revalidation(BitList& results) {
    gather(data_.pseudo_map, &results);
    for (const MapEntry* c : candidates_)
        if (c->revalidate && styled_pseudo(c->pseudo)) results.push_back(matches(*c));
}

bool RuleMatcher::match_pseudo_elements(bool want_marker, PseudoElementRules& out) {
    bool any_before = false, any_after = false, any_marker = false;
    gather(data_.pseudo_map, nullptr);
    for (const MapEntry* c : candidates_) {
        PseudoElement pe = c->pseudo;
        bool wanted = (pe == PseudoElement::Marker && want_marker) ||
                      ((pe == PseudoElement::Before || pe == PseudoElement::After) && c->sets_content);
        if (!wanted || !matches(*c)) continue;
        if (pe == PseudoElement::Before) any_before = true;
        else if (pe == PseudoElement::After) any_after = true;
        else any_marker = true;
    }
    if (!any_before && !any_after && !any_marker) return false;
    out.before.clear();
    out.after.clear();
    out.marker.clear();
    for (const MapEntry* c : candidates_) {
        PseudoElement pe = c->pseudo;
        std::vector<Applicable>* list = pe == PseudoElement::Before  ? (any_before ? &out.before : nullptr)
                                        : pe == PseudoElement::After ? (any_after ? &out.after : nullptr)
                                        : pe == PseudoElement::Marker ? (any_marker ? &out.marker : nullptr)
                                                                      : nullptr;
        if (list && matches(*c)) list->push_back(applicable(*c));
    }
    return true;
}

void add_own_blocks(std::vector<Applicable>& out, const HintSink& hints, const DeclarationBlock* style_attr) {
    for (const auto& h : hints)
        if (h) out.push_back({&h->impl(), PRES_HINT, PRES_HINT, 0, 0});
    if (style_attr)
        out.push_back({&style_attr->impl(), STYLE_ATTR_NORMAL, STYLE_ATTR_IMPORTANT, 0xFFFFFFFF, 0xFFFFFFFF});
}

}  // namespace frelm::detail
