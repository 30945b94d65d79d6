/*
 * Wraps a run-time library handle for both platforms, with LoadLibraryA and GetProcAddress on
 * Windows and dlopen and dlsym elsewhere. load_module opens the library and hands the handle to a
 * Module, whose destructor closes it. Failures come back as a ModuleError in a variant, so callers
 * choose whether they are fatal.
 */
#include "native/module.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarnwick {

std::string ModuleError::message() const {
    return kind == Kind::DlOpenError ? "could not load library " + name : "entry point not found: " + name;
}

Module::~Module() {
    if (handle_ == nullptr || keep_) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        Module old(std::move(*this));
        handle_ = std::exchange(other.handle_, nullptr);
        keep_ = other.keep_;
    }
    return *this;
}

void* Module::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

std::variant<void*, ModuleError> Module::get_symbol(const char* name) const {
    void* p = symbol(name);
    // A null address counts as missing here, so the void* alternative is never null.
    if (p == nullptr) return ModuleError{ModuleError::Kind::DlSymError, name};
    return p;
}

std::variant<Module, ModuleError> load_module(std::string_view name) {
    // A string_view need not end in a zero, which both loaders require.
    std::string z(name);
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(z.c_str());
#else
    void* h = dlopen(z.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (h == nullptr) return ModuleError{ModuleError::Kind::DlOpenError, z};
    return Module(reinterpret_cast<void*>(h));
}

}  // namespace tarnwick
