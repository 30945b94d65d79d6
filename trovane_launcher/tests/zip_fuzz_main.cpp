// libFuzzer entry for the zip reader (built only with clang and TROVANE_LIBFUZZER=ON).
#include "zip_fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trovane::test::fuzz_zip_reader(data, size);
    return 0;
}
