// Guard for tests that need a display: an X server on Linux, Wine's display under Wine.
//
// Without DISPLAY such a test is skipped, unless TROVANE_REQUIRE_DISPLAY is set (the
// test command sets it), in which case it fails: a run that was meant to draw real
// windows must not pass by skipping them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace trovane_test {

inline bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

inline bool display_required() {
    const char* value = std::getenv("TROVANE_REQUIRE_DISPLAY");
    return value != nullptr && *value != 0 && std::string_view(value) != "0";
}

}  // namespace trovane_test

// Use at the top of a test body (or SetUp): returns from it when there is no display.
#define TROVANE_REQUIRE_DISPLAY()                                                      \
    if (::trovane_test::have_display()) {                                              \
    } else if (::trovane_test::display_required())                                     \
        FAIL() << "DISPLAY is not set, and TROVANE_REQUIRE_DISPLAY asks for a display"; \
    else                                                                               \
        GTEST_SKIP() << "DISPLAY is not set"
