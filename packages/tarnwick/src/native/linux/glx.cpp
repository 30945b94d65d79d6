/*
 * Binds GLX at run time and uses it to pick a frame-buffer configuration and make an OpenGL
 * context. Glx::load fills the function pointers that the other methods call through, so it comes
 * first. choose_config then records which extensions the screen offers, and create_context relies
 * on those flags: without a prior choose_config it ends in a fatal error. The swap-interval and
 * context-creation functions are extensions, so they are looked up only when create_context needs
 * them.
 */
#include "native/linux/glx.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib.hpp"
#include "native/gl.hpp"

namespace tarnwick {

namespace {

// X errors raised while a context is being made are expected (a refused version):
// they are counted instead of ending the program.
int g_context_errors = 0;
int count_error(Display*, XErrorEvent*) {
    ++g_context_errors;
    return 0;
}

// A null list, which GLX may return on failure, counts as having no extensions.
bool has_extension(const char* list, const char* name) {
    return list != nullptr && std::strstr(list, name) != nullptr;
}

}  // namespace

Glx Glx::load() {
    auto loaded = load_module("libGL.so.1");
    if (auto* err = std::get_if<ModuleError>(&loaded)) fatal("Failed to load libGL.so.1. (" + err->message() + ")");
    Glx glx;
    glx.lib_ = std::move(std::get<Module>(loaded));
    // Drivers register process-exit work; the library stays for the life of the process.
    glx.lib_.keep_loaded();
    // Every symbol fetched through this is required: one missing name is fatal, so later calls
    // needn't check these pointers for null.
    auto need = [&](const char* name) {
        auto sym = glx.lib_.get_symbol(name);
        if (auto* err = std::get_if<ModuleError>(&sym)) fatal("GLX: " + err->message());
        return std::get<void*>(sym);
    };
    glx.get_proc_address_ = reinterpret_cast<GetProcAddress>(need("glXGetProcAddressARB"));
    glx.get_fb_configs_ = reinterpret_cast<decltype(glx.get_fb_configs_)>(need("glXGetFBConfigs"));
    glx.get_fb_config_attrib_ = reinterpret_cast<decltype(glx.get_fb_config_attrib_)>(need("glXGetFBConfigAttrib"));
    glx.get_visual_from_fb_config_ =
        reinterpret_cast<decltype(glx.get_visual_from_fb_config_)>(need("glXGetVisualFromFBConfig"));
    glx.query_extensions_string_ =
        reinterpret_cast<decltype(glx.query_extensions_string_)>(need("glXQueryExtensionsString"));
    glx.make_current_ = reinterpret_cast<decltype(glx.make_current_)>(need("glXMakeCurrent"));
    glx.swap_buffers_ = reinterpret_cast<decltype(glx.swap_buffers_)>(need("glXSwapBuffers"));
    glx.destroy_context_ = reinterpret_cast<decltype(glx.destroy_context_)>(need("glXDestroyContext"));
    return glx;
}

// A non-null result doesn't prove that the function is supported, since GLX libraries may hand out
// stubs for unknown names. That is why create_context looks at the extension flags before it asks
// for a pointer.
void* Glx::get_proc_address(const char* name) const {
    void* p = reinterpret_cast<void*>(get_proc_address_(reinterpret_cast<const GLubyte*>(name)));
    if (p == nullptr) p = lib_.symbol(name);
    if (p == nullptr) std::fprintf(stderr, "Load GL func %s failed.\n", name);
    return p;
}

void Glx::load_gl_functions() const {
    // The loader takes a plain callback and a void pointer, so the lambda captures nothing and
    // gets this object through self. The const_cast only serves that parameter type, as the lambda
    // casts straight back to const.
    gl::load_gl_functions(
        gl::entry_points(),
        [](void* self, const char* name) { return static_cast<const Glx*>(self)->get_proc_address(name); },
        const_cast<Glx*>(this));
}

// Filters the screen's configurations down to those a TrueColor window can use, then lets
// gl::choose_pixel_format pick among them for sample_count.
GLXFBConfig Glx::choose_config(Display* display, int screen, std::int32_t sample_count) {
    const char* extensions = query_extensions_string_(display, screen);
    multisample_ = has_extension(extensions, "GLX_ARB_multisample");
    create_context_ = has_extension(extensions, "GLX_ARB_create_context");
    create_context_profile_ = has_extension(extensions, "GLX_ARB_create_context_profile");
    swap_control_ = has_extension(extensions, "GLX_EXT_swap_control");
    swap_control_mesa_ = has_extension(extensions, "GLX_MESA_swap_control");
    if (!has_extension(extensions, "GLX_ARB_get_proc_address") && get_proc_address_ == nullptr) {
        fatal("GLX_ARB_get_proc_address is required");
    }

    int count = 0;
    GLXFBConfig* configs = get_fb_configs_(display, screen, &count);
    if (configs == nullptr || count <= 0) fatal("GLX: No GLXFBConfigs returned");
    auto attrib = [&](GLXFBConfig c, int name) {
        int v = 0;
        if (get_fb_config_attrib_(display, c, name, &v) != 0) fatal("GLX: Failed to retrieve frame buffer configuration attribute");
        return v;
    };
    std::vector<gl::PixelFormatCandidate> candidates;
    std::vector<GLXFBConfig> usable;
    for (int i = 0; i < count; ++i) {
        GLXFBConfig c = configs[i];
        if ((attrib(c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) == 0) continue;
        if ((attrib(c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) == 0) continue;
        if (attrib(c, GLX_X_RENDERABLE) == 0) continue;
        // Only the slow caveat rules a configuration out; one marked non-conformant stays in.
        if (attrib(c, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG) continue;
        // A configuration without a visual can't back an X window. The visual is allocated for
        // each call, so it is freed as soon as its class is known.
        XVisualInfo* vi = get_visual_from_fb_config_(display, c);
        if (vi == nullptr) continue;
        bool true_colour = vi->c_class == TrueColor;
        XFree(vi);
        if (!true_colour) continue;
        gl::PixelFormatCandidate cand;
        cand.red_bits = attrib(c, GLX_RED_SIZE);
        cand.green_bits = attrib(c, GLX_GREEN_SIZE);
        cand.blue_bits = attrib(c, GLX_BLUE_SIZE);
        cand.alpha_bits = attrib(c, GLX_ALPHA_SIZE);
        cand.depth_bits = attrib(c, GLX_DEPTH_SIZE);
        cand.stencil_bits = attrib(c, GLX_STENCIL_SIZE);
        cand.double_buffer = attrib(c, GLX_DOUBLEBUFFER) != 0;
        // GLX_SAMPLES is asked for only with the multisample extension, because a failed attribute
        // query is fatal.
        if (multisample_) cand.samples = attrib(c, GLX_SAMPLES);
        cand.handle = i;
        // Both vectors are pushed in step, so a position means the same configuration in each. If
        // configurations 0 and 2 of four are skipped, number 3 has handle 3 but position 1.
        candidates.push_back(cand);
        usable.push_back(c);
    }
    if (candidates.empty()) {
        XFree(configs);
        fatal("assertion failed: usable_count > 0");
    }
    auto best = gl::choose_pixel_format(candidates, sample_count);
    if (!best) {
        XFree(configs);
        fatal("GLX: Didn't find matching frame buffer configuration.");
    }
    // Copied out before the array is freed. XFree releases only the array, and the handle in it
    // stays valid.
    GLXFBConfig chosen = usable[*best];
    XFree(configs);
    return chosen;
}

// The caller owns the result and frees it with XFree; it is null when the configuration has no
// visual.
XVisualInfo* Glx::visual_for(Display* display, GLXFBConfig config) const {
    return get_visual_from_fb_config_(display, config);
}

GLXContext Glx::create_context(Display* display, GLXFBConfig config, Window window, std::int32_t swap_interval) {
    if (!create_context_) fatal("GLX: ARB_create_context required!");
    if (!create_context_profile_) fatal("GLX: ARB_create_context_profile required!");
    create_context_attribs_ =
        reinterpret_cast<decltype(create_context_attribs_)>(get_proc_address("glXCreateContextAttribsARB"));
    if (create_context_attribs_ == nullptr) fatal("GLX: glXCreateContextAttribsARB is missing");

    const int core[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                        GLX_CONTEXT_FLAGS_ARB, GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                        GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    const int legacy[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 2, GLX_CONTEXT_MINOR_VERSION_ARB, 1,
                          GLX_CONTEXT_FLAGS_ARB, GLX_CONTEXT_DEBUG_BIT_ARB, 0};
    // A refused version shows up as an X error, a null context or both, and each is turned into a
    // null result here. The error handler is process-wide, so errors that other threads cause
    // meanwhile are counted too.
    auto attempt = [&](const int* attribs) {
        // Errors from earlier requests are brought in now, while the previous handler is still
        // installed, so they don't count against this attempt.
        XSync(display, False);
        g_context_errors = 0;
        auto previous = XSetErrorHandler(count_error);
        GLXContext ctx = create_context_attribs_(display, config, nullptr, True, attribs);
        // Errors arrive asynchronously. Without this second sync, one could come after the
        // previous handler is back and after the count is checked.
        XSync(display, False);
        XSetErrorHandler(previous);
        if (g_context_errors != 0 && ctx != nullptr) {
            destroy_context_(display, ctx);
            ctx = nullptr;
        }
        return ctx;
    };
    GLXContext ctx = attempt(core);
    if (ctx == nullptr) {
        std::fputs("GLX: failed to create 3.2 context, trying 2.1\n", stderr);
        ctx = attempt(legacy);
        if (ctx == nullptr) fatal("GLX: Failed to create OpenGL context");
    }
    // The context must be current before the swap interval is set, because the MESA call has no
    // display or window argument and acts on the current context.
    make_current_(display, window, ctx);
    if (swap_control_) {
        swap_interval_ext_ = reinterpret_cast<decltype(swap_interval_ext_)>(get_proc_address("glXSwapIntervalEXT"));
        if (swap_interval_ext_) swap_interval_ext_(display, window, swap_interval);
    } else if (swap_control_mesa_) {
        swap_interval_mesa_ = reinterpret_cast<decltype(swap_interval_mesa_)>(get_proc_address("glXSwapIntervalMESA"));
        // The parameter is unsigned, so -1 would turn into 4294967295; a negative interval is
        // therefore left unset. The EXT call above takes a signed value and gets it unchanged.
        if (swap_interval_mesa_ && swap_interval >= 0) swap_interval_mesa_(static_cast<unsigned>(swap_interval));
    }
    return ctx;
}

// A window of None with a null context detaches whatever is current on the calling thread, which
// GlxContextOwner does before it destroys its context.
void Glx::make_current(Display* display, Window window, GLXContext context) const {
    make_current_(display, window, context);
}

void Glx::swap_buffers(Display* display, Window window) const { swap_buffers_(display, window); }

// GLX puts off the destruction of a context that is still current on some thread until it no
// longer is.
void Glx::destroy_context(Display* display, GLXContext context) const { destroy_context_(display, context); }

}  // namespace tarnwick
