// libFuzzer entry; the build chooses the target with TROVANE_FUZZ_ENTRY
// (records, link, zip or zip_reader). A failed property aborts with its description.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string problem = trovane::fuzz::TROVANE_FUZZ_ENTRY(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "property failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
