// WOFF2 through the system's decoder library.
#include "net/decode/font_decode.h"

#include <woff2/decode.h>
#include <woff2/output.h>

#include <cstring>
#include <string>
#include <vector>

namespace quarn_dom {

FontDecodeResult decode_woff2(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 48 || std::memcmp(bytes.data(), "wOF2", 4) != 0)
        return {std::string("WOFF2: bad signature")};
    const std::size_t expected = woff2::ComputeWOFF2FinalSize(bytes.data(), bytes.size());
    if (expected == 0 || expected > FONT_SIZE_LIMIT) return {std::string("WOFF2: bad or oversized font")};
    // The header's stated size bounds the output, which grows only as tables are
    // actually decoded: a header that claims far more than its data holds costs nothing.
    std::string decoded;
    woff2::WOFF2StringOut out(&decoded);
    out.SetMaxSize(expected);
    if (!woff2::ConvertWOFF2ToTTF(bytes.data(), bytes.size(), &out)) return {std::string("WOFF2: decoding failed")};
    const auto* begin = reinterpret_cast<const std::uint8_t*>(decoded.data());
    return {std::vector<std::uint8_t>(begin, begin + out.Size())};
}

}  // namespace quarn_dom
