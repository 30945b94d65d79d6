// HTML character references, UTF-8 and escaping.
#include "util.hpp"

#include <encoding/utf8.hpp>

#include <algorithm>
#include <cstring>

namespace quarn_dom {

// Decodes HTML character references, escapes text for markup, and checks or cuts UTF-8 by its byte
// patterns. decode_html_entities copies plain text through and sends each reference down one of
// two paths: numbers to append_numeric, which may replace, remap or drop them, and names to
// find_named. The append functions add to the caller's string and keep what it already holds.
void append_utf8(std::string& out, char32_t c) { encoding::append_utf8(out, std::uint32_t(c)); }

namespace {

// Lists what ends a name; any other byte passes, including punctuation and non-ASCII bytes.
bool is_name_char(char c) {
    return c != '\t' && c != '\n' && c != '\f' && c != ' ' && c != '<' && c != '&' && c != '#' && c != ';';
}

// Binary search, so NAMED must stay sorted by byte value. The match is exact and case-sensitive,
// and a trailing semicolon counts as part of the name.
const char* find_named(std::string_view name) {
    const auto* begin = entities::NAMED;
    const auto* end = entities::NAMED + entities::NAMED_COUNT;
    const auto* it = std::lower_bound(begin, end, name, [](const entities::NamedReference& r, std::string_view n) {
        return std::string_view(r.name) < n;
    });
    if (it != end && std::string_view(it->name) == name) return it->value;
    return nullptr;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed is_hex. Setting bit 0x20 lowercases letters: 'B' becomes 'b',
// giving 1 + 10 = 11.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

void append_numeric(std::string& out, std::uint64_t num, bool overflow) {
    if (overflow || num > 0x10FFFF) {
        out += "\xEF\xBF\xBD";
        return;
    }
    // The fixup table comes before the surrogate and dropped checks, so an entry there wins over
    // both.
    for (std::size_t i = 0; i < entities::NUMERIC_FIXUP_COUNT; ++i)
        if (entities::NUMERIC_FIXUPS[i].number == num) {
            out += entities::NUMERIC_FIXUPS[i].value;
            return;
        }
    // Surrogates are not characters and have no valid UTF-8 form.
    if (num >= 0xD800 && num <= 0xDFFF) {
        out += "\xEF\xBF\xBD";
        return;
    }
    const auto* end = entities::DROPPED_CODEPOINTS + entities::DROPPED_CODEPOINT_COUNT;
    if (std::find(entities::DROPPED_CODEPOINTS, end, std::uint32_t(num)) != end) return;
    append_utf8(out, char32_t(num));
}

}  // namespace

std::string decode_html_entities(std::string_view s) {
    if (s.find('&') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (j < s.size() && s[j] == '#') {
            ++j;
            bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
            std::size_t digits_start = hex ? j + 1 : j;
            std::size_t k = digits_start;
            std::uint64_t num = 0;
            bool overflow = false;
            while (k < s.size() && (hex ? is_hex(s[k]) : (s[k] >= '0' && s[k] <= '9'))) {
                num = num * (hex ? 16 : 10) + std::uint64_t(hex ? hex_value(s[k]) : s[k] - '0');
                // Pinning the value just past the limit keeps a long run of digits from wrapping
                // round to a valid number; the flag stays set while the remaining digits are
                // consumed.
                if (num > 0x10FFFF) overflow = true, num = 0x110000;
                ++k;
            }
            // For "&#x;" just the ampersand is written here, and "#x;" follows as ordinary text.
            if (k == digits_start) {  // no digits: not a reference
                out += '&';
                ++i;
                continue;
            }
            if (k < s.size() && s[k] == ';') ++k;
            append_numeric(out, num, overflow);
            i = k;
            continue;
        }
        // a name of up to 32 characters, then an optional ";"
        std::size_t k = j;
        while (k < s.size() && k - j < 32 && is_name_char(s[k])) ++k;
        // Advancing by one lets the second ampersand of "&&" start a reference of its own.
        if (k == j) {
            out += '&';
            ++i;
            continue;
        }
        std::size_t end = k;
        if (end < s.size() && s[end] == ';') ++end;
        std::string_view ref = s.substr(j, end - j);
        if (const char* v = find_named(ref)) {
            out += v;
        } else {
            // the longest known prefix (at least two characters), the rest kept as text
            bool found = false;
            for (std::size_t x = ref.size() - 1; x > 1; --x) {
                if (const char* p = find_named(ref.substr(0, x))) {
                    out += p;
                    out += ref.substr(x);
                    found = true;
                    break;
                }
            }
            if (!found) {
                out += '&';
                out += ref;
            }
        }
        // Scanning resumes after the reference in the input, so an ampersand produced by decoding
        // is not decoded again.
        i = end;
    }
    return out;
}

// Quotes are escaped just for attributes, where they could end the value. Existing references are
// not recognised: "&amp;" becomes "&amp;amp;".
void append_escaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) out += "&quot;";
            else out += c;
            break;
        case '\'':
            if (attribute) out += "&#x27;";
            else out += c;
            break;
        default: out += c;
        }
    }
}

bool is_valid_utf8(std::string_view b) {
    std::size_t i = 0;
    while (i < b.size()) {
        unsigned char c = static_cast<unsigned char>(b[i]);
        // The high bits of the lead byte give the length; 0 marks a stray continuation byte or an
        // impossible lead.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > b.size()) return false;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(b[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects values written in more bytes than needed, such as C0 80 for 0, as well as
        // surrogates and values beyond Unicode.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Steps back over continuation bytes so a cut does not split a character: in bytes 61 C3 A9,
// offset 2 becomes 1. Offsets past the end become the size.
std::size_t floor_char_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

}  // namespace quarn_dom
