#pragma once
// What the launcher reports while it works, and the sink it reports through.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace trovane {

struct Idle {};
struct Checking {};
struct Downloading {
    std::string version;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
};
struct Installing {
    std::string version;
};
struct Ready {
    std::string version;
    bool installed_now = false;
};
struct Launching {
    std::string version;
};
struct Failed {
    std::string message;
};

using LauncherStatus = std::variant<Idle, Checking, Downloading, Installing, Ready, Launching, Failed>;

inline bool is_busy(const LauncherStatus& s) {
    return std::holds_alternative<Checking>(s) || std::holds_alternative<Downloading>(s) ||
           std::holds_alternative<Installing>(s) || std::holds_alternative<Launching>(s);
}

// The operations of the shared launcher state that update and launch work calls.
class LauncherSink {
public:
    virtual ~LauncherSink() = default;
    virtual void set_status(LauncherStatus status) = 0;
    virtual void set_installed_version(std::optional<std::string> version) = 0;
    virtual void request_quit() = 0;
};

}  // namespace trovane
