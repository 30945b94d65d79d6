// Raster decoding of sample files made at test time with the formats' own encoders.
#include "net/decode/image_decode.h"

#include <gtest/gtest.h>
#include <trovane_test/png_bytes.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

namespace quarn_dom {
namespace {

std::vector<std::uint8_t> read_sample(const std::string& name) {
    std::ifstream in(std::string(QUARN_DOM_SAMPLES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Rgba {
    int r, g, b, a;
};

struct Sample {
    const char* file;
    RasterFormat format;
    std::uint32_t width, height;
    // Two probe pixels: the first column and the last.
    Rgba left, right;
    int tolerance;  // lossy formats
};

const Sample SAMPLES[] = {
    {"png8.png", RasterFormat::Png, 32, 24, {255, 0, 0, 255}, {255, 0, 0, 255}, 0},
    {"png16.png", RasterFormat::Png, 32, 24, {0, 0, 255, 255}, {0, 0, 255, 255}, 0},
    {"palette_trns.png", RasterFormat::Png, 32, 24, {0, 255, 0, 255}, {0, 0, 0, 0}, 0},
    {"interlaced.png", RasterFormat::Png, 32, 24, {255, 0, 0, 255}, {255, 0, 0, 255}, 0},
    {"baseline.jpg", RasterFormat::Jpeg, 64, 48, {0, 0, 255, 255}, {0, 0, 255, 255}, 6},
    {"progressive.jpg", RasterFormat::Jpeg, 64, 48, {0, 0, 255, 255}, {0, 0, 255, 255}, 6},
    {"cmyk.jpg", RasterFormat::Jpeg, 64, 48, {255, 0, 0, 255}, {255, 0, 0, 255}, 8},
    {"lossy.webp", RasterFormat::Webp, 64, 48, {0, 0, 255, 255}, {0, 0, 255, 255}, 8},
    {"lossless_alpha.webp", RasterFormat::Webp, 32, 24, {0, 255, 0, 255}, {0, 0, 0, 0}, 0},
    // Animations give their first frame (red), not the second (blue).
    {"animated.webp", RasterFormat::Webp, 20, 10, {255, 0, 0, 255}, {255, 0, 0, 255}, 0},
    {"animated.gif", RasterFormat::Gif, 20, 10, {255, 0, 0, 255}, {255, 0, 0, 255}, 0},
    // The content decides, not the name.
    {"png_served_as.jpg", RasterFormat::Png, 32, 24, {255, 0, 0, 255}, {255, 0, 0, 255}, 0},
};

void expect_pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y, Rgba want, int tolerance,
                  const char* file) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
    // A fully transparent pixel's colour is not defined by every encoder.
    if (want.a == 0) {
        EXPECT_EQ(p[3], 0) << file << " at " << x;
        return;
    }
    EXPECT_NEAR(p[0], want.r, tolerance) << file << " at " << x;
    EXPECT_NEAR(p[1], want.g, tolerance) << file << " at " << x;
    EXPECT_NEAR(p[2], want.b, tolerance) << file << " at " << x;
    EXPECT_EQ(p[3], want.a) << file << " at " << x;
}

TEST(DecodeImage, SampleTableDecodesToRgba) {
    for (const Sample& s : SAMPLES) {
        std::vector<std::uint8_t> bytes = read_sample(s.file);
        EXPECT_EQ(sniff_raster_format(bytes), s.format) << s.file;
        ImageDecodeResult result = decode_raster(bytes);
        ASSERT_TRUE(result.ok()) << s.file << ": " << result.error();
        const RgbaImage& image = result.image();
        EXPECT_EQ(image.width, s.width) << s.file;
        EXPECT_EQ(image.height, s.height) << s.file;
        ASSERT_EQ(image.pixels.size(), std::size_t(s.width) * s.height * 4) << s.file;
        expect_pixel(image, 0, s.height / 2, s.left, s.tolerance, s.file);
        expect_pixel(image, s.width - 1, s.height / 2, s.right, s.tolerance, s.file);
    }
}

TEST(DecodeImage, TruncatedFilesFail) {
    for (const char* file : {"truncated_png8.png", "truncated_baseline.jpg", "truncated_lossy.webp",
                             "truncated_animated.gif"}) {
        std::vector<std::uint8_t> bytes = read_sample(file);
        ImageDecodeResult result = decode_raster(bytes);
        EXPECT_FALSE(result.ok()) << file;
    }
}

TEST(DecodeImage, RandomBytesAndForeignContentFail) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> bytes(std::size_t(rng() % 400));
        for (auto& b : bytes) b = std::uint8_t(rng());
        EXPECT_FALSE(decode_raster(bytes).ok());
        // The same noise behind each signature reaches the decoders themselves.
        for (std::string magic : {std::string("\x89PNG\r\n\x1a\n", 8), std::string("\xff\xd8\xff"),
                                  std::string("GIF89a"), std::string("RIFF\0\0\0\0WEBP", 12)}) {
            std::vector<std::uint8_t> framed(magic.begin(), magic.end());
            framed.insert(framed.end(), bytes.begin(), bytes.end());
            EXPECT_FALSE(decode_raster(framed).ok());
        }
    }
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    EXPECT_FALSE(decode_raster(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size())).ok());
    EXPECT_FALSE(decode_raster({}).ok());
}

// A PNG whose header declares the size; the pixel data is a single empty row.
std::vector<std::uint8_t> png_with_size(std::uint32_t w, std::uint32_t h) {
    const std::vector<std::uint8_t> row(1 + 4 * std::size_t(std::min<std::uint32_t>(w, 16)), 0);
    return trovane_test::rgba_png(w, h, row);
}

TEST(DecodeImage, OversizedHeadersAreRefusedBeforeAllocating) {
    // 100000 x 100000 x 4 bytes is 40 GB; the refusal must come from the size check.
    ImageDecodeResult png = decode_raster(png_with_size(100000, 100000));
    ASSERT_FALSE(png.ok());
    EXPECT_NE(png.error().find("too large"), std::string::npos) << png.error();

    // A GIF whose logical screen is 65535 x 65535 (16 GB) and whose frame is 1 x 1.
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0x80, 0, 0,
                                     0, 0, 0, 255, 255, 255, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0,
                                     2, 2, 0x44, 0x01, 0, 0x3b};
    ImageDecodeResult g = decode_raster(gif);
    ASSERT_FALSE(g.ok());
    EXPECT_NE(g.error().find("too large"), std::string::npos) << g.error();

    // The same small image passes under the default limit and fails under a tiny one.
    EXPECT_TRUE(decode_raster(png_with_size(1, 1)).ok());
    EXPECT_FALSE(decode_raster(png_with_size(16, 16), 16 * 16 * 4 - 1).ok());
}

TEST(DecodeImage, SizeCheckCatchesOverflow) {
    struct Case {
        std::uint64_t w, h;
        bool allowed;
    } cases[] = {
        {1, 1, true},
        {0, 5, false},
        {5, 0, false},
        {16384, 8192, true},          // exactly 512 MiB
        {16384, 8193, false},
        {0xffffffffull, 0xffffffffull, false},  // w*h*4 overflows 64 bits
        {0x100000000ull, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(image_size_allowed(c.w, c.h), c.allowed) << c.w << "x" << c.h;
}

TEST(DecodeImage, FormatMismatchIsAnError) {
    std::vector<std::uint8_t> png = read_sample("png8.png");
    EXPECT_FALSE(decode_raster_as(RasterFormat::Jpeg, png).ok());
    EXPECT_TRUE(decode_raster_as(RasterFormat::Png, png).ok());
}

}  // namespace
}  // namespace quarn_dom
