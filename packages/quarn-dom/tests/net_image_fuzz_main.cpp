// libFuzzer entry (built only with clang and QUARN_DOM_LIBFUZZER=ON).
#include "net_image_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quarn_dom_test::fuzz_image_one(data, size);
    return 0;
}
