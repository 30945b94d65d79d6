// A test's text answer compared, line by line, with the answer recorded on Linux in the
// source tree; or, with the test's recording variable set (to anything but "" or "0"),
// written there instead. The Windows build runs the same tests under Wine and only
// compares.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trovane_test {

/// A number with two decimals, "-0.00" written as "0.00" (the same answer).
inline std::string fixed2(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::string(buf) == "-0.00" ? "0.00" : buf;
}

/// The lines of a text, a "\r" before a line's end dropped.
inline std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

/// Whether the variable asks for the answer to be recorded.
inline bool recording(const char* variable) {
    const char* v = std::getenv(variable);
    return v != nullptr && *v != 0 && std::string(v) != "0";
}

/// Compares `actual` with the file at `path`, stopping at the first line that differs,
/// or records it there when `record_variable` is set (Linux only; the test is then
/// skipped). Call it as a test's last statement: its fatal failures and its skip end
/// this function, not the test.
inline void compare_with_recorded(const std::string& actual, const std::string& path,
                                  const char* record_variable) {
    if (recording(record_variable)) {
#ifdef _WIN32
        FAIL() << "the answer is recorded on Linux";
#else
        std::ofstream out(path, std::ios::binary);
        out << actual;
        out.close();
        if (!out) FAIL() << "could not write " << path;
        GTEST_SKIP() << "recorded " << path;
#endif
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: record it with " << record_variable << "=1 on Linux";
    std::stringstream expected;
    expected << in.rdbuf();

    std::vector<std::string> want = split_lines(expected.str());
    std::vector<std::string> got = split_lines(actual);
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "first difference at line " << i + 1 << " of " << path;
    EXPECT_EQ(got.size(), want.size());
}

}  // namespace trovane_test
