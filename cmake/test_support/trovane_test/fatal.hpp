// Checks that a statement ends the process through a fatal path.
#pragma once

#include <gtest/gtest.h>

// Each check runs its statement in a child process (forked on Linux, the test program
// started again on Windows). Where GoogleTest has no death tests the test is reported as
// skipped rather than passed.
#if GTEST_HAS_DEATH_TEST
#define EXPECT_FATAL(statement, message) EXPECT_DEATH(statement, message)
#else
#define EXPECT_FATAL(statement, message) GTEST_SKIP() << "death tests are not available here"
#endif
