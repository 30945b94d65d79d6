/*
 * Encodes code points as UTF-8 and decodes percent escapes. Both encoders share one body: the
 * strict one replaces surrogates first, then passes the rest on, and the Latin-1 conversion goes
 * through it byte by byte.
 */
#include <encoding/utf8.hpp>

namespace encoding {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = REPLACEMENT_CHARACTER;
    append_utf8_keeping_surrogates(out, cp);
}

void append_utf8_keeping_surrogates(std::string& out, std::uint32_t cp) {
    // This check also covers append_utf8, which filters surrogates only.
    if (cp > 0x10FFFF) cp = REPLACEMENT_CHARACTER;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For U+20AC the top four bits give E2, the middle six 82 and the low six AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    // Without the unsigned cast, a signed char E9 would widen to FFFFFFE9 and come out as U+FFFD.
    for (char c : latin1) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%", so "%4" fails here and is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // Together with the loop's own step this passes the whole escape, so decoded bytes
                // are not scanned again.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace encoding
