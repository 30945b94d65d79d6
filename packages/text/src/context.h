// Scratch state of a layout context and the text analysis helpers built on ICU.
#pragma once

#include <text/layout.h>

#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <memory>

namespace text {

/// UTF-16 copy of a UTF-8 text with the byte offset of every UTF-16 unit (plus the end).
struct Utf16Text {
    icu::UnicodeString text;
    std::vector<std::uint32_t> byte_of;  ///< size = length + 1
    void assign(std::string_view utf8);
};

struct LayoutContext::Scratch {
    std::unique_ptr<icu::BreakIterator> line_breaker;
    std::unique_ptr<icu::BreakIterator> grapheme_breaker;
    std::unique_ptr<icu::BreakIterator> word_breaker;
    UBiDi* bidi = nullptr;
    Utf16Text utf16;
    Scratch();
    ~Scratch();
};

/// Byte offsets of grapheme boundaries (0 and the end included).
std::vector<std::uint32_t> grapheme_boundaries(icu::BreakIterator& breaker, const Utf16Text& text);

/// Decodes the UTF-8 character at a byte index; returns it and advances i.
char32_t decode_utf8(std::string_view s, std::size_t& i);

}  // namespace text
