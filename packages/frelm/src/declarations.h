// The inside of a DeclarationBlock, shared by the sheet parser and the cascade.
#pragma once

#include "properties.h"
#include "syntax.h"

#include <frelm/stylesheet.h>

namespace frelm {

struct Declaration {
    props::PropertyId id = props::INVALID;  // longhand; INVALID for a custom property
    std::string custom_name;                // "--name" for custom properties
    syntax::ComponentList value;
    bool important = false;
    bool has_var = false;
    int shorthand = -1;  // with has_var: index of the shorthand whose whole value `value` is
    // worked out once when the declaration is stored, so that the cascade does not
    int global = 0;  // global_keyword(value)
    std::shared_ptr<const syntax::ComponentList> custom_tokens;  // custom property without var(): trimmed value
    std::string custom_text;                                      // and its serialization
    // a longhand whose computed value depends on nothing but its own text (no var(), no
    // global keyword, no font- or viewport-relative units, no reads of other properties):
    // a style pass may compute it once and copy the result into every element it wins on
    bool context_free = false;
};

struct DeclarationBlock::Impl {
    std::vector<Declaration> decls;
    std::string base_url;
};

/// Adds one parsed declaration (shorthands expanded, invalid values dropped). True when
/// something was added.
bool add_declaration(DeclarationBlock::Impl& block, const std::string& name, syntax::ComponentList value,
                     bool important);

/// Parses a declaration list into a new block.
std::shared_ptr<DeclarationBlock> parse_declaration_block(const syntax::ComponentList& body, std::string_view base_url);

/// The global keyword of a value, if it is one: 1 initial, 2 inherit, 3 unset, 4 revert.
int global_keyword(const syntax::ComponentList& value);

}  // namespace frelm
