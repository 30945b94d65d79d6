#pragma once
// libGL.so.1 loaded at run time, frame-buffer configuration choice and GLX contexts.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <cstdint>

#include "native/module.hpp"

namespace tarnwick {

class Glx {
public:
    // Loads libGL.so.1 and its GLX entry points; fatal on failure.
    static Glx load();

    // Finds the extensions and picks the best frame-buffer configuration for the
    // screen (the same scoring as WGL's pixel formats); fatal when none fits.
    GLXFBConfig choose_config(Display* display, int screen, std::int32_t sample_count);
    XVisualInfo* visual_for(Display* display, GLXFBConfig config) const;

    // A 3.2 core forward-compatible context, else 2.1 with the debug flag; made
    // current on the window, swap interval set when the driver allows it.
    GLXContext create_context(Display* display, GLXFBConfig config, Window window, std::int32_t swap_interval);

    void make_current(Display* display, Window window, GLXContext context) const;
    void swap_buffers(Display* display, Window window) const;
    void destroy_context(Display* display, GLXContext context) const;

    // glXGetProcAddressARB, then the library's own symbol table.
    void* get_proc_address(const char* name) const;
    // Fills the process-wide GL entry-point table.
    void load_gl_functions() const;

private:
    Module lib_;
    using GetProcAddress = void (*(*)(const GLubyte*))();
    GetProcAddress get_proc_address_ = nullptr;
    GLXFBConfig* (*get_fb_configs_)(Display*, int, int*) = nullptr;
    int (*get_fb_config_attrib_)(Display*, GLXFBConfig, int, int*) = nullptr;
    XVisualInfo* (*get_visual_from_fb_config_)(Display*, GLXFBConfig) = nullptr;
    const char* (*query_extensions_string_)(Display*, int) = nullptr;
    Bool (*make_current_)(Display*, GLXDrawable, GLXContext) = nullptr;
    void (*swap_buffers_)(Display*, GLXDrawable) = nullptr;
    void (*destroy_context_)(Display*, GLXContext) = nullptr;
    GLXContext (*create_context_attribs_)(Display*, GLXFBConfig, GLXContext, Bool, const int*) = nullptr;
    void (*swap_interval_ext_)(Display*, GLXDrawable, int) = nullptr;
    int (*swap_interval_mesa_)(unsigned) = nullptr;
    bool multisample_ = false;
    bool create_context_ = false;
    bool create_context_profile_ = false;
    bool swap_control_ = false;
    bool swap_control_mesa_ = false;
};

}  // namespace tarnwick
