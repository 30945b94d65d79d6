// Environment variables set and removed by tests, on Linux and on Windows.
#pragma once

#include <cstdlib>

namespace trovane_test {

inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

/// The value a test sets to switch on a variable that only has to be present: the empty
/// string on Linux (the strictest case), "1" on Windows, where setting a variable to the
/// empty string removes it.
inline const char* present_value() {
#ifdef _WIN32
    return "1";
#else
    return "";
#endif
}

}  // namespace trovane_test
