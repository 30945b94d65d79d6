// CSS Syntax: the tokenizer and the component-value parser (tokens, functions and
// simple blocks), plus rule and declaration list parsing over component values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace frelm::syntax {

enum class TokenType : std::uint8_t {
    Ident, Function, AtKeyword, Hash, String, BadString, Url, BadUrl, Delim, Number,
    Percentage, Dimension, Whitespace, Cdo, Cdc, Colon, Semicolon, Comma,
    OpenSquare, CloseSquare, OpenParen, CloseParen, OpenCurly, CloseCurly, Eof,
};

struct Token {
    TokenType type = TokenType::Eof;
    std::string text;        // ident/function/at-keyword/hash/string/url value, dimension unit, delim char
    double number = 0;       // number, percentage, dimension
    bool is_integer = false; // number type flag
    bool hash_is_id = false; // hash type flag
    bool has_sign = false;   // the number was written with a + or -
};

/// Splits CSS text into tokens (preprocessing included). The list ends with Eof.
std::vector<Token> tokenize(std::string_view input);

/// A component value: a preserved token, a function with its arguments, or a simple block.
struct ComponentValue {
    enum class Kind : std::uint8_t { Token, Function, Block } kind = Kind::Token;
    Token token;                          // Token: the token; Function: name in text; Block: the opening token
    std::vector<ComponentValue> children; // Function arguments / block contents
    bool is(TokenType t) const { return kind == Kind::Token && token.type == t; }
    bool is_delim(char c) const { return is(TokenType::Delim) && token.text.size() == 1 && token.text[0] == c; }
    bool is_ident(std::string_view name) const;  // ASCII case-insensitive
    bool is_function(std::string_view name) const;
    bool is_block(TokenType open) const { return kind == Kind::Block && token.type == open; }
};

using ComponentList = std::vector<ComponentValue>;

/// Consumes tokens into component values (blocks and functions nested).
ComponentList parse_component_values(const std::vector<Token>& tokens);
ComponentList parse_component_values(std::string_view text);

struct Rule {
    bool is_at_rule = false;
    std::string name;     // at-rule name (no @), lower case
    ComponentList prelude;
    bool has_block = false;
    ComponentList block;  // contents of the {} block
};

/// Top-level rules of a stylesheet (CDO/CDC skipped) or of a block.
std::vector<Rule> parse_rule_list(const ComponentList& values, bool top_level);

struct RawDeclaration {
    std::string name;     // as written (custom properties keep their case)
    ComponentList value;  // trimmed, !important removed
    bool important = false;
};

/// A declaration list (block contents or a style attribute). At-rules and nested
/// rules inside it are skipped; invalid pieces are dropped up to the next ';'.
std::vector<RawDeclaration> parse_declaration_list(const ComponentList& values);

/// Serializes component values back to CSS text (for custom properties and tests).
std::string serialize(const ComponentList& values);
void serialize_into(const ComponentValue& v, std::string& out);

/// Drops leading and trailing whitespace tokens.
ComponentList trim(ComponentList values);

}  // namespace frelm::syntax
