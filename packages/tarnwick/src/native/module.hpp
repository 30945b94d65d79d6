#pragma once
// Libraries loaded at run time.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarnwick {

struct ModuleError {
    enum class Kind { DlOpenError, DlSymError };
    Kind kind = Kind::DlOpenError;
    std::string name;  // the library or the entry point
    std::string message() const;
};

// An open library; closed when the last owner goes.
class Module {
public:
    Module() = default;
    ~Module();
    Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Keeps the library loaded for the life of the process (its handle is never closed).
    void keep_loaded() { keep_ = true; }

    void* handle() const { return handle_; }
    // The entry point, or null.
    void* symbol(const char* name) const;
    // The entry point, or DlSymError.
    std::variant<void*, ModuleError> get_symbol(const char* name) const;

private:
    friend std::variant<Module, ModuleError> load_module(std::string_view name);
    explicit Module(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
    bool keep_ = false;
};

std::variant<Module, ModuleError> load_module(std::string_view name);

}  // namespace tarnwick
