/*
 * Prints one message line to stderr, flushes it, then aborts; callers never resume.
 */
#include "ordane/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace ordane {

void fatal(std::string_view message) {
    std::fprintf(stderr, "ordane: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace ordane
