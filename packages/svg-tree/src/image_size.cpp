/*
 * Recognises PNG, GIF, JPEG and WebP by their leading bytes and reads the pixel size from the
 * header without decoding the image.
 */
#include "image_size.h"

#include <cstring>

namespace svg_tree {

namespace {

// These readers check no bounds; each caller makes sure beforehand that the bytes exist.
std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | std::uint32_t(p[2]) << 16; }

std::optional<RasterInfo> jpeg_size(std::span<const std::uint8_t> b) {
    // Starts after the two-byte start marker and steps from segment to segment until a frame
    // header gives the size.
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xff) return std::nullopt;
        std::uint8_t marker = b[i + 1];
        // A marker may be preceded by extra 0xff fill bytes, so move on by one byte only.
        if (marker == 0xff) {
            ++i;
            continue;
        }
        // These markers stand alone, with no length field after them.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            i += 2;
            continue;
        }
        std::uint32_t len = be16(&b[i + 2]);
        if (len < 2) return std::nullopt;
        // 0xc0 to 0xcf are frame headers except for 0xc4, 0xc8 and 0xcc, which share the range but
        // carry no size.
        bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (sof) {
            if (i + 9 > b.size()) return std::nullopt;
            // Height comes before width in a frame header.
            return RasterInfo{ImageKind::Jpeg, be16(&b[i + 7]), be16(&b[i + 5])};
        }
        // The length counts its own two bytes but not the marker's, hence the 2.
        i += 2 + len;
    }
    return std::nullopt;
}

std::optional<RasterInfo> webp_size(std::span<const std::uint8_t> b) {
    // The furthest read below is at offset 12 + 17 = 29, so 30 bytes cover all three layouts.
    if (b.size() < 30) return std::nullopt;
    const std::uint8_t* c = b.data() + 12;
    if (std::memcmp(c, "VP8X", 4) == 0) return RasterInfo{ImageKind::Webp, le24(c + 12) + 1, le24(c + 15) + 1};
    if (std::memcmp(c, "VP8L", 4) == 0) {
        if (c[8] != 0x2f) return std::nullopt;
        std::uint32_t bits = c[9] | std::uint32_t(c[10]) << 8 | std::uint32_t(c[11]) << 16 | std::uint32_t(c[12]) << 24;
        // Two 14-bit fields hold the width and height, each less one: a stored 99 means 100
        // pixels.
        return RasterInfo{ImageKind::Webp, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
    }
    if (std::memcmp(c, "VP8 ", 4) == 0) {
        if (c[11] != 0x9d || c[12] != 0x01 || c[13] != 0x2a) return std::nullopt;
        // The lower 14 bits are the size; the upper two are a scaling hint and are masked off.
        return RasterInfo{ImageKind::Webp, le16(c + 14) & 0x3fff, le16(c + 16) & 0x3fff};
    }
    return std::nullopt;
}

}  // namespace

std::optional<RasterInfo> raster_info(std::span<const std::uint8_t> b) {
    std::optional<RasterInfo> info;
    // 24 bytes reach to the end of the height field at offset 20.
    if (b.size() >= 24 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(&b[12], "IHDR", 4) == 0)
        info = RasterInfo{ImageKind::Png, be32(&b[16]), be32(&b[20])};
    else if (b.size() >= 10 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
        info = RasterInfo{ImageKind::Gif, le16(&b[6]), le16(&b[8])};
    else if (b.size() >= 4 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
        info = jpeg_size(b);
    else if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(&b[8], "WEBP", 4) == 0)
        info = webp_size(b);
    if (!info || info->width == 0 || info->height == 0) return std::nullopt;
    return info;
}

}  // namespace svg_tree
