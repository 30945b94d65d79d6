// libFuzzer entry (built only with clang and FRELM_LIBFUZZER=ON).
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    frelm_test::fuzz_one(data, size);
    return 0;
}
