// CSS Syntax Level 3, section 4: tokenization. Each branch follows the step of the
// standard it is named after.
#include "syntax.h"

#include <encoding/utf8.hpp>

#include <cmath>
#include <cstdlib>

namespace frelm::syntax {
namespace {

// Stands in for bytes that do not decode and for escapes that name no usable code point.
constexpr char32_t REPLACEMENT = 0xFFFD;
// Lies above U+10FFFF, so it cannot collide with a decoded code point. peek() and consume() return
// it past the end, which lets lookahead run without bounds checks.
constexpr char32_t END = 0xFFFFFFFF;

// 3.3 Preprocessing: decode UTF-8 (bad bytes become U+FFFD), CR LF / CR / FF become LF,
// NUL and surrogates become U+FFFD.
std::u32string preprocess(std::string_view in) {
    std::u32string out;
    // Each byte yields at most one code point, so the byte count is an upper bound and the string
    // never regrows.
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F; len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F; len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07; len = 4;
        } else {
            out.push_back(REPLACEMENT); ++i; continue;
        }
        // A sequence cut off by the end of input fails here, before the loop could read past the
        // buffer.
        bool ok = i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) ok = false; else cp = (cp << 6) | (d & 0x3F);
        }
        // Only the lead byte is skipped, so the byte that broke the sequence is examined again: E2
        // 41 gives U+FFFD and then "A".
        if (!ok) { out.push_back(REPLACEMENT); ++i; continue; }
        // A well-formed sequence with a forbidden value is replaced as a whole: C0 80 decodes to 0
        // in two bytes and becomes one U+FFFD.
        bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
        i += len;
        if (cp == '\r') {
            // The index is already past the CR, so a following LF is swallowed and the pair yields
            // one LF.
            if (i < in.size() && in[i] == '\n') ++i;
            cp = '\n';
        } else if (cp == '\f') {
            cp = '\n';
        } else if (cp == 0) {
            cp = REPLACEMENT;
        }
        out.push_back(cp);
    }
    return out;
}

using encoding::append_utf8;

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// END is above 0x80 and has to be excluded, otherwise consume_ident_sequence() would go on forever
// at the end of input.
bool is_non_ascii(char32_t c) { return c >= 0x80 && c != END; }
bool is_ident_start(char32_t c) { return is_letter(c) || is_non_ascii(c) || c == '_'; }
bool is_ident_char(char32_t c) { return is_ident_start(c) || is_digit(c) || c == '-'; }
// CR and FF need no test because preprocess() has turned them into LF.
bool is_ws(char32_t c) { return c == '\n' || c == '\t' || c == ' '; }
bool is_non_printable(char32_t c) { return c <= 8 || c == 0xB || (c >= 0xE && c <= 0x1F) || c == 0x7F; }

// Reads the decoded text through one cursor that all the consume methods share. next() takes a
// code point and picks a branch on it; where the chosen method has to see that code point itself,
// the branch steps back with reconsume() first.
class Tokenizer {
public:
    explicit Tokenizer(std::u32string s) : s_(std::move(s)) {}

    // The Eof token is kept as the last element, so the result is never empty.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            bool eof = t.type == TokenType::Eof;
            out.push_back(std::move(t));
            if (eof) break;
        }
        return out;
    }

private:
    std::u32string s_;
    // Can run past the end of the text, because consume() advances there too; reads therefore go
    // through bounds checks.
    std::size_t pos_ = 0;

    char32_t peek(std::size_t k = 0) const { return pos_ + k < s_.size() ? s_[pos_ + k] : END; }
    // Advancing at the end as well keeps each reconsume() balanced. For the input "a", the ident
    // loop reads "a" and END, reaching position 2, and steps back to 1, not to the "a" again.
    char32_t consume() { return pos_ < s_.size() ? s_[pos_++] : (++pos_, END); }
    void reconsume() { --pos_; }

    static Token simple(TokenType t) { Token k; k.type = t; return k; }

    // 4.3.8 Check if two code points are a valid escape.
    static bool valid_escape(char32_t a, char32_t b) { return a == '\\' && b != '\n'; }
    // 4.3.9 Check if three code points would start an ident sequence.
    static bool starts_ident(char32_t a, char32_t b, char32_t c) {
        if (a == '-') return is_ident_start(b) || b == '-' || valid_escape(b, c);
        if (is_ident_start(a)) return true;
        if (a == '\\') return valid_escape(a, b);
        return false;
    }
    // 4.3.10 Check if three code points would start a number.
    static bool starts_number(char32_t a, char32_t b, char32_t c) {
        if (a == '+' || a == '-') return is_digit(b) || (b == '.' && is_digit(c));
        if (a == '.') return is_digit(b);
        return is_digit(a);
    }

    // 4.3.1 Consume a token.
    Token next() {
        consume_comments();
        char32_t c = consume();
        if (c == END) return simple(TokenType::Eof);
        if (is_ws(c)) {
            while (is_ws(peek())) consume();
            return simple(TokenType::Whitespace);
        }
        switch (c) {
        case '"': case '\'': return consume_string(c);
        case '#':
            if (is_ident_char(peek()) || valid_escape(peek(), peek(1))) {
                Token t = simple(TokenType::Hash);
                // Must be worked out before the name is consumed, since it looks at the name's
                // first three code points. "#a1" sets the flag; "#1a" is still a Hash but leaves
                // it false.
                t.hash_is_id = starts_ident(peek(), peek(1), peek(2));
                t.text = consume_ident_sequence();
                return t;
            }
            return delim(c);
        case '(': return simple(TokenType::OpenParen);
        case ')': return simple(TokenType::CloseParen);
        case '+':
            // The sign goes back so that consume_number() reads it as part of the number.
            if (starts_number(c, peek(), peek(1))) { reconsume(); return consume_numeric(); }
            return delim(c);
        case ',': return simple(TokenType::Comma);
        case '-':
            if (starts_number(c, peek(), peek(1))) { reconsume(); return consume_numeric(); }
            // Has to come before the ident test, because "--" also starts an ident and "-->" would
            // otherwise become the ident "--" and a ">".
            if (peek() == '-' && peek(1) == '>') { consume(); consume(); return simple(TokenType::Cdc); }
            if (starts_ident(c, peek(), peek(1))) { reconsume(); return consume_ident_like(); }
            return delim(c);
        case '.':
            if (starts_number(c, peek(), peek(1))) { reconsume(); return consume_numeric(); }
            return delim(c);
        case ':': return simple(TokenType::Colon);
        case ';': return simple(TokenType::Semicolon);
        case '<':
            if (peek() == '!' && peek(1) == '-' && peek(2) == '-') {
                // The "<" is already consumed, so three more code points complete "<!--".
                pos_ += 3;
                return simple(TokenType::Cdo);
            }
            return delim(c);
        case '@':
            if (starts_ident(peek(), peek(1), peek(2))) {
                Token t = simple(TokenType::AtKeyword);
                t.text = consume_ident_sequence();
                return t;
            }
            return delim(c);
        case '[': return simple(TokenType::OpenSquare);
        case '\\':
            // The backslash is put back because consume_ident_sequence() has to see it to
            // recognise the escape.
            if (valid_escape(c, peek())) { reconsume(); return consume_ident_like(); }
            return delim(c);  // parse error
        case ']': return simple(TokenType::CloseSquare);
        case '{': return simple(TokenType::OpenCurly);
        case '}': return simple(TokenType::CloseCurly);
        default: break;
        }
        if (is_digit(c)) { reconsume(); return consume_numeric(); }
        if (is_ident_start(c)) { reconsume(); return consume_ident_like(); }
        return delim(c);
    }

    static Token delim(char32_t c) {
        Token t = simple(TokenType::Delim);
        append_utf8(t.text, c);
        return t;
    }

    // 4.3.2 Consume comments.
    void consume_comments() {
        while (peek() == '/' && peek(1) == '*') {
            pos_ += 2;
            while (pos_ < s_.size() && !(s_[pos_] == '*' && peek(1) == '/')) ++pos_;
            // An unclosed comment swallows the rest of the input; the cursor then stops exactly at
            // the end.
            pos_ = pos_ < s_.size() ? pos_ + 2 : s_.size();
        }
    }

    // 4.3.3 Consume a numeric token.
    Token consume_numeric() {
        Token t;
        consume_number(t);
        // The exponent has been taken by now, so "1e3" is a plain number, while "1em" leaves "em"
        // here as the unit of a Dimension.
        if (starts_ident(peek(), peek(1), peek(2))) {
            t.type = TokenType::Dimension;
            t.text = consume_ident_sequence();
        } else if (peek() == '%') {
            consume();
            t.type = TokenType::Percentage;
        } else {
            t.type = TokenType::Number;
        }
        return t;
    }

    // 4.3.12 Consume a number.
    void consume_number(Token& t) {
        std::string repr;
        t.is_integer = true;
        if (peek() == '+' || peek() == '-') { t.has_sign = true; repr.push_back(char(consume())); }
        while (is_digit(peek())) repr.push_back(char(consume()));
        // A dot without a digit after it stays in the input: "1." is the number 1 followed by a
        // Delim.
        if (peek() == '.' && is_digit(peek(1))) {
            repr.push_back(char(consume()));
            while (is_digit(peek())) repr.push_back(char(consume()));
            t.is_integer = false;
        }
        // Looks up to two code points past the "e" before taking it, so the "e" of a unit is left
        // alone. "2e3" gives 2000 and is not marked as an integer.
        if ((peek() == 'e' || peek() == 'E') &&
            (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            repr.push_back(char(consume()));
            // If no digit follows the "e", the condition above guarantees a sign with a digit
            // behind it.
            if (!is_digit(peek())) repr.push_back(char(consume()));
            while (is_digit(peek())) repr.push_back(char(consume()));
            t.is_integer = false;
        }
        double v = std::strtod(repr.c_str(), nullptr);
        // An overflowing literal such as 1e999 makes strtod return infinity; a large finite value
        // of the same sign replaces it.
        if (!std::isfinite(v)) v = v > 0 ? 3.4e38 : -3.4e38;
        t.number = v;
    }

    // 4.3.4 Consume an ident-like token.
    Token consume_ident_like() {
        std::string name = consume_ident_sequence();
        if (eq_ascii(name, "url") && peek() == '(') {
            consume();
            while (is_ws(peek()) && is_ws(peek(1))) consume();
            // The loop above leaves at most one whitespace, so a quote shows up in one of these
            // two places. For url( "x") the result is a Function, and the remaining space and the
            // string become tokens of their own. Without a quote the whole url is read as one
            // token.
            char32_t a = peek(), b = peek(1);
            if (a == '"' || a == '\'' || (is_ws(a) && (b == '"' || b == '\''))) {
                Token t = simple(TokenType::Function);
                t.text = std::move(name);
                return t;
            }
            return consume_url();
        }
        if (peek() == '(') {
            consume();
            Token t = simple(TokenType::Function);
            t.text = std::move(name);
            return t;
        }
        Token t = simple(TokenType::Ident);
        t.text = std::move(name);
        return t;
    }

    // Folds only the first argument, so the second must be lower case. The final length check
    // rejects longer names such as "urls".
    static bool eq_ascii(const std::string& a, const char* b) {
        std::size_t i = 0;
        for (; b[i]; ++i) {
            if (i >= a.size()) return false;
            char x = a[i];
            if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
            if (x != b[i]) return false;
        }
        return i == a.size();
    }

    // 4.3.5 Consume a string token.
    Token consume_string(char32_t ending) {
        Token t = simple(TokenType::String);
        for (;;) {
            char32_t c = consume();
            // The end of input closes an open string without making it a BadString.
            if (c == ending || c == END) return t;
            if (c == '\n') {
                // The newline goes back and becomes a Whitespace token of its own; the text read
                // so far is dropped.
                reconsume();
                t.type = TokenType::BadString;
                t.text.clear();
                return t;
            }
            if (c == '\\') {
                // A backslash as the last code point adds nothing, and the next turn sees END and
                // returns.
                if (peek() == END) continue;
                // An escaped newline continues the string on the next line and leaves no trace in
                // its text.
                if (peek() == '\n') { consume(); continue; }
                append_utf8(t.text, consume_escape());
                continue;
            }
            append_utf8(t.text, c);
        }
    }

    // 4.3.6 Consume a url token.
    Token consume_url() {
        Token t = simple(TokenType::Url);
        while (is_ws(peek())) consume();
        for (;;) {
            char32_t c = consume();
            if (c == ')' || c == END) return t;
            if (is_ws(c)) {
                while (is_ws(peek())) consume();
                // Whitespace may only trail: "url(a )" has the text "a", while "url(a b)" is a
                // BadUrl.
                if (peek() == ')' || peek() == END) { consume(); return t; }
                consume_bad_url_remnants();
                return simple(TokenType::BadUrl);
            }
            if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
                consume_bad_url_remnants();
                return simple(TokenType::BadUrl);
            }
            if (c == '\\') {
                if (valid_escape(c, peek())) { append_utf8(t.text, consume_escape()); continue; }
                consume_bad_url_remnants();
                return simple(TokenType::BadUrl);
            }
            append_utf8(t.text, c);
        }
    }

    // 4.3.14 Consume the remnants of a bad url.
    void consume_bad_url_remnants() {
        for (;;) {
            char32_t c = consume();
            if (c == ')' || c == END) return;
            // Taking the escape whole keeps an escaped ")" from ending the skip.
            if (valid_escape(c, peek())) consume_escape();
        }
    }

    // 4.3.7 Consume an escaped code point (the backslash is already consumed).
    char32_t consume_escape() {
        char32_t c = consume();
        if (c == END) return REPLACEMENT;
        if (is_hex(c)) {
            char32_t v = hex_value(c);
            // With the digit already read this takes at most six, so the value stays within
            // 0xFFFFFF and cannot overflow.
            for (int k = 0; k < 5 && is_hex(peek()); ++k) v = v * 16 + hex_value(consume());
            // One whitespace after the digits belongs to the escape: "\41 b" reads as "Ab".
            if (is_ws(peek())) consume();
            if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return REPLACEMENT;
            return v;
        }
        // Any other code point stands for itself.
        return c;
    }
    static char32_t hex_value(char32_t c) {
        if (is_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return c - 'A' + 10;
    }

    // 4.3.11 Consume an ident sequence.
    std::string consume_ident_sequence() {
        std::string out;
        for (;;) {
            char32_t c = consume();
            if (is_ident_char(c)) {
                append_utf8(out, c);
            } else if (valid_escape(c, peek())) {
                append_utf8(out, consume_escape());
            } else {
                // The code point that ended the name belongs to the next token.
                reconsume();
                return out;
            }
        }
    }
};

}  // namespace

// Malformed input does not fail the call; it shows up as Delim, BadString or BadUrl tokens in the
// list.
std::vector<Token> tokenize(std::string_view input) { return Tokenizer(preprocess(input)).run(); }

}  // namespace frelm::syntax
