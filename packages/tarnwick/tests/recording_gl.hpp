#pragma once
// A GL entry-point table whose every function records its call as text
// ("glBindTexture(3553, 5)") and answers queries from a small fake state, so the
// backend's exact GL call sequences can be checked without a GL context.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "native/gl.hpp"

namespace tarnwick::testing {

// Texts are quoted, except the placeholders "ptr" and "null" that expected calls use
// for pointer arguments.
inline void format_arg(std::ostringstream& out, const char* s) {
    std::string text = s ? s : "";
    if (text == "ptr" || text == "null") {
        out << text;
    } else {
        out << '"' << text << '"';
    }
}
template <typename T>
void format_arg(std::ostringstream& out, T v) {
    if constexpr (std::is_pointer_v<T>) {
        auto n = reinterpret_cast<std::uintptr_t>(v);
        if (n == 0) {
            out << "null";
        } else if (n < 65536) {
            out << n;  // a byte offset passed as a pointer
        } else {
            out << "ptr";
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        out << v;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        out << static_cast<int>(v);
    } else {
        out << +v;
    }
}

template <typename... A>
std::string call_text(const char* name, A... args) {
    std::ostringstream out;
    out << name << '(';
    bool first = true;
    ((out << (first ? "" : ", "), format_arg(out, args), first = false), ...);
    out << ')';
    return out.str();
}

// The expected form of one call, with the same formatting.
template <typename... A>
std::string C(const char* name, A... args) {
    return call_text(name, args...);
}

struct RecordingGl {
    gl::GlApi api;
    std::vector<std::string> calls;

    // Fake state.
    std::uint32_t next_name = 1;
    std::string version = "3.2 (Core Profile) Mesa";
    std::int32_t framebuffer_binding = 0;
    std::int32_t compile_status = 1;
    std::int32_t link_status = 1;
    std::string shader_log;
    std::string program_log;
    bool report_empty_log_length = false;  // a driver that reports no log
    std::map<std::string, std::int32_t> uniform_locations;  // absent: -1
    std::map<std::string, std::int32_t> attrib_locations;   // absent: -1
    std::uint32_t framebuffer_status = gl::FRAMEBUFFER_COMPLETE;

    RecordingGl();
    ~RecordingGl();
    RecordingGl(const RecordingGl&) = delete;
    RecordingGl& operator=(const RecordingGl&) = delete;

    void clear() { calls.clear(); }
    // The calls recorded since the last clear, then clears.
    std::vector<std::string> take() {
        auto out = std::move(calls);
        calls.clear();
        return out;
    }
};

// The one table being recorded into (set by RecordingGl's constructor).
RecordingGl& current_recording();

}  // namespace tarnwick::testing
