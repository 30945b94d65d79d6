// Matching: takes the candidate rules of an element, gathered from each selector map, and
// its own declarations (presentational hints, style attribute); gives the declaration
// blocks that apply to it, ranked for the cascade (for the element, and for each
// pseudo-element that gets a box), and the answers that sharing compares: those of the
// attribute and state tests of gathering and the results of the rules to revalidate.
#pragma once

#include "candidates.h"
#include "cascade.h"

#include <memory>
#include <vector>

namespace frelm::detail {

// The matched blocks of the pseudo-elements that get a box.
struct PseudoElementRules {
    std::vector<Applicable> before, after, marker;
};

// Whether resolve_style styles this pseudo-element (rules for the others never count).
inline bool styled_pseudo(PseudoElement pe) {
    return pe == PseudoElement::Before || pe == PseudoElement::After || pe == PseudoElement::Marker;
}

class RuleMatcher {
public:
    // `candidates` is the pass's buffer for the gathered rules.
    RuleMatcher(const Stylist::Impl& data, const Subject& subject, const AncestorFilter& filter,
                std::vector<const MapEntry*>& candidates)
        : data_(data), subject_(subject), filter_(filter), candidates_(candidates) {}

    // The element's rules: the blocks of those it matches into `out`; the answers of the
    // tests that gathered them and the results of the rules to revalidate into `results`
    // (both emptied first).
    void match_element(std::vector<Applicable>& out, BitList& results);
    // What sharing compares, without cascading: `results` emptied, then the answers and
    // results match_element gives, then those of pseudo_revalidation.
    void revalidation(BitList& results);
    // The same for the rules of the pseudo-elements that are styled, whatever they declare
    // (an element that takes another's style takes its pseudo-elements' styles too), appended.
    void pseudo_revalidation(BitList& results);
    // The blocks of each pseudo-element that gets a box into `out`: ::before and ::after
    // get one only when a matching rule declares `content`, ::marker (when `want_marker`)
    // when some rule matches. False when none does (and `out` is left as it was).
    bool match_pseudo_elements(bool want_marker, PseudoElementRules& out);

private:
    const Stylist::Impl& data_;
    const Subject& subject_;
    const AncestorFilter& filter_;
    std::vector<const MapEntry*>& candidates_;

    void gather(const SelectorMap& map, BitList* presence) {
        gather_candidates(map, subject_, filter_, candidates_, presence);
    }
    bool matches(const MapEntry& c) const { return frelm::matches(*data_.rules[c.rule].selector, subject_.element); }
    Applicable applicable(const MapEntry& c) const {
        const RuleEntry& r = data_.rules[c.rule];
        return Applicable{r.block, normal_rank(r.origin), important_rank(r.origin), r.specificity, r.order};
    }
};

// Appends the element's own blocks: its presentational hints and its style attribute.
void add_own_blocks(std::vector<Applicable>& out, const HintSink& hints, const DeclarationBlock* style_attr);

}  // namespace frelm::detail
