// The draw log switch and line.

#include <quarn_shell_tarnwick/draw_log.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace quarn_shell_tarnwick;

// Not on Windows: it cannot hold an empty variable (setting one to "" removes it).
#ifndef _WIN32
TEST(DrawLog, AnyValueSwitchesItOnEvenAnEmptyOne) {
    ::unsetenv("QUENDAL_QUARN_DRAW_LOG");
    EXPECT_FALSE(draw_log_enabled());
    ::setenv("QUENDAL_QUARN_DRAW_LOG", "", 1);
    EXPECT_TRUE(draw_log_enabled());
    ::setenv("QUENDAL_QUARN_DRAW_LOG", "0", 1);
    EXPECT_TRUE(draw_log_enabled());
    ::unsetenv("QUENDAL_QUARN_DRAW_LOG");
}
#endif

TEST(DrawLog, Line) {
    EXPECT_EQ(draw_log_line(1.234, 0.5, 12.0, 620, 330, 1.0),
              "[quarn-draw] resolve=1.23ms render=0.50ms total=12.00ms size=620x330 scale=1.00\n");
    EXPECT_EQ(draw_log_line(0.004999, 1234.5678, 0, 4294967295u, 0, 2.25),
              "[quarn-draw] resolve=0.00ms render=1234.57ms total=0.00ms size=4294967295x0 scale=2.25\n");
}

}  // namespace
