// A scope-based frame profiler: places in the code register a scope once, then open it
// on the calling thread's stream with an optional data text. With profiling off,
// opening a scope costs one relaxed atomic load and registers nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace profiler {

using ScopeId = std::uint32_t;

/// What a place registers: its function path, an optional short label (a scope without
/// one is shown under its function name), and its source position.
struct ScopeInfo {
    std::string_view function;
    std::string_view label;
    std::string_view file;
    std::uint32_t line = 0;
    /// The name the scope is shown under.
    std::string_view shown_as() const { return label.empty() ? function : label; }
};

/// Where begun and ended scopes go. Called from any thread; `thread` is a small number
/// naming the calling thread's stream (the first thread to open a scope gets 1).
class Sink {
public:
    virtual ~Sink() = default;
    virtual void scope_registered(ScopeId id, const ScopeInfo& info) = 0;
    virtual void scope_begin(std::uint32_t thread, ScopeId id, std::string_view data) = 0;
    virtual void scope_end(std::uint32_t thread, ScopeId id) = 0;
};

namespace detail {
extern std::atomic<bool> g_enabled;
}

/// Whether scopes are on (one relaxed load).
inline bool enabled() { return detail::g_enabled.load(std::memory_order_relaxed); }
/// Turns scopes on or off. Scopes already open end normally.
void set_enabled(bool on);
/// Installs the sink (null: none); events with no sink are dropped.
void set_sink(std::shared_ptr<Sink> sink);

/// The static registration record of one place, holding its id once registered.
class ScopeSite {
public:
    constexpr ScopeSite(std::string_view function, std::string_view label, std::string_view file, std::uint32_t line)
        : info_{function, label, file, line} {}
    /// Registers the scope the first time (thread-safe); later calls return at once.
    ScopeId register_once();
    const ScopeInfo& info() const { return info_; }
    /// The id once registered, else 0.
    ScopeId id() const { return id_.load(std::memory_order_acquire); }

private:
    ScopeInfo info_;
    std::atomic<ScopeId> id_{0};
    std::once_flag once_;
};

/// An open scope on the calling thread's stream; ends when destroyed. Does nothing
/// when profiling was off at construction.
class Scope {
public:
    explicit Scope(ScopeSite& site) {
        if (enabled()) begin(site, {});
    }
    Scope(ScopeSite& site, std::string_view data) {
        if (enabled()) begin(site, data);
    }
    ~Scope() {
        if (id_) end();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    void begin(ScopeSite& site, std::string_view data);
    void end();
    ScopeId id_ = 0;
    std::shared_ptr<Sink> sink_;
};

/// A sink that keeps every event, for tests.
class RecordingSink final : public Sink {
public:
    struct Event {
        enum class Kind : std::uint8_t { Begin, End } kind;
        std::uint32_t thread;
        std::string name;  // the scope as shown
        std::string data;  // Begin only
    };
    void scope_registered(ScopeId id, const ScopeInfo& info) override;
    void scope_begin(std::uint32_t thread, ScopeId id, std::string_view data) override;
    void scope_end(std::uint32_t thread, ScopeId id) override;
    std::vector<Event> events() const;
    /// Names of begun scopes in order (all threads).
    std::vector<std::string> begun() const;
    /// How many registrations the sink saw.
    std::size_t registrations() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;  // by id - 1
    std::size_t registrations_ = 0;
    std::vector<Event> events_;
};

}  // namespace profiler

#define PROFILER_CONCAT2(a, b) a##b
#define PROFILER_CONCAT(a, b) PROFILER_CONCAT2(a, b)
/// Opens a scope for the rest of the block. `function` is the place's full path, `label`
/// its short label ("" for none).
#define PROFILER_SCOPE(function, label)                                                                  \
    static ::profiler::ScopeSite PROFILER_CONCAT(profiler_site_, __LINE__){function, label, __FILE__, __LINE__}; \
    ::profiler::Scope PROFILER_CONCAT(profiler_scope_, __LINE__)(PROFILER_CONCAT(profiler_site_, __LINE__))
/// As PROFILER_SCOPE, with a data text; `data` (a std::string expression) is evaluated
/// only when profiling is on.
#define PROFILER_SCOPE_DATA(function, label, data)                                                       \
    static ::profiler::ScopeSite PROFILER_CONCAT(profiler_site_, __LINE__){function, label, __FILE__, __LINE__}; \
    ::profiler::Scope PROFILER_CONCAT(profiler_scope_, __LINE__)(                                          \
        PROFILER_CONCAT(profiler_site_, __LINE__), ::profiler::enabled() ? std::string(data) : std::string())
