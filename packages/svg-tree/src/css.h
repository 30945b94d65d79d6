// The CSS an SVG document's style sheets and style attributes hold, read for the SVG
// properties: simple selectors (type, universal, id, class, attribute, :first-child)
// with descendant and child combinators, and declaration lists.
#pragma once

#include "xml.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace svg_tree {

struct Declaration {
    std::string name;  ///< lower case
    std::string value;
    bool important = false;
};

/// "a: b; c: d" -> declarations, in order. Comments are dropped.
std::vector<Declaration> parse_declarations(std::string_view text);

struct SimpleSelector {
    enum class Kind : std::uint8_t { Type, Universal, Id, Class, AttrExists, AttrEquals, FirstChild };
    Kind kind = Kind::Universal;
    std::string name, value;
};

struct Compound {
    std::vector<SimpleSelector> parts;
    char combinator = 0;  ///< to the compound on the left: ' ' descendant, '>' child, 0 none
};

struct Selector {
    std::vector<Compound> compounds;  ///< left to right
    std::array<int, 3> specificity{};
};

struct Rule {
    Selector selector;
    std::vector<Declaration> declarations;
    std::size_t order = 0;
};

/// Every style rule of a sheet; at-rules and rules with selectors this reader does not
/// support are skipped.
void parse_stylesheet(std::string_view text, std::vector<Rule>& rules);

bool matches(const Selector& selector, const XmlDocument& doc, std::size_t element);

}  // namespace svg_tree
