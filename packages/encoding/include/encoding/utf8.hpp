#pragma once
// UTF-8 and percent-encoding helpers shared by the whole program.

#include <cstdint>
#include <string>
#include <string_view>

namespace encoding {

inline constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Appends the UTF-8 form of one code point. A surrogate or a value past U+10FFFF is
// not a character: it is written as U+FFFD, so the output is always valid UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

// The same, but a surrogate is written as its own three bytes, which no valid UTF-8
// holds: for text from UTF-16 names (which may hold an unpaired surrogate) that must
// stay recognisably invalid rather than become U+FFFD.
void append_utf8_keeping_surrogates(std::string& out, std::uint32_t code_point);

// Bytes read as Latin-1 (ISO 8859-1), as UTF-8.
std::string latin1_to_utf8(std::string_view latin1);

// Replaces each "%" followed by two hexadecimal digits (either case) with the byte they
// give; every other byte, a lone or malformed "%" included, is kept as it is. The
// result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace encoding
