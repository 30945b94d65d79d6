/*
 * Fills a GL function table with fakes that append each call's text to one recording and answer
 * from values a test can preset. The constructor first puts a generic recorder in the listed
 * slots, then replaces the slots whose callers need a usable answer. The fakes are plain function
 * pointers with no context argument, so they find the recording through a file-wide pointer that
 * the constructor sets and the destructor clears. A RecordingGl must therefore be alive while its
 * table is called; with two alive, calls through either table go to the one built last.
 */
#include "recording_gl.hpp"

#include <cstring>

namespace tarnwick::testing {

namespace {

RecordingGl* g_current = nullptr;

// The slot is a template argument, so each GL function gets its own instantiation and can look up
// its own name in the table at call time.
template <auto Member, typename R, typename... A>
R TARNWICK_GLAPI record(A... args) {
    RecordingGl& rec = *g_current;
    rec.calls.push_back(call_text((rec.api.*Member).name, args...));
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        // A value-initialised result: 0 for integer types, null for pointers.
        return R{};
    }
}

template <auto Member, typename R, typename... A>
void install(gl::GlFn<R(A...)>& slot) {
    slot.ptr = &record<Member, R, A...>;
}

void log(const std::string& text) { g_current->calls.push_back(text); }

void TARNWICK_GLAPI gen_names(const char* name, gl::GLsizei n, gl::GLuint* out) {
    log(call_text(name, n, static_cast<void*>(out)));
    // Shaders and programs draw from the same counter, so no two objects share a name: from 1,
    // glGenBuffers(2) gives 1 and 2, and a following glCreateShader gives 3.
    for (gl::GLsizei i = 0; i < n; ++i) out[i] = g_current->next_name++;
}

using namespace gl;

void TARNWICK_GLAPI fake_gen_buffers(GLsizei n, GLuint* out) { gen_names("glGenBuffers", n, out); }
void TARNWICK_GLAPI fake_gen_textures(GLsizei n, GLuint* out) { gen_names("glGenTextures", n, out); }
void TARNWICK_GLAPI fake_gen_framebuffers(GLsizei n, GLuint* out) { gen_names("glGenFramebuffers", n, out); }
void TARNWICK_GLAPI fake_gen_renderbuffers(GLsizei n, GLuint* out) { gen_names("glGenRenderbuffers", n, out); }
void TARNWICK_GLAPI fake_gen_vertex_arrays(GLsizei n, GLuint* out) { gen_names("glGenVertexArrays", n, out); }
void TARNWICK_GLAPI fake_gen_queries(GLsizei n, GLuint* out) { gen_names("glGenQueries", n, out); }

void TARNWICK_GLAPI fake_get_integerv(GLenum pname, GLint* out) {
    log(call_text("glGetIntegerv", pname, static_cast<void*>(out)));
    *out = pname == FRAMEBUFFER_BINDING ? g_current->framebuffer_binding : 0;
}

const GLubyte* TARNWICK_GLAPI fake_get_string(GLenum pname) {
    log(call_text("glGetString", pname));
    // Points into the recording's own string, so it stays valid only until version is changed or
    // the recording is destroyed.
    return reinterpret_cast<const GLubyte*>(g_current->version.c_str());
}

GLuint TARNWICK_GLAPI fake_create_shader(GLenum type) {
    log(call_text("glCreateShader", type));
    return g_current->next_name++;
}

GLuint TARNWICK_GLAPI fake_create_program() {
    log(call_text("glCreateProgram"));
    return g_current->next_name++;
}

GLint log_length(const std::string& text) {
    if (g_current->report_empty_log_length) return 0;
    return static_cast<GLint>(text.size() + 1);  // with its terminating NUL, as GL reports it
}

// Any pname other than COMPILE_STATUS is answered with the log length.
void TARNWICK_GLAPI fake_get_shaderiv(GLuint shader, GLenum pname, GLint* out) {
    log(call_text("glGetShaderiv", shader, pname, static_cast<void*>(out)));
    *out = pname == COMPILE_STATUS ? g_current->compile_status : log_length(g_current->shader_log);
}

void TARNWICK_GLAPI fake_get_programiv(GLuint program, GLenum pname, GLint* out) {
    log(call_text("glGetProgramiv", program, pname, static_cast<void*>(out)));
    *out = pname == LINK_STATUS ? g_current->link_status : log_length(g_current->program_log);
}

void copy_log(const std::string& text, GLsizei max, GLsizei* length, GLchar* out) {
    if (g_current->report_empty_log_length || max <= 0) {
        if (length) *length = 0;
        return;
    }
    // n counts the NUL. For "error", max 64 gives n = 6 and length 5; max 4 gives n = 4, so "erro"
    // is copied, its last byte becomes the NUL and length is 3.
    auto n = static_cast<GLsizei>(text.size() + 1 < static_cast<std::size_t>(max) ? text.size() + 1 : max);
    std::memcpy(out, text.c_str(), static_cast<std::size_t>(n));
    out[n - 1] = '\0';
    if (length) *length = n - 1;  // without the NUL, as GL reports it
}

void TARNWICK_GLAPI fake_shader_info_log(GLuint s, GLsizei max, GLsizei* length, GLchar* out) {
    log(call_text("glGetShaderInfoLog", s, max, static_cast<void*>(length), static_cast<void*>(out)));
    copy_log(g_current->shader_log, max, length, out);
}

void TARNWICK_GLAPI fake_program_info_log(GLuint p, GLsizei max, GLsizei* length, GLchar* out) {
    log(call_text("glGetProgramInfoLog", p, max, static_cast<void*>(length), static_cast<void*>(out)));
    copy_log(g_current->program_log, max, length, out);
}

GLint lookup_location(const std::map<std::string, std::int32_t>& m, const char* name) {
    auto it = m.find(name);
    return it == m.end() ? -1 : it->second;
}

GLint TARNWICK_GLAPI fake_uniform_location(GLuint p, const GLchar* name) {
    log(call_text("glGetUniformLocation", p, name));
    return lookup_location(g_current->uniform_locations, name);
}

GLint TARNWICK_GLAPI fake_attrib_location(GLuint p, const GLchar* name) {
    log(call_text("glGetAttribLocation", p, name));
    return lookup_location(g_current->attrib_locations, name);
}

GLenum TARNWICK_GLAPI fake_check_framebuffer_status(GLenum target) {
    log(call_text("glCheckFramebufferStatus", target));
    return g_current->framebuffer_status;
}

}  // namespace

RecordingGl::RecordingGl() {
    g_current = this;
#define TARNWICK_GL_RECORD(name, ret, params) install<&gl::GlApi::name>(api.name);
    TARNWICK_GL_FUNCTIONS(TARNWICK_GL_RECORD)
#undef TARNWICK_GL_RECORD
    api.glGenBuffers.ptr = fake_gen_buffers;
    // These assignments must follow the macro's installs, which would otherwise overwrite them
    // with the generic recorder.
    api.glGenTextures.ptr = fake_gen_textures;
    api.glGenFramebuffers.ptr = fake_gen_framebuffers;
    api.glGenRenderbuffers.ptr = fake_gen_renderbuffers;
    api.glGenVertexArrays.ptr = fake_gen_vertex_arrays;
    api.glGenQueries.ptr = fake_gen_queries;
    api.glGetIntegerv.ptr = fake_get_integerv;
    api.glGetString.ptr = fake_get_string;
    api.glCreateShader.ptr = fake_create_shader;
    api.glCreateProgram.ptr = fake_create_program;
    api.glGetShaderiv.ptr = fake_get_shaderiv;
    api.glGetProgramiv.ptr = fake_get_programiv;
    api.glGetShaderInfoLog.ptr = fake_shader_info_log;
    api.glGetProgramInfoLog.ptr = fake_program_info_log;
    api.glGetUniformLocation.ptr = fake_uniform_location;
    api.glGetAttribLocation.ptr = fake_attrib_location;
    api.glCheckFramebufferStatus.ptr = fake_check_framebuffer_status;
}

RecordingGl::~RecordingGl() {
    // A newer recording may have taken over the pointer; destroying the older one must leave it in
    // place.
    if (g_current == this) g_current = nullptr;
}

// Dereferences the pointer unchecked, so a RecordingGl must be alive.
RecordingGl& current_recording() { return *g_current; }

}  // namespace tarnwick::testing
