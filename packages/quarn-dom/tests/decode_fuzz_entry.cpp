#include "decode_fuzz_entry.h"

#include "net/decode/font_decode.h"
#include "net/decode/image_decode.h"

namespace quarn_dom_test {

void fuzz_decode_one(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    // A small limit keeps a fuzzer's memory bounded; the checks are the same.
    constexpr std::uint64_t LIMIT = 16ull << 20;
    (void)quarn_dom::decode_raster(bytes, LIMIT).ok();
    (void)quarn_dom::decode_png(bytes, LIMIT).ok();
    (void)quarn_dom::decode_jpeg(bytes, LIMIT).ok();
    (void)quarn_dom::decode_webp(bytes, LIMIT).ok();
    (void)quarn_dom::decode_gif(bytes, LIMIT).ok();
    (void)quarn_dom::decode_woff(bytes).ok();
    (void)quarn_dom::decode_woff2(bytes).ok();
}

}  // namespace quarn_dom_test
