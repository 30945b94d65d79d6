// Selectors Level 4: parsing, specificity and matching against the element interface.
#pragma once

#include "syntax.h"

#include <frelm/computed.h>
#include <frelm/element.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace frelm {

class SelectorList;

enum class Combinator : std::uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

struct SimpleSelector {
    enum class Kind : std::uint8_t {
        Universal, Type, Id, Class, Attribute, State, Root, Empty, FirstChild, LastChild, OnlyChild,
        FirstOfType, LastOfType, OnlyOfType, NthChild, NthLastChild, NthOfType, NthLastOfType,
        Is, Where, Not, Has, Never, PseudoElement,
    };
    Kind kind = Kind::Universal;
    Atom name;                 // type (lower case), id, class, attribute local name (lower case)
    AttrOperation attr;
    StatePseudoClass state = StatePseudoClass::Other;
    std::int32_t a = 0, b = 0; // An+B
    std::shared_ptr<const SelectorList> list;  // :is :where :not :has, nth-*(of S)
    PseudoElement pseudo = PseudoElement::None;
};

struct Compound {
    std::vector<SimpleSelector> simples;
};

struct ComplexSelector {
    std::vector<Compound> compounds;          // left to right
    std::vector<Combinator> combinators;      // combinators[i] joins compounds[i] and compounds[i + 1]
    std::optional<Combinator> leading;        // relative selectors (:has arguments)
    std::uint32_t specificity = 0;            // ids << 20 | classes << 10 | types
    PseudoElement pseudo = PseudoElement::None;
    std::uint64_t state_dependencies = 0;     // ElementState bits the match reads (invalidation)
};

class SelectorList {
public:
    std::vector<ComplexSelector> selectors;
};

/// The ElementState bit a state pseudo-class reads (0 for those answered otherwise).
std::uint64_t state_bit(StatePseudoClass pc);

std::uint32_t make_specificity(std::uint32_t ids, std::uint32_t classes, std::uint32_t types);

/// Parses a selector list; none when any selector is invalid (the whole rule is dropped).
std::optional<SelectorList> parse_selector_list(const syntax::ComponentList& prelude);

/// Whether `e` matches `sel` (the pseudo-element, if any, is ignored here: the caller
/// picks rules by pseudo-element).
bool matches(const ComplexSelector& sel, const Element& e);

/// Class atoms (words) of an element, known to the caller for the length of a match.
struct KnownClasses {
    const Element* element;
    const std::uint64_t* words;
    std::size_t count;
    std::uint64_t lower_name;  // atom word of the ASCII-lower-case local name
};
/// Lets class tests on these elements skip the element interface on this thread until
/// cleared (an empty list).
void set_known_classes(const KnownClasses* list, std::size_t count);
bool matches_any(const SelectorList& list, const Element& e);

}  // namespace frelm
