// WebP through libwebp (still images) and its demuxer (first frame of an animation).
#include "net/decode/image_decode.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace quarn_dom {

namespace {

// Owns the animation decoder, and with it the frame buffer that first_frame copies from.
struct AnimDecoder {
    WebPAnimDecoder* decoder = nullptr;
    ~AnimDecoder() {
        if (decoder) WebPAnimDecoderDelete(decoder);
    }
};

// Doesn't check the canvas size itself, so decode_webp must do so before calling.
ImageDecodeResult first_frame(std::span<const std::uint8_t> bytes) {
    WebPAnimDecoderOptions options;
    // Fails when the header and the linked library disagree on the ABI version.
    if (!WebPAnimDecoderOptionsInit(&options)) return {std::string("WebP: decoder version mismatch")};
    // Straight, not premultiplied, alpha, as RgbaImage requires.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{bytes.data(), bytes.size()};
    AnimDecoder anim{WebPAnimDecoderNew(&data, &options)};
    if (!anim.decoder) return {std::string("WebP: bad animation")};
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(anim.decoder, &info)) return {std::string("WebP: bad animation")};
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // The frame handed back is the whole canvas, already composed, not just the changed rectangle.
    if (!WebPAnimDecoderGetNext(anim.decoder, &frame, &timestamp) || !frame)
        return {std::string("WebP: animation has no frame")};
    RgbaImage out;
    out.width = info.canvas_width;
    out.height = info.canvas_height;
    // The pixels belong to the decoder, which is deleted on return, so they must be copied out.
    out.pixels.assign(frame, frame + std::size_t(out.width) * out.height * 4);
    return {std::move(out)};
}

}  // namespace

// Reads only the header first, so an oversized image is refused before pixel memory is allocated.
ImageDecodeResult decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return {std::string("WebP: bad header")};
    // For an animation these are the canvas size, which the demuxer allocates.
    if (!image_size_allowed(std::uint64_t(features.width), std::uint64_t(features.height), limit))
        return {std::string("WebP: image too large")};
    // WebPDecodeRGBAInto handles still images only, so animations take the demuxer route.
    if (features.has_animation) return first_frame(bytes);
    RgbaImage out;
    out.width = std::uint32_t(features.width);
    out.height = std::uint32_t(features.height);
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    // The last argument is the row stride in bytes: rows are packed, so a width of 100 gives 400.
    // The buffer size passed before it bounds what libwebp may write.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(), int(out.width) * 4))
        return {std::string("WebP: decoding failed")};
    return {std::move(out)};
}

}  // namespace quarn_dom
