// CSS Syntax Level 3, section 5: parsing component values, rule lists and
// declaration lists. Errors never stop the parser: the broken piece is dropped.
#include "syntax.h"

#include <frelm/atom.h>

#include <cmath>
#include <cstdio>

namespace frelm::syntax {

bool ComponentValue::is_ident(std::string_view name) const {
    return is(TokenType::Ident) && eq_ignore_ascii_case(token.text, name);
}
bool ComponentValue::is_function(std::string_view name) const {
    return kind == Kind::Function && eq_ignore_ascii_case(token.text, name);
}

namespace {

// The default covers OpenParen. Functions do not come through here; consume_component picks their
// closing parenthesis itself.
TokenType mirror(TokenType open) {
    switch (open) {
    case TokenType::OpenCurly: return TokenType::CloseCurly;
    case TokenType::OpenSquare: return TokenType::CloseSquare;
    default: return TokenType::CloseParen;
    }
}

constexpr int MAX_NESTING = 512;  // deeper blocks are flattened to tokens: no stack exhaustion

// Groups a flat token list into nested values by recursion. `pos` is the next unread token and
// `depth` the number of blocks open. The list must end in an Eof token: it is what stops the
// loops, and `pos` does not move past it.
struct ValueParser {
    const std::vector<Token>& tokens;
    std::size_t pos = 0;
    int depth = 0;

    const Token& peek() const { return tokens[pos]; }

    // 5.4.7 Consume a component value.
    ComponentValue consume_component(const Token& t) {
        // `t` has been read already, so `pos` stands on the token after it.
        ComponentValue v;
        v.token = t;
        bool opens = t.type == TokenType::OpenCurly || t.type == TokenType::OpenSquare ||
                     t.type == TokenType::OpenParen || t.type == TokenType::Function;
        // At the limit an opening token is returned without children, and the caller reads what
        // follows it as its siblings.
        if (!opens || depth >= MAX_NESTING) return v;
        ++depth;
        v.kind = t.type == TokenType::Function ? ComponentValue::Kind::Function : ComponentValue::Kind::Block;
        TokenType close = t.type == TokenType::Function ? TokenType::CloseParen : mirror(t.type);
        for (;;) {
            const Token& n = tokens[pos];
            // Eof is left unread, so each open level sees it and closes in turn: `(a` gives the
            // same tree as `(a)`.
            if (n.type == TokenType::Eof) break;
            ++pos;
            // The closing token is read but not stored, since the opening one implies it. A closer
            // of another sort is kept as a child: `(a]b)` holds a, ] and b.
            if (n.type == close) break;
            v.children.push_back(consume_component(n));
        }
        --depth;
        return v;
    }

    ComponentList all() {
        ComponentList out;
        while (peek().type != TokenType::Eof) {
            // A closing token that nothing opened ends up here as a plain value.
            const Token& t = tokens[pos++];
            out.push_back(consume_component(t));
        }
        return out;
    }
};

}  // namespace

ComponentList parse_component_values(const std::vector<Token>& tokens) {
    ValueParser p{tokens};
    return p.all();
}

ComponentList parse_component_values(std::string_view text) {
    auto tokens = tokenize(text);
    return parse_component_values(tokens);
}

ComponentList trim(ComponentList values) {
    // Only the ends are cut; whitespace between values stays. A list of nothing but whitespace
    // comes out empty.
    std::size_t b = 0, e = values.size();
    while (b < e && values[b].is(TokenType::Whitespace)) ++b;
    while (e > b && values[e - 1].is(TokenType::Whitespace)) --e;
    // With nothing to cut, the list is handed back whole instead of being rebuilt.
    if (b == 0 && e == values.size()) return values;
    return ComponentList(std::make_move_iterator(values.begin() + long(b)),
                         std::make_move_iterator(values.begin() + long(e)));
}

namespace {
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
}  // namespace

// 5.4.1 Consume a list of rules (over component values: blocks are already grouped).
std::vector<Rule> parse_rule_list(const ComponentList& values, bool top_level) {
    std::vector<Rule> rules;
    std::size_t i = 0;
    while (i < values.size()) {
        const ComponentValue& v = values[i];
        if (v.is(TokenType::Whitespace)) { ++i; continue; }
        if (v.is(TokenType::Cdo) || v.is(TokenType::Cdc)) {
            // Outside the top level these two tokens are not skipped: they fall through and become
            // part of a rule's prelude.
            if (top_level) { ++i; continue; }
        }
        Rule r;
        if (v.is(TokenType::AtKeyword)) {
            // 5.4.2 Consume an at-rule.
            r.is_at_rule = true;
            r.name = lower(v.token.text);
            ++i;
            // Ends at the first `;`, after the first {} block, or with the input, and the rule is
            // kept in each case. has_block tells `@import "a";` from `@media print {}`. The
            // prelude keeps its whitespace.
            while (i < values.size()) {
                const ComponentValue& p = values[i++];
                if (p.is(TokenType::Semicolon)) break;
                if (p.is_block(TokenType::OpenCurly)) {
                    r.has_block = true;
                    r.block = p.children;
                    break;
                }
                r.prelude.push_back(p);
            }
            rules.push_back(std::move(r));
            continue;
        }
        // 5.4.3 Consume a qualified rule: the prelude runs to a {} block; without one
        // the rule is a parse error and is dropped.
        while (i < values.size()) {
            // A semicolon does not end a qualified rule: `a; b {}` is one rule with the prelude
            // `a; b `.
            const ComponentValue& p = values[i++];
            if (p.is_block(TokenType::OpenCurly)) {
                r.has_block = true;
                r.block = p.children;
                break;
            }
            r.prelude.push_back(p);
        }
        if (r.has_block) rules.push_back(std::move(r));
    }
    return rules;
}

// 5.4.5 Consume a list of declarations.
std::vector<RawDeclaration> parse_declaration_list(const ComponentList& values) {
    std::vector<RawDeclaration> out;
    std::size_t i = 0;
    // Stops on the semicolon, not after it; the main loop steps over it.
    auto skip_to_semicolon = [&] {
        while (i < values.size() && !values[i].is(TokenType::Semicolon)) ++i;
    };
    while (i < values.size()) {
        const ComponentValue& v = values[i];
        if (v.is(TokenType::Whitespace) || v.is(TokenType::Semicolon)) { ++i; continue; }
        if (v.is(TokenType::AtKeyword)) {
            // An at-rule inside a declaration list: consumed and ignored.
            ++i;
            while (i < values.size()) {
                const ComponentValue& p = values[i++];
                if (p.is(TokenType::Semicolon) || p.is_block(TokenType::OpenCurly)) break;
            }
            continue;
        }
        if (!v.is(TokenType::Ident)) {
            // Not a declaration (a nested rule or garbage): drop up to the next ';'
            // or past a {} block.
            while (i < values.size() && !values[i].is(TokenType::Semicolon)) {
                // The block ends the dropped piece even without a semicolon: in `.a { top: 0 }
                // left: 0` reading goes on at `left`.
                if (values[i].is_block(TokenType::OpenCurly)) { ++i; break; }
                ++i;
            }
            continue;
        }
        // 5.4.6 Consume a declaration.
        ++i;
        while (i < values.size() && values[i].is(TokenType::Whitespace)) ++i;
        // A name without a colon is dropped alone: `color red; top: 0` still gives `top`.
        if (i >= values.size() || !values[i].is(TokenType::Colon)) {
            skip_to_semicolon();
            continue;
        }
        ++i;
        RawDeclaration d;
        // The name keeps its case. The value runs to the next semicolon at this level; one inside
        // a block or function is among that value's children and does not end it.
        d.name = v.token.text;
        while (i < values.size() && !values[i].is(TokenType::Semicolon)) d.value.push_back(values[i++]);
        d.value = trim(std::move(d.value));
        // "!important" at the end (the last two non-whitespace values).
        std::size_t n = d.value.size();
        if (n >= 2 && d.value[n - 1].is_ident("important")) {
            std::size_t k = n - 1;
            while (k > 0 && d.value[k - 1].is(TokenType::Whitespace)) --k;
            // The two parts may have whitespace between them. For `red ! important` n is 5 and k
            // goes from 4 to 3, where value[2] is the `!`; resize(2) leaves `red` and a space, and
            // trim removes the space. Without the `!`, `important` stays an ordinary part of the
            // value.
            if (k > 0 && d.value[k - 1].is_delim('!')) {
                d.important = true;
                d.value.resize(k - 1);
                d.value = trim(std::move(d.value));
            }
        }
        // A declaration with an empty value, as in `color:;`, is passed on as well.
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

void serialize_ident(std::string_view s, std::string& out) {
    // Escape only what would not re-tokenize as the same identifier.
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool ok = c >= 0x80 || c == '_' || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c >= '0' && c <= '9');
        // A digit at the start, or right after a leading `-`, would read as a number, so it is
        // escaped: `1a` becomes `\31 a` and `-5x` becomes `-\35 x`.
        if (ok && c >= '0' && c <= '9' && (i == 0 || (i == 1 && s[0] == '-'))) ok = false;
        if (ok) {
            out.push_back(char(c));
        } else {
            char buf[8];
            // The space ends the escape. Without it the `a` in `\31 a` would be read as one more
            // hex digit.
            std::snprintf(buf, sizeof buf, "\\%x ", c);
            out += buf;
        }
    }
}

void serialize_number(double v, std::string& out) {
    char buf[64];
    // Whole numbers below 1e15 are written without a decimal point. Others keep six significant
    // digits, so 0.1234567 becomes 0.123457.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        std::snprintf(buf, sizeof buf, "%.6g", v);
    }
    out += buf;
}

void serialize_string(std::string_view s, std::string& out) {
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        // A raw newline would end the string early, so it goes out as an escape, with a space to
        // end the hex digits.
        if (c == '\n') { out += "\\a "; continue; }
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

// Appends the text of one value and, by recursion, of its children. The closing bracket is written
// even when the input ended before it, so `(a` comes back as `(a)`.
void serialize_into(const ComponentValue& v, std::string& out) {
    const Token& t = v.token;
    if (v.kind == ComponentValue::Kind::Function) {
        serialize_ident(t.text, out);
        out.push_back('(');
        for (const auto& c : v.children) serialize_into(c, out);
        out.push_back(')');
        return;
    }
    if (v.kind == ComponentValue::Kind::Block) {
        char open = t.type == TokenType::OpenCurly ? '{' : t.type == TokenType::OpenSquare ? '[' : '(';
        char close = open == '{' ? '}' : open == '[' ? ']' : ')';
        out.push_back(open);
        for (const auto& c : v.children) serialize_into(c, out);
        out.push_back(close);
        return;
    }
    switch (t.type) {
    case TokenType::Ident: serialize_ident(t.text, out); break;
    // A function still in token form, as the nesting limit leaves it: only its opening is written,
    // and its contents follow as separate values.
    case TokenType::Function: serialize_ident(t.text, out); out.push_back('('); break;
    case TokenType::AtKeyword: out.push_back('@'); serialize_ident(t.text, out); break;
    case TokenType::Hash: out.push_back('#'); out += t.text; break;
    case TokenType::String: serialize_string(t.text, out); break;
    // A quote cut off by a newline is what reads back as a bad string.
    case TokenType::BadString: out += "\"\n"; break;
    // The address is always quoted, so characters such as spaces or parentheses in it need no
    // escapes of their own.
    case TokenType::Url: out += "url("; serialize_string(t.text, out); out.push_back(')'); break;
    case TokenType::BadUrl: out += "url(())"; break;
    case TokenType::Delim: out += t.text; break;
    case TokenType::Number:
        if (t.has_sign && t.number >= 0) out.push_back('+');
        serialize_number(t.number, out);
        break;
    case TokenType::Percentage: serialize_number(t.number, out); out.push_back('%'); break;
    case TokenType::Dimension:
        // `1em` is written as `1\65 m`, 65 being the hex code of `e`. A capital `E` comes out
        // small, which is the same unit.
        serialize_number(t.number, out);
        // A unit starting with 'e' followed by a digit would read as an exponent.
        if (!t.text.empty() && (t.text[0] == 'e' || t.text[0] == 'E')) out += "\\65 ", serialize_ident(t.text.substr(1), out);
        else serialize_ident(t.text, out);
        break;
    // Whatever whitespace the token stood for, one space is written.
    case TokenType::Whitespace: out.push_back(' '); break;
    case TokenType::Cdo: out += "<!--"; break;
    case TokenType::Cdc: out += "-->"; break;
    case TokenType::Colon: out.push_back(':'); break;
    case TokenType::Semicolon: out.push_back(';'); break;
    case TokenType::Comma: out.push_back(','); break;
    case TokenType::OpenSquare: out.push_back('['); break;
    case TokenType::CloseSquare: out.push_back(']'); break;
    case TokenType::OpenParen: out.push_back('('); break;
    case TokenType::CloseParen: out.push_back(')'); break;
    case TokenType::OpenCurly: out.push_back('{'); break;
    case TokenType::CloseCurly: out.push_back('}'); break;
    case TokenType::Eof: break;
    }
}

std::string serialize(const ComponentList& values) {
    std::string out;
    for (const auto& v : values) serialize_into(v, out);
    return out;
}

}  // namespace frelm::syntax
