#pragma once
// opengl32.dll, loaded at run time, and its five wgl entry points.

#include <windows.h>

#include <optional>

#include "native/module.hpp"

namespace tarnwick {

struct Opengl32Module {
    HGLRC(WINAPI* wglCreateContext)(HDC) = nullptr;
    BOOL(WINAPI* wglDeleteContext)(HGLRC) = nullptr;
    PROC(WINAPI* wglGetProcAddress)(LPCSTR) = nullptr;
    HDC(WINAPI* wglGetCurrentDC)() = nullptr;
    BOOL(WINAPI* wglMakeCurrent)(HDC, HGLRC) = nullptr;
    Module module;
};

// None when the library cannot be loaded; a missing entry point is fatal.
std::optional<Opengl32Module> load_opengl32();

}  // namespace tarnwick
