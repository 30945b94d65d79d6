/*
 * Declares a callable table of GL functions, its loader, a pixel-format chooser and the GL
 * constants, with no system GL header. One macro list, TARNWICK_GL_FUNCTIONS, drives the slots of
 * GlApi, the count of entry points and the loading code, so a function added there appears in all
 * three. Control runs from load_gl_functions, which stores the resolved pointers, to GlFn's call
 * operator, which checks its pointer and then calls the driver. Loading has to come before the
 * first GL call through the table, and the slots carry no lock of their own.
 */
#pragma once
// The GL entry-point table: one slot per GL function the program calls, filled once at
// start-up from the loaded library and read afterwards. A call through an empty slot
// is fatal at the moment of the call. The GL backend takes the table by reference, so
// tests can hand it a table of recording functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#if defined(_WIN32)
// On 32-bit Windows, GL functions use the stdcall convention, where the callee pops its arguments.
// A call through a pointer of the default convention would unbalance the stack.
#define TARNWICK_GLAPI __stdcall
#else
#define TARNWICK_GLAPI
#endif

namespace tarnwick::gl {

using GLenum = std::uint32_t;
using GLuint = std::uint32_t;
using GLint = std::int32_t;
using GLsizei = std::int32_t;
using GLboolean = std::uint8_t;
using GLfloat = float;
using GLdouble = double;
using GLbitfield = std::uint32_t;
using GLsizeiptr = std::intptr_t;
using GLintptr = std::intptr_t;
using GLchar = char;
using GLubyte = std::uint8_t;
using GLuint64 = std::uint64_t;

// Being noreturn, it lets GlFn's call operator use the pointer right after the null test without
// an else branch.
[[noreturn]] void missing_gl_function(const char* name);

// Left undefined, so only a function type such as void(GLenum) gives a usable slot; other
// arguments fail to compile.
template <typename Sig>
struct GlFn;

// Splits a function type into its return and parameter types, so the pointer and the call operator
// have the same signature. It has no constructor and stays an aggregate, which lets GlApi
// initialise it with a pointer and a name in braces.
template <typename R, typename... A>
struct GlFn<R(A...)> {
    using Ptr = R(TARNWICK_GLAPI*)(A...);
    // Null until load_gl_functions stores an address, and null afterwards too if the resolver
    // finds none.
    Ptr ptr = nullptr;
    // Not owned. In GlApi it points to a string literal, which lives as long as the program.
    const char* name = "";

    // The parameter types belong to the class and are not deduced from the call, so arguments
    // convert as they do for a plain function. Being const, it also works through a const table.
    R operator()(A... args) const {
        if (ptr == nullptr) missing_gl_function(name);
        return ptr(args...);
    }
    // Lets a caller test a function that may be absent before using it, since calling an empty
    // slot ends the process. Being explicit, it does not let a slot turn into a number by
    // accident.
    explicit operator bool() const { return ptr != nullptr; }
};

// X(name, return type, (parameter types)), in loading order.
#define TARNWICK_GL_FUNCTIONS(X)                                                                    \
    X(glGetStringi, const GLubyte*, (GLenum, GLuint))                                                \
    X(glGetString, const GLubyte*, (GLenum))                                                         \
    X(glFramebufferTextureLayer, void, (GLenum, GLenum, GLuint, GLint, GLint))                       \
    X(glGenFramebuffers, void, (GLsizei, GLuint*))                                                   \
    X(glBindFramebuffer, void, (GLenum, GLuint))                                                     \
    X(glBindRenderbuffer, void, (GLenum, GLuint))                                                    \
    X(glClearBufferfi, void, (GLenum, GLint, GLfloat, GLint))                                        \
    X(glClearBufferfv, void, (GLenum, GLint, const GLfloat*))                                        \
    X(glClearBufferuiv, void, (GLenum, GLint, const GLuint*))                                        \
    X(glDeleteRenderbuffers, void, (GLsizei, const GLuint*))                                         \
    X(glUniform4fv, void, (GLint, GLsizei, const GLfloat*))                                          \
    X(glUniform3fv, void, (GLint, GLsizei, const GLfloat*))                                          \
    X(glUniform2fv, void, (GLint, GLsizei, const GLfloat*))                                          \
    X(glUniform1fv, void, (GLint, GLsizei, const GLfloat*))                                          \
    X(glUniform1iv, void, (GLint, GLsizei, const GLint*))                                            \
    X(glUniform2iv, void, (GLint, GLsizei, const GLint*))                                            \
    X(glUniform3iv, void, (GLint, GLsizei, const GLint*))                                            \
    X(glUniform4iv, void, (GLint, GLsizei, const GLint*))                                            \
    X(glUniform1i, void, (GLint, GLint))                                                             \
    X(glUniform2i, void, (GLint, GLint, GLint))                                                      \
    X(glUniform3i, void, (GLint, GLint, GLint, GLint))                                               \
    X(glUniform4i, void, (GLint, GLint, GLint, GLint, GLint))                                        \
    X(glUniform1f, void, (GLint, GLfloat))                                                           \
    X(glUniform2f, void, (GLint, GLfloat, GLfloat))                                                  \
    X(glUniform3f, void, (GLint, GLfloat, GLfloat, GLfloat))                                         \
    X(glUniform4f, void, (GLint, GLfloat, GLfloat, GLfloat, GLfloat))                                \
    X(glUseProgram, void, (GLuint))                                                                  \
    X(glShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                   \
    X(glLinkProgram, void, (GLuint))                                                                 \
    X(glPixelStorei, void, (GLenum, GLint))                                                          \
    X(glGetUniformLocation, GLint, (GLuint, const GLchar*))                                          \
    X(glGetShaderiv, void, (GLuint, GLenum, GLint*))                                                 \
    X(glGetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                               \
    X(glGetAttribLocation, GLint, (GLuint, const GLchar*))                                           \
    X(glDisableVertexAttribArray, void, (GLuint))                                                    \
    X(glDeleteShader, void, (GLuint))                                                                \
    X(glDeleteProgram, void, (GLuint))                                                               \
    X(glCompileShader, void, (GLuint))                                                               \
    X(glStencilFuncSeparate, void, (GLenum, GLenum, GLint, GLuint))                                  \
    X(glStencilOpSeparate, void, (GLenum, GLenum, GLenum, GLenum))                                   \
    X(glRenderbufferStorageMultisample, void, (GLenum, GLsizei, GLenum, GLsizei, GLsizei))           \
    X(glDrawBuffers, void, (GLsizei, const GLenum*))                                                 \
    X(glVertexAttribDivisor, void, (GLuint, GLuint))                                                 \
    X(glBufferSubData, void, (GLenum, GLintptr, GLsizeiptr, const void*))                            \
    X(glGenBuffers, void, (GLsizei, GLuint*))                                                        \
    X(glCheckFramebufferStatus, GLenum, (GLenum))                                                    \
    X(glFramebufferRenderbuffer, void, (GLenum, GLenum, GLenum, GLuint))                             \
    X(glCompressedTexImage2D, void, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*)) \
    X(glCompressedTexImage3D, void,                                                                  \
      (GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei, const void*))               \
    X(glActiveTexture, void, (GLenum))                                                               \
    X(glTexSubImage3D, void,                                                                         \
      (GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*))  \
    X(glUniformMatrix2fv, void, (GLint, GLsizei, GLboolean, const GLfloat*))                         \
    X(glUniformMatrix3fv, void, (GLint, GLsizei, GLboolean, const GLfloat*))                         \
    X(glUniformMatrix4fv, void, (GLint, GLsizei, GLboolean, const GLfloat*))                         \
    X(glRenderbufferStorage, void, (GLenum, GLenum, GLsizei, GLsizei))                               \
    X(glPolygonOffset, void, (GLfloat, GLfloat))                                                     \
    X(glDrawElements, void, (GLenum, GLsizei, GLenum, const void*))                                  \
    X(glDeleteFramebuffers, void, (GLsizei, const GLuint*))                                          \
    X(glBlendEquationSeparate, void, (GLenum, GLenum))                                               \
    X(glDeleteTextures, void, (GLsizei, const GLuint*))                                              \
    X(glGetProgramiv, void, (GLuint, GLenum, GLint*))                                                \
    X(glBindTexture, void, (GLenum, GLuint))                                                         \
    X(glTexImage3D, void,                                                                            \
      (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))         \
    X(glCreateShader, GLuint, (GLenum))                                                              \
    X(glTexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
    X(glCopyTexImage2D, void, (GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint))        \
    X(glClearDepthf, void, (GLfloat))                                                                \
    X(glClearDepth, void, (GLdouble))                                                                \
    X(glFramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint))                         \
    X(glCreateProgram, GLuint, ())                                                                   \
    X(glViewport, void, (GLint, GLint, GLsizei, GLsizei))                                            \
    X(glDeleteBuffers, void, (GLsizei, const GLuint*))                                               \
    X(glDrawArrays, void, (GLenum, GLint, GLsizei))                                                  \
    X(glDrawElementsInstanced, void, (GLenum, GLsizei, GLenum, const void*, GLsizei))                \
    X(glVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))         \
    X(glVertexAttribIPointer, void, (GLuint, GLint, GLenum, GLsizei, const void*))                   \
    X(glDisable, void, (GLenum))                                                                     \
    X(glColorMask, void, (GLboolean, GLboolean, GLboolean, GLboolean))                               \
    X(glBindBuffer, void, (GLenum, GLuint))                                                          \
    X(glBindVertexArray, void, (GLuint))                                                             \
    X(glDeleteVertexArrays, void, (GLsizei, const GLuint*))                                          \
    X(glDepthMask, void, (GLboolean))                                                                \
    X(glDrawArraysInstanced, void, (GLenum, GLint, GLsizei, GLsizei))                                \
    X(glClearStencil, void, (GLint))                                                                 \
    X(glScissor, void, (GLint, GLint, GLsizei, GLsizei))                                             \
    X(glGenRenderbuffers, void, (GLsizei, GLuint*))                                                  \
    X(glBufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                                 \
    X(glBlendFuncSeparate, void, (GLenum, GLenum, GLenum, GLenum))                                   \
    X(glGenerateMipmap, void, (GLenum))                                                              \
    X(glTexParameteri, void, (GLenum, GLenum, GLint))                                                \
    X(glGetIntegerv, void, (GLenum, GLint*))                                                         \
    X(glEnable, void, (GLenum))                                                                      \
    X(glBlitFramebuffer, void,                                                                       \
      (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))                  \
    X(glStencilMask, void, (GLuint))                                                                 \
    X(glStencilMaskSeparate, void, (GLenum, GLuint))                                                 \
    X(glAttachShader, void, (GLuint, GLuint))                                                        \
    X(glDetachShader, void, (GLuint, GLuint))                                                        \
    X(glGetError, GLenum, ())                                                                        \
    X(glClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                      \
    X(glBlendColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                      \
    X(glTexParameterf, void, (GLenum, GLenum, GLfloat))                                              \
    X(glTexParameterfv, void, (GLenum, GLenum, const GLfloat*))                                      \
    X(glGetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                \
    X(glDepthFunc, void, (GLenum))                                                                   \
    X(glStencilOp, void, (GLenum, GLenum, GLenum))                                                   \
    X(glStencilFunc, void, (GLenum, GLint, GLuint))                                                  \
    X(glEnableVertexAttribArray, void, (GLuint))                                                     \
    X(glBlendFunc, void, (GLenum, GLenum))                                                           \
    X(glReadBuffer, void, (GLenum))                                                                  \
    X(glClear, void, (GLbitfield))                                                                   \
    X(glTexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(glGenVertexArrays, void, (GLsizei, GLuint*))                                                   \
    X(glFrontFace, void, (GLenum))                                                                   \
    X(glCullFace, void, (GLenum))                                                                    \
    X(glGenTextures, void, (GLsizei, GLuint*))                                                       \
    X(glReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                   \
    X(glBeginQuery, void, (GLenum, GLuint))                                                          \
    X(glDeleteQueries, void, (GLsizei, const GLuint*))                                               \
    X(glEndQuery, void, (GLenum))                                                                    \
    X(glGenQueries, void, (GLsizei, GLuint*))                                                        \
    X(glGetQueryObjectiv, void, (GLuint, GLenum, GLint*))                                            \
    X(glGetQueryObjectui64v, void, (GLuint, GLenum, GLuint64*))                                      \
    X(glFlush, void, ())                                                                             \
    X(glFinish, void, ())                                                                            \
    X(glPolygonMode, void, (GLenum, GLenum))

// One member for each entry of the list, in list order and named after its GL function, so a call
// reads api.glClear(mask). A newly built table has empty slots that already know their names, so a
// call made before loading still reports which function was wanted.
struct GlApi {
// The parameter types arrive in parentheses, so their commas do not split the macro argument. For
// glFlush the line becomes a GlFn<void ()> member whose name is the text glFlush.
#define TARNWICK_GL_SLOT(name, ret, params) GlFn<ret params> name{nullptr, #name};
    TARNWICK_GL_FUNCTIONS(TARNWICK_GL_SLOT)
#undef TARNWICK_GL_SLOT
};

// The number of entry points in the table.
inline constexpr std::size_t GL_FUNCTION_COUNT = 0
#define TARNWICK_GL_COUNT(name, ret, params) +1
    TARNWICK_GL_FUNCTIONS(TARNWICK_GL_COUNT)
#undef TARNWICK_GL_COUNT
    ;

// The process-wide table that the window's context fills.
GlApi& entry_points();

// Resolves every slot, in table order, with `resolve` (which returns null for a
// function it cannot find; that slot stays empty).
using ResolveFn = void* (*)(void* user, const char* name);
// Hands user unchanged to each resolve call and does not keep it. Every slot is overwritten, so a
// second run replaces earlier pointers, with null where the resolver finds nothing.
void load_gl_functions(GlApi& api, ResolveFn resolve, void* user);

// ---- Pixel-format choice ---------------------------------------------------------------

// One usable pixel format (or frame-buffer configuration) of the driver.
struct PixelFormatCandidate {
    // -1 marks a field that was not filled in, yet the chooser still scores it as a number: an
    // unfilled colour channel adds (8 + 1) squared = 81 to the colour difference.
    std::int32_t red_bits = -1;
    std::int32_t green_bits = -1;
    std::int32_t blue_bits = -1;
    // Only 0 versus non-zero matters to the chooser; the width of alpha is not compared further.
    std::int32_t alpha_bits = -1;
    // Treated like alpha, so 16 and 24 bits of depth score the same.
    std::int32_t depth_bits = -1;
    // Counts in two places: 0 bits is a missing feature and also adds 64 to the last tie-break.
    std::int32_t stencil_bits = -1;
    // With a request of 4 samples, a candidate at -1 is not counted as missing the feature but
    // still adds (4 + 1) squared = 25 to the last tie-break.
    std::int32_t samples = -1;  // -1: not queried (no multisample extension)
    // The chooser does not read it and returns a span index, so the platform's own number has to
    // be taken from this field of the chosen candidate.
    std::int32_t handle = 0;    // the format's number (1-based) or index of the configuration
    // False drops the candidate before any scoring, so code that fills candidates has to set it.
    bool double_buffer = false;
};

// The best double-buffered candidate for `sample_count`: fewest missing features, then
// the closest 8-bit colour, then the closest stencil and sample count; ties keep the
// earlier candidate. Returns the index into `candidates`, none when no candidate is
// double-buffered.
std::optional<std::size_t> choose_pixel_format(std::span<const PixelFormatCandidate> candidates,
                                               std::int32_t sample_count);

// ---- Constants ------------------------------------------------------------------------
inline constexpr GLenum ZERO = 0;
// The namespace takes the place of the GL_ prefix. Values repeat between groups: ONE equals LINES
// and ZERO equals POINTS. GLenum is a plain integer alias, so the compiler does not notice a
// constant from the wrong group.
inline constexpr GLenum ONE = 1;
inline constexpr GLenum POINTS = 0x0000;
inline constexpr GLenum LINES = 0x0001;
// Each triangle uses three vertices; with a count of 7, two triangles are drawn and the last
// vertex is ignored.
inline constexpr GLenum TRIANGLES = 0x0004;
// Comparisons for the depth and stencil tests. The incoming depth or the stencil reference is the
// left operand: with reference 1 and stored value 3, LESS passes and GREATER fails.
inline constexpr GLenum NEVER = 0x0200;
inline constexpr GLenum LESS = 0x0201;
inline constexpr GLenum EQUAL = 0x0202;
inline constexpr GLenum LEQUAL = 0x0203;
inline constexpr GLenum GREATER = 0x0204;
inline constexpr GLenum NOTEQUAL = 0x0205;
inline constexpr GLenum GEQUAL = 0x0206;
inline constexpr GLenum ALWAYS = 0x0207;
inline constexpr GLenum SRC_COLOR = 0x0300;
inline constexpr GLenum ONE_MINUS_SRC_COLOR = 0x0301;
// Paired with ONE_MINUS_SRC_ALPHA for ordinary blending: source 1.0 at alpha 0.25 over 0.5 gives
// 0.25 + 0.375 = 0.625. Colour already multiplied by alpha needs ONE here, or alpha is applied
// twice.
inline constexpr GLenum SRC_ALPHA = 0x0302;
inline constexpr GLenum ONE_MINUS_SRC_ALPHA = 0x0303;
// Reads the alpha stored in the target. A target with no alpha bits reads as 1, so this factor
// then acts as ONE and its complement as ZERO.
inline constexpr GLenum DST_ALPHA = 0x0304;
inline constexpr GLenum ONE_MINUS_DST_ALPHA = 0x0305;
inline constexpr GLenum DST_COLOR = 0x0306;
inline constexpr GLenum ONE_MINUS_DST_COLOR = 0x0307;
inline constexpr GLenum SRC_ALPHA_SATURATE = 0x0308;
inline constexpr GLenum FRONT = 0x0404;
inline constexpr GLenum BACK = 0x0405;
// Capabilities for glEnable and glDisable. A setting lasts until it is changed, so a pass that
// needs one off must disable it if an earlier pass may have enabled it.
inline constexpr GLenum CULL_FACE = 0x0B44;
// Disabling this test also stops depth writes, whatever glDepthMask says. To write depth for every
// fragment, keep it enabled with ALWAYS.
inline constexpr GLenum DEPTH_TEST = 0x0B71;
inline constexpr GLenum STENCIL_TEST = 0x0B90;
inline constexpr GLenum BLEND = 0x0BE2;
// The scissor box also limits glClear, so one left enabled leaves part of the target uncleared.
// The box is measured from the bottom left.
inline constexpr GLenum SCISSOR_TEST = 0x0C11;
// Alignment of row starts in pixel data that GL reads, 4 unless changed. Tightly packed one-byte
// pixels 5 wide take 5 bytes a row, but GL would step 8; such data needs an alignment of 1.
inline constexpr GLenum UNPACK_ALIGNMENT = 0x0CF5;
// The same rule for data glReadPixels writes. An RGB row of 3 byte pixels holds 9 bytes but
// advances 12, so a buffer sized at 9 bytes a row is too small for two rows.
inline constexpr GLenum PACK_ALIGNMENT = 0x0D05;
inline constexpr GLenum TEXTURE_2D = 0x0DE1;
// Winding is judged in window space, so a projection that flips y swaps CW and CCW, and with them
// the faces that get culled.
inline constexpr GLenum CW = 0x0900;
inline constexpr GLenum CCW = 0x0901;
// Component types for vertices, pixels and indices. glDrawElements takes only the unsigned ones,
// and its offset is in bytes: starting at index 6 of UNSIGNED_SHORT data means offset 12.
inline constexpr GLenum BYTE = 0x1400;
inline constexpr GLenum UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum SHORT = 0x1402;
inline constexpr GLenum UNSIGNED_SHORT = 0x1403;
inline constexpr GLenum INT = 0x1404;
inline constexpr GLenum UNSIGNED_INT = 0x1405;
inline constexpr GLenum FLOAT = 0x1406;
inline constexpr GLenum HALF_FLOAT = 0x140B;
// A stencil operation that flips the bits: 0x01 becomes 0xFE in an 8-bit buffer, limited to the
// bits the stencil write mask allows.
inline constexpr GLenum INVERT = 0x150A;
inline constexpr GLenum DEPTH_COMPONENT = 0x1902;
// The unsized names describe the channels of the pixel data passed in, while sized names such as
// R8 and RGBA8 fix how GL stores them. glTexImage2D takes one of each role, and the two have to be
// compatible.
inline constexpr GLenum RED = 0x1903;
inline constexpr GLenum ALPHA = 0x1906;
inline constexpr GLenum RGB = 0x1907;
inline constexpr GLenum RGBA = 0x1908;
// glStencilOp takes its operations in the order stencil fail, depth fail, both pass.
inline constexpr GLenum KEEP = 0x1E00;
inline constexpr GLenum REPLACE = 0x1E01;
// Stops at the largest value, 255 with 8 bits, where INCR_WRAP goes on to 0. DECR likewise stops
// at 0, where DECR_WRAP goes to 255.
inline constexpr GLenum INCR = 0x1E02;
inline constexpr GLenum DECR = 0x1E03;
inline constexpr GLenum VERSION = 0x1F02;
inline constexpr GLenum NEAREST = 0x2600;
inline constexpr GLenum LINEAR = 0x2601;
// The first word filters within a level and the last chooses between levels: LINEAR_MIPMAP_NEAREST
// filters linearly inside the one nearest level.
inline constexpr GLenum NEAREST_MIPMAP_NEAREST = 0x2700;
inline constexpr GLenum LINEAR_MIPMAP_NEAREST = 0x2701;
inline constexpr GLenum NEAREST_MIPMAP_LINEAR = 0x2702;
inline constexpr GLenum LINEAR_MIPMAP_LINEAR = 0x2703;
// Accepts only NEAREST and LINEAR; the mipmap filters are an error here.
inline constexpr GLenum TEXTURE_MAG_FILTER = 0x2800;
// Starts out as a mipmap filter, so a texture with only level 0 is incomplete until this is set to
// NEAREST or LINEAR, or TEXTURE_MAX_LEVEL is set to 0.
inline constexpr GLenum TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum TEXTURE_WRAP_T = 0x2803;
// At coordinate 1.25, REPEAT samples 0.25, MIRRORED_REPEAT samples 0.75 and CLAMP_TO_EDGE stays on
// the last texel.
inline constexpr GLenum REPEAT = 0x2901;
inline constexpr GLenum CLAMP_TO_EDGE = 0x812F;
inline constexpr GLenum MIRRORED_REPEAT = 0x8370;
inline constexpr GLenum TEXTURE_BASE_LEVEL = 0x813C;
inline constexpr GLenum TEXTURE_MAX_LEVEL = 0x813D;
inline constexpr GLenum FUNC_ADD = 0x8006;
// Source minus destination; the reverse form is destination minus source.
inline constexpr GLenum FUNC_SUBTRACT = 0x800A;
inline constexpr GLenum FUNC_REVERSE_SUBTRACT = 0x800B;
inline constexpr GLenum RGB8 = 0x8051;
inline constexpr GLenum RGBA8 = 0x8058;
inline constexpr GLenum DEPTH_COMPONENT16 = 0x81A5;
inline constexpr GLenum DEPTH_COMPONENT32 = 0x81A7;
inline constexpr GLenum R8 = 0x8229;
// Keeps values outside 0 to 1, which RGBA8 clamps, at 8 bytes a pixel instead of 4.
inline constexpr GLenum RGBA16F = 0x881A;
// Unit n is TEXTURE0 + n, so unit 3 is 0x84C3 for glActiveTexture. The sampler uniform takes the
// plain 3.
inline constexpr GLenum TEXTURE0 = 0x84C0;
inline constexpr GLenum TEXTURE_CUBE_MAP = 0x8513;
// The six faces have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so face 5 is 0x851A.
inline constexpr GLenum TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515;
inline constexpr GLenum INCR_WRAP = 0x8507;
inline constexpr GLenum DECR_WRAP = 0x8508;
inline constexpr GLenum ARRAY_BUFFER = 0x8892;
// This binding is part of the bound vertex array object, unlike ARRAY_BUFFER, so binding another
// vertex array changes the index buffer too.
inline constexpr GLenum ELEMENT_ARRAY_BUFFER = 0x8893;
// Usage values are hints to the driver; they do not restrict later updates.
inline constexpr GLenum STREAM_DRAW = 0x88E0;
inline constexpr GLenum STATIC_DRAW = 0x88E4;
inline constexpr GLenum DYNAMIC_DRAW = 0x88E8;
inline constexpr GLenum FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum VERTEX_SHADER = 0x8B31;
// A failed compile raises no GL error, so it shows only when this is queried with glGetShaderiv.
// LINK_STATUS is its counterpart for glGetProgramiv.
inline constexpr GLenum COMPILE_STATUS = 0x8B81;
inline constexpr GLenum LINK_STATUS = 0x8B82;
// The length includes the terminating null, and is 0 when there is no log.
inline constexpr GLenum INFO_LOG_LENGTH = 0x8B84;
// Results are in nanoseconds. A signed 32-bit result holds only about 2.1 seconds, while
// glGetQueryObjectui64v reads the full value.
inline constexpr GLenum TIME_ELAPSED = 0x88BF;
// Blits copy from this binding to DRAW_FRAMEBUFFER. Binding FRAMEBUFFER sets both at once.
inline constexpr GLenum READ_FRAMEBUFFER = 0x8CA8;
inline constexpr GLenum DRAW_FRAMEBUFFER = 0x8CA9;
// Reports the draw binding, which differs from the read binding when the two were bound
// separately.
inline constexpr GLenum FRAMEBUFFER_BINDING = 0x8CA6;
// Colour attachment n is this value plus n.
inline constexpr GLenum COLOR_ATTACHMENT0 = 0x8CE0;
inline constexpr GLenum DEPTH_ATTACHMENT = 0x8D00;
inline constexpr GLenum FRAMEBUFFER = 0x8D40;
inline constexpr GLenum RENDERBUFFER = 0x8D41;
inline constexpr GLenum FRAMEBUFFER_COMPLETE = 0x8CD5;
// Selects what a shader reads as alpha; set to RED, it lets a one-channel texture supply alpha.
inline constexpr GLenum TEXTURE_SWIZZLE_A = 0x8E45;
// Unlike the enums, these are separate bits to be joined with | for glClear. Clearing obeys the
// write masks, so a depth clear does nothing while glDepthMask is off.
inline constexpr GLbitfield DEPTH_BUFFER_BIT = 0x00000100;
inline constexpr GLbitfield STENCIL_BUFFER_BIT = 0x00000400;
inline constexpr GLbitfield COLOR_BUFFER_BIT = 0x00004000;

}  // namespace tarnwick::gl
