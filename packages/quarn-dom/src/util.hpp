// Small text helpers of the document model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn_dom {

namespace entities {
struct NamedReference {
    const char* name;   // with its ";" when the reference needs one
    const char* value;  // UTF-8
};
struct NumericFixup {
    std::uint32_t number;
    const char* value;
};
extern const NamedReference NAMED[];
extern const std::size_t NAMED_COUNT;
extern const NumericFixup NUMERIC_FIXUPS[];
extern const std::size_t NUMERIC_FIXUP_COUNT;
extern const std::uint32_t DROPPED_CODEPOINTS[];
extern const std::size_t DROPPED_CODEPOINT_COUNT;
}  // namespace entities

/// Decodes HTML character references in text (named, decimal and hexadecimal).
std::string decode_html_entities(std::string_view text);

/// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

/// Escapes &, <, > (and in attribute values also " and ').
void append_escaped(std::string& out, std::string_view text, bool attribute);

/// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// The largest character boundary at or before `offset` (clamped to the text's end).
std::size_t floor_char_boundary(std::string_view text, std::size_t offset);

}  // namespace quarn_dom
