/*
 * Creates the OpenGL context of a window through WGL. Extension functions can be looked up only
 * while some context is current, and a window's pixel format can be set only once, so a hidden
 * helper window first carries a dummy context. The calls run in order: create_helper_window,
 * load_wgl_extensions, create_gl_context, then load_gl_functions with the real context current.
 * Nearly every failure is fatal; only a missing GL function is merely reported.
 */
#include "native/windows/wgl.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib.hpp"
#include "native/gl.hpp"

namespace tarnwick {

namespace {

constexpr int WGL_NUMBER_PIXEL_FORMATS_ARB = 0x2000;
constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int WGL_ACCELERATION_ARB = 0x2003;
constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int WGL_RED_BITS_ARB = 0x2015;
constexpr int WGL_GREEN_BITS_ARB = 0x2017;
constexpr int WGL_BLUE_BITS_ARB = 0x2019;
constexpr int WGL_ALPHA_BITS_ARB = 0x201B;
constexpr int WGL_DEPTH_BITS_ARB = 0x2022;
constexpr int WGL_STENCIL_BITS_ARB = 0x2023;
constexpr int WGL_NO_ACCELERATION_ARB = 0x2025;
constexpr int WGL_TYPE_RGBA_ARB = 0x202B;
constexpr int WGL_SAMPLES_ARB = 0x2042;
constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_FLAGS_ARB = 0x2094;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x1;
constexpr int WGL_CONTEXT_DEBUG_BIT_ARB = 0x1;
constexpr int WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB = 0x2;

bool extension_in(const char* list, const char* name) {
    if (list == nullptr) return false;
    return sanitize_utf8(list).find(name) != std::string::npos;
}

}  // namespace

// On failure some drivers return 1, 2, 3 or -1 from wglGetProcAddress instead of null, so a null
// test alone would let a bad pointer be called.
bool is_valid_proc(void* p) {
    auto v = reinterpret_cast<std::intptr_t>(p);
    return !(v == 0 || v == 1 || v == 2 || v == 3 || v == -1);
}

// Uses the window class that create_window registers, so it must run after it. The window is never
// shown and its DC serves only the dummy context.
void create_helper_window(HWND& window, HDC& dc) {
    window = CreateWindowExW(WS_EX_OVERLAPPEDWINDOW, L"TARNWICKAPP", L"tarnwick message window",
                             WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 1, 1, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) fatal("Win32: failed to create helper window!");
    ShowWindow(window, SW_HIDE);
    MSG msg;
    // Drains only this window's messages, leaving those of the app window for the main loop.
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    dc = GetDC(window);
    if (dc == nullptr) fatal("Win32: failed to obtain helper window DC!");
}

WglExtensions load_wgl_extensions(const WglTarget& t) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    // A plain format is enough here, as this context never draws. It is set on the helper's DC so
    // that the app window's single chance to set a format remains unused.
    int format = ChoosePixelFormat(t.helper_dc, &pfd);
    if (format == 0 || !SetPixelFormat(t.helper_dc, format, &pfd)) {
        fatal("WGL: failed to set pixel format for dummy context");
    }
    HGLRC dummy = t.opengl->wglCreateContext(t.helper_dc);
    if (dummy == nullptr) fatal("WGL: Failed to create dummy context");
    if (!t.opengl->wglMakeCurrent(t.helper_dc, dummy)) fatal("WGL: Failed to make context current");

    WglExtensions ext;
    // Gives null for an extension the driver lacks, so later code can test the pointer in the
    // usual way.
    auto proc = [&](const char* name) -> void* {
        void* p = reinterpret_cast<void*>(t.opengl->wglGetProcAddress(name));
        return is_valid_proc(p) ? p : nullptr;
    };
    ext.wglGetExtensionsStringEXT =
        reinterpret_cast<decltype(ext.wglGetExtensionsStringEXT)>(proc("wglGetExtensionsStringEXT"));
    ext.wglGetExtensionsStringARB =
        reinterpret_cast<decltype(ext.wglGetExtensionsStringARB)>(proc("wglGetExtensionsStringARB"));
    ext.wglCreateContextAttribsARB =
        reinterpret_cast<decltype(ext.wglCreateContextAttribsARB)>(proc("wglCreateContextAttribsARB"));
    ext.wglSwapIntervalEXT = reinterpret_cast<decltype(ext.wglSwapIntervalEXT)>(proc("wglSwapIntervalEXT"));
    ext.wglGetPixelFormatAttribivARB =
        reinterpret_cast<decltype(ext.wglGetPixelFormatAttribivARB)>(proc("wglGetPixelFormatAttribivARB"));

    // Asks the EXT list first and then the ARB one, which needs a DC. Either function may be null,
    // and if both are, nothing counts as supported.
    auto supported = [&](const char* name) {
        if (ext.wglGetExtensionsStringEXT && extension_in(ext.wglGetExtensionsStringEXT(), name)) return true;
        if (ext.wglGetExtensionsStringARB &&
            extension_in(ext.wglGetExtensionsStringARB(t.opengl->wglGetCurrentDC()), name)) {
            return true;
        }
        return false;
    };
    ext.multisample = supported("WGL_ARB_multisample");
    ext.create_context = supported("WGL_ARB_create_context");
    ext.create_context_profile = supported("WGL_ARB_create_context_profile");
    ext.swap_control = supported("WGL_EXT_swap_control");
    ext.pixel_format = supported("WGL_ARB_pixel_format");
    // Without it there is no way to read the attributes by which create_gl_context selects a
    // format.
    if (!ext.pixel_format) fatal("WGL_ARB_pixel_format is required");
    // The dummy is released before it is deleted. The function pointers in ext are kept and used
    // afterwards with the app window's DC.
    t.opengl->wglMakeCurrent(t.helper_dc, nullptr);
    t.opengl->wglDeleteContext(dummy);
    return ext;
}

// Picks a pixel format for the app window, sets it, and creates a context that is left current on
// this thread. The caller owns the returned context, which is never null.
HGLRC create_gl_context(const WglExtensions& ext, const WglTarget& t, std::int32_t sample_count,
                        std::int32_t swap_interval) {
    if (ext.wglGetPixelFormatAttribivARB == nullptr) fatal("WGL: wglGetPixelFormatAttribivARB is missing");
    auto query = [&](int format, int attrib) {
        int value = 0;
        if (!ext.wglGetPixelFormatAttribivARB(t.dc, format, 0, 1, &attrib, &value)) {
            fatal("WGL: Failed to retrieve pixel format attribute");
        }
        return value;
    };
    // The format number is ignored for this attribute; formats themselves are numbered from 1,
    // hence the loop bounds.
    int count = query(1, WGL_NUMBER_PIXEL_FORMATS_ARB);
    std::vector<gl::PixelFormatCandidate> candidates;
    for (int n = 1; n <= count; ++n) {
        // Keeps only hardware-accelerated RGBA formats that OpenGL can draw to a window with.
        if (query(n, WGL_SUPPORT_OPENGL_ARB) == 0 || query(n, WGL_DRAW_TO_WINDOW_ARB) == 0 ||
            query(n, WGL_PIXEL_TYPE_ARB) != WGL_TYPE_RGBA_ARB ||
            query(n, WGL_ACCELERATION_ARB) == WGL_NO_ACCELERATION_ARB) {
            continue;
        }
        gl::PixelFormatCandidate c;
        c.red_bits = query(n, WGL_RED_BITS_ARB);
        c.green_bits = query(n, WGL_GREEN_BITS_ARB);
        c.blue_bits = query(n, WGL_BLUE_BITS_ARB);
        c.alpha_bits = query(n, WGL_ALPHA_BITS_ARB);
        c.depth_bits = query(n, WGL_DEPTH_BITS_ARB);
        c.stencil_bits = query(n, WGL_STENCIL_BITS_ARB);
        c.double_buffer = query(n, WGL_DOUBLE_BUFFER_ARB) != 0;
        // Asking for the sample count without the extension would make the query fail, which is
        // fatal, so the default is left in place.
        if (ext.multisample) c.samples = query(n, WGL_SAMPLES_ARB);
        // Holds the WGL format number, since skipped formats make it differ from the index. If
        // formats 1 and 2 are skipped, candidates[0].handle is 3.
        c.handle = n;
        candidates.push_back(c);
    }
    if (candidates.empty()) fatal("assertion failed: usable_count > 0");
    auto best = gl::choose_pixel_format(candidates, sample_count);
    if (!best) fatal("WGL: Didn't find matching pixel format.");
    // best is an index into candidates and not a format number, so it is translated through
    // handle.
    int chosen = candidates[*best].handle;

    PIXELFORMATDESCRIPTOR pfd{};
    if (DescribePixelFormat(t.dc, chosen, sizeof(pfd), &pfd) == 0) {
        fatal("WGL: Failed to retrieve PFD for selected pixel format!");
    }
    // This can be done only once per window, so the choice has to be final here.
    if (!SetPixelFormat(t.dc, chosen, &pfd)) fatal("WGL: Failed to set selected pixel format!");
    if (!ext.create_context) fatal("WGL: ARB_create_context required!\n");
    if (!ext.create_context_profile) fatal("WGL: ARB_create_context_profile required!");
    if (ext.wglCreateContextAttribsARB == nullptr) fatal("WGL: wglCreateContextAttribsARB is missing");

    // Names and values in pairs, closed by a 0: version 3.2, forward compatible, core profile.
    const int core[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 2, WGL_CONTEXT_FLAGS_ARB,
                        WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, WGL_CONTEXT_PROFILE_MASK_ARB,
                        WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    HGLRC ctx = ext.wglCreateContextAttribsARB(t.dc, nullptr, core);
    if (ctx == nullptr) {
        std::fputs("WGL: failed to create 3.2 context, trying 2.1\n", stderr);
        // Asks for no profile, because profiles exist only from version 3.2 on.
        const int legacy[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 2, WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                              WGL_CONTEXT_FLAGS_ARB, WGL_CONTEXT_DEBUG_BIT_ARB, 0};
        ctx = ext.wglCreateContextAttribsARB(t.dc, nullptr, legacy);
        if (ctx == nullptr) {
            switch (GetLastError()) {
                case 0xC0072054: fatal("WGL: The share context is not compatible with the requested context");
                case 0xC0072095: fatal("WGL: Driver does not support OpenGL version 3.3");
                case 0xC0072096: fatal("WGL: Driver does not support the requested OpenGL profile");
                default: fatal("WGL: Failed to create OpenGL context");
            }
        }
    }
    // Must come before the swap interval, which applies to the current context, and before
    // load_gl_functions.
    t.opengl->wglMakeCurrent(t.dc, ctx);
    if (ext.swap_control) {
        if (ext.wglSwapIntervalEXT == nullptr) fatal("WGL: wglSwapIntervalEXT is missing");
        // An interval of 1 waits for one vertical refresh per swap and 0 does not wait. run_window
        // passes 1 when nothing is configured.
        ext.wglSwapIntervalEXT(swap_interval);
    }
    return ctx;
}

void* get_gl_proc_address(const Opengl32Module& opengl, const char* name) {
    void* p = reinterpret_cast<void*>(opengl.wglGetProcAddress(name));
    // wglGetProcAddress does not return the OpenGL 1.1 functions, such as glClear, because the
    // library exports them directly. They are found by this second lookup.
    if (!is_valid_proc(p)) p = opengl.module.symbol(name);
    // Only reported, not fatal: the caller receives null and the remaining functions still load.
    if (p == nullptr) std::fprintf(stderr, "Load GL func %s failed.\n", name);
    return p;
}

// Needs a current context, as wglGetProcAddress finds nothing without one. The const_cast only
// fits the table through the void* parameter; the callback casts it back to const and never writes
// to it.
void load_gl_functions(const Opengl32Module& opengl) {
    gl::load_gl_functions(
        gl::entry_points(),
        [](void* self, const char* name) { return get_gl_proc_address(*static_cast<const Opengl32Module*>(self), name); },
        const_cast<Opengl32Module*>(&opengl));
}

}  // namespace tarnwick
