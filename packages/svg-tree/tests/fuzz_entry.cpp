#include "fuzz_entry.h"

#include <svg_tree/parse.h>

namespace svg_tree_test {

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    // Without a font database: text is skipped, everything else runs.
    svg_tree::Options options;
    options.max_nodes = 20000;
    options.max_elements = 20000;
    auto result = svg_tree::parse(std::span(data, size), options);
    (void)result.ok();
}

}  // namespace svg_tree_test
