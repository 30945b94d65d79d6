/*
 * Opens opengl32.dll and fills a table with its wgl entry points, so the program needs no
 * link-time dependency on them. The module travels inside the table, because the pointers are
 * valid only while the library stays loaded.
 */
#include "native/windows/libopengl32.hpp"

#include "lib.hpp"

namespace tarnwick {

std::optional<Opengl32Module> load_opengl32() {
    auto loaded = load_module("opengl32.dll");
    if (std::holds_alternative<ModuleError>(loaded)) return std::nullopt;
    Opengl32Module m;
    m.module = std::move(std::get<Module>(loaded));
    // Looks in m.module, so the library must already have been moved there.
    auto need = [&](const char* name) {
        auto sym = m.module.get_symbol(name);
        if (auto* err = std::get_if<ModuleError>(&sym)) fatal("opengl32.dll: " + err->message());
        return std::get<void*>(sym);
    };
    m.wglCreateContext = reinterpret_cast<decltype(m.wglCreateContext)>(need("wglCreateContext"));
    m.wglDeleteContext = reinterpret_cast<decltype(m.wglDeleteContext)>(need("wglDeleteContext"));
    m.wglGetProcAddress = reinterpret_cast<decltype(m.wglGetProcAddress)>(need("wglGetProcAddress"));
    m.wglGetCurrentDC = reinterpret_cast<decltype(m.wglGetCurrentDC)>(need("wglGetCurrentDC"));
    m.wglMakeCurrent = reinterpret_cast<decltype(m.wglMakeCurrent)>(need("wglMakeCurrent"));
    return m;
}

}  // namespace tarnwick
