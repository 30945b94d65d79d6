#pragma once
// The WGL side: helper window, extensions, pixel-format choice, context, GL entry points.

#include <windows.h>

#include <cstdint>

#include "native/windows/libopengl32.hpp"

namespace tarnwick {

struct WglExtensions {
    BOOL(WINAPI* wglGetPixelFormatAttribivARB)(HDC, int, int, UINT, const int*, int*) = nullptr;
    const char*(WINAPI* wglGetExtensionsStringEXT)() = nullptr;
    const char*(WINAPI* wglGetExtensionsStringARB)(HDC) = nullptr;
    HGLRC(WINAPI* wglCreateContextAttribsARB)(HDC, HGLRC, const int*) = nullptr;
    BOOL(WINAPI* wglSwapIntervalEXT)(int) = nullptr;
    bool multisample = false;
    bool create_context = false;
    bool create_context_profile = false;
    bool swap_control = false;
    bool pixel_format = true;
};

struct WglTarget {  // what the WGL steps need of the window record
    const Opengl32Module* opengl;
    HDC helper_dc;
    HDC dc;
};

// The hidden helper window of the window class "TARNWICKAPP".
void create_helper_window(HWND& window, HDC& dc);
WglExtensions load_wgl_extensions(const WglTarget& t);
HGLRC create_gl_context(const WglExtensions& ext, const WglTarget& t, std::int32_t sample_count,
                        std::int32_t swap_interval);
// wglGetProcAddress, then opengl32.dll's own exports; prints a line and returns null
// when neither has the function.
void* get_gl_proc_address(const Opengl32Module& opengl, const char* name);
void load_gl_functions(const Opengl32Module& opengl);

// wglGetProcAddress answers some failures with the small values 1, 2, 3 or -1
// instead of null.
bool is_valid_proc(void* p);

}  // namespace tarnwick
