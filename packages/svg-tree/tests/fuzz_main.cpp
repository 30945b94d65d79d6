// libFuzzer entry (built only with clang and SVG_TREE_LIBFUZZER=ON).
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)svg_tree_test::fuzz_one(data, size);
    return 0;
}
