/*
 * Recognises a font container by its four-byte tag and turns a response body into bytes for the
 * font reader. A format the caller states is taken as given; the bytes are consulted only for
 * Undecided.
 */
#include "net/decode/font_decode.h"

#include <cstring>

namespace quarn_dom {

FontFormat font_format_from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return FontFormat::Undecided;
    const std::uint8_t* p = bytes.data();
    // Compared byte by byte because this tag holds zeros, not text.
    if (p[0] == 0x00 && p[1] == 0x01 && p[2] == 0x00 && p[3] == 0x00) return FontFormat::TrueType;
    if (std::memcmp(p, "OTTO", 4) == 0) return FontFormat::OpenType;
    if (std::memcmp(p, "true", 4) == 0) return FontFormat::TrueType;
    if (std::memcmp(p, "wOFF", 4) == 0) return FontFormat::Woff;
    if (std::memcmp(p, "wOF2", 4) == 0) return FontFormat::Woff2;
    return FontFormat::Undecided;
}

std::optional<std::vector<std::uint8_t>> prepare_font_body(FontFormat format, std::vector<std::uint8_t> body) {
    if (format == FontFormat::Undecided) format = font_format_from_bytes(body);
    if (format == FontFormat::Woff || format == FontFormat::Woff2) {
        FontDecodeResult result = format == FontFormat::Woff ? decode_woff(body) : decode_woff2(body);
        // font() returns a reference into result, so without the move the whole font would be
        // copied.
        if (result.ok()) return std::move(result.font());
        return body;  // passed on unchanged; the font reader may still make sense of it
    }
    if (format == FontFormat::Undecided) return std::nullopt;
    return body;
}

}  // namespace quarn_dom
