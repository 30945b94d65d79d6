// Web font decompression: WOFF 1.0 and WOFF2 bodies into plain sfnt font files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quarn_dom {

/// Largest decompressed font accepted.
inline constexpr std::uint64_t FONT_SIZE_LIMIT = 128ull * 1024 * 1024;

/// The decompressed font file or the reason it could not be made.
struct FontDecodeResult {
    std::variant<std::vector<std::uint8_t>, std::string> value;

    bool ok() const { return std::holds_alternative<std::vector<std::uint8_t>>(value); }
    std::vector<std::uint8_t>& font() { return std::get<std::vector<std::uint8_t>>(value); }
    const std::string& error() const { return std::get<std::string>(value); }
};

/// WOFF 1.0: every table's offset and lengths are checked against the body, every
/// compressed table must inflate to exactly its stated length, and the sfnt size the
/// header states must equal the one the tables give.
FontDecodeResult decode_woff(std::span<const std::uint8_t> bytes);
/// WOFF2, through the system's decoder.
FontDecodeResult decode_woff2(std::span<const std::uint8_t> bytes);

/// The CSS engine's codes for the keywords of format().
enum class FontFormat : std::uint8_t {
    Undecided = 0,
    Collection = 1,
    EmbeddedOpenType = 2,
    OpenType = 3,
    Svg = 4,
    TrueType = 5,
    Woff = 6,
    Woff2 = 7,
};

/// The format named by a font body's first four bytes (Undecided when it names none or
/// the body is shorter).
FontFormat font_format_from_bytes(std::span<const std::uint8_t> bytes);

/// What a web-font response becomes: an undecided format is decided from the bytes;
/// WOFF and WOFF2 are decompressed, and passed on unchanged when that fails; a format
/// still undecided gives nothing.
std::optional<std::vector<std::uint8_t>> prepare_font_body(FontFormat format, std::vector<std::uint8_t> body);

}  // namespace quarn_dom
