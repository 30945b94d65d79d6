// PNG through libpng's simplified reader, which keeps its error jumps inside the
// library: every bit depth, palettes with transparency and interlacing come out as RGBA.
#include "net/decode/image_decode.h"

#include <png.h>

namespace quarn_dom {

namespace {

// Frees the reader's state on every path.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

ImageDecodeResult decode_png(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
        return {std::string("PNG: ") + png.image.message};
    if (!image_size_allowed(png.image.width, png.image.height, limit))
        return {std::string("PNG: image too large")};
    png.image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = png.image.width;
    out.height = png.image.height;
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr))
        return {std::string("PNG: ") + png.image.message};
    return {std::move(out)};
}

}  // namespace quarn_dom
