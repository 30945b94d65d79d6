#pragma once
// Broken invariants of the painter: the message goes to standard error and the
// program stops.

#include <cstdio>
#include <cstdlib>

namespace quarn_paint {

[[noreturn]] inline void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace quarn_paint
