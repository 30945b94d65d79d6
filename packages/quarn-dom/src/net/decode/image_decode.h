// Raster image decoding: PNG, JPEG, WebP and GIF bytes into 8-bit RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quarn_dom {

/// Memory one decoded image may take (width x height x 4 bytes).
inline constexpr std::uint64_t IMAGE_MEMORY_LIMIT = 512ull * 1024 * 1024;

enum class RasterFormat : std::uint8_t { Unknown, Png, Jpeg, Webp, Gif };

/// Decoded pixels: rows top to bottom, four bytes per pixel (R, G, B, A), not premultiplied.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

/// A decoded image or the reason it could not be decoded.
struct ImageDecodeResult {
    std::variant<RgbaImage, std::string> value;

    bool ok() const { return std::holds_alternative<RgbaImage>(value); }
    RgbaImage& image() { return std::get<RgbaImage>(value); }
    const std::string& error() const { return std::get<std::string>(value); }
};

/// The format named by the leading bytes of the content (never by a name or a type).
RasterFormat sniff_raster_format(std::span<const std::uint8_t> bytes);

/// Whether an image of this size fits the limit: width x height x 4 neither overflows
/// nor passes it, and neither side is zero.
bool image_size_allowed(std::uint64_t width, std::uint64_t height, std::uint64_t limit = IMAGE_MEMORY_LIMIT);

/// Decodes the bytes by their sniffed format. Animated images give their first frame.
ImageDecodeResult decode_raster(std::span<const std::uint8_t> bytes, std::uint64_t limit = IMAGE_MEMORY_LIMIT);
/// Decodes as the given format; a mismatch is an error.
ImageDecodeResult decode_raster_as(RasterFormat format, std::span<const std::uint8_t> bytes,
                                   std::uint64_t limit = IMAGE_MEMORY_LIMIT);

// One function per decoder.
ImageDecodeResult decode_png(std::span<const std::uint8_t> bytes, std::uint64_t limit);
ImageDecodeResult decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t limit);
ImageDecodeResult decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t limit);
ImageDecodeResult decode_gif(std::span<const std::uint8_t> bytes, std::uint64_t limit);

}  // namespace quarn_dom
