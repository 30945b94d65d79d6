/*
 * Implements the rendering backend on OpenGL entry points called through a table. Shaders, buffers
 * and pipelines are kept in maps under ids drawn from counters, and the shared cache_ remembers GL
 * state so that later calls can skip what is already set. A shader must exist before the pipeline
 * that resolves its attribute locations. A frame then runs begin_pass, apply_pipeline,
 * apply_bindings and apply_uniforms, draw, end_render_pass and commit_frame; bindings, uniforms
 * and draws work on the pipeline that apply_pipeline recorded. Misuse such as an unknown id ends
 * in fatal, while compile and link errors are returned as values.
 */
#include "graphics/gl.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "lib.hpp"

namespace tarnwick {

namespace {

// Turns an id into its record, by reference into the map. An id that was never issued or was
// already deleted ends in fatal, so callers do not test the result. The reference is dead once
// that entry is erased.
template <typename Map>
auto& lookup(Map& map, std::uint64_t key) {
    auto it = map.find(key);
    if (it == map.end()) fatal("no entry found for key");
    return it->second;
}

// Drops the fraction and saturates at the ends of the int32 range, with NaN giving 0. The tests
// come before the cast because converting a float that does not fit is undefined behaviour in C++.
// For example 799.9 gives 799 and 1e10 gives 2147483647.
std::int32_t truncate_to_i32(float v) {
    if (std::isnan(v)) return 0;
    // As a float this constant rounds up to 2147483648, so the test catches 2^31 and above; the
    // largest float below it, 2147483520, still fits the cast.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

gl::GLenum comparison_to_gl(Comparison c) {
    switch (c) {
        case Comparison::Never: return gl::NEVER;
        case Comparison::Less: return gl::LESS;
        case Comparison::LessOrEqual: return gl::LEQUAL;
        case Comparison::Greater: return gl::GREATER;
        case Comparison::GreaterOrEqual: return gl::GEQUAL;
        case Comparison::Equal: return gl::EQUAL;
        case Comparison::NotEqual: return gl::NOTEQUAL;
        case Comparison::Always: return gl::ALWAYS;
    }
    return gl::ALWAYS;
}

gl::GLenum equation_to_gl(Equation e) {
    switch (e) {
        case Equation::Add: return gl::FUNC_ADD;
        case Equation::Subtract: return gl::FUNC_SUBTRACT;
        case Equation::ReverseSubtract: return gl::FUNC_REVERSE_SUBTRACT;
    }
    return gl::FUNC_ADD;
}

// Maps a factor in two steps: the kind picks a fixed constant or a source, and for the two value
// kinds the inner function picks the plain or the one-minus form of that source. OneMinusValue
// with SourceAlpha gives ONE_MINUS_SRC_ALPHA, the usual destination factor for transparency.
gl::GLenum blend_factor_to_gl(const BlendFactor& f) {
    auto value = [](BlendValue v, bool one_minus) {
        switch (v) {
            case BlendValue::SourceColor: return one_minus ? gl::ONE_MINUS_SRC_COLOR : gl::SRC_COLOR;
            case BlendValue::SourceAlpha: return one_minus ? gl::ONE_MINUS_SRC_ALPHA : gl::SRC_ALPHA;
            case BlendValue::DestinationColor: return one_minus ? gl::ONE_MINUS_DST_COLOR : gl::DST_COLOR;
            case BlendValue::DestinationAlpha: return one_minus ? gl::ONE_MINUS_DST_ALPHA : gl::DST_ALPHA;
        }
        return gl::ONE;
    };
    switch (f.kind) {
        case BlendFactor::Kind::Zero: return gl::ZERO;
        case BlendFactor::Kind::One: return gl::ONE;
        case BlendFactor::Kind::Value: return value(f.value, false);
        case BlendFactor::Kind::OneMinusValue: return value(f.value, true);
        case BlendFactor::Kind::SourceAlphaSaturate: return gl::SRC_ALPHA_SATURATE;
    }
    return gl::ONE;
}

// The enumerator's number is the index into the table, so the table must keep the order of
// StencilOp and grow with it.
gl::GLenum stencil_op_to_gl(StencilOp op) {
    static constexpr gl::GLenum table[] = {gl::KEEP, gl::ZERO,   gl::REPLACE,   gl::INCR,
                                           gl::DECR, gl::INVERT, gl::INCR_WRAP, gl::DECR_WRAP};
    return table[static_cast<std::size_t>(op)];
}

// Indexed by enumerator number like the table above. The order here is that of StencilCompare,
// which starts with ALWAYS and follows neither GL's numbering nor the order of Comparison.
gl::GLenum stencil_compare_to_gl(StencilCompare c) {
    static constexpr gl::GLenum table[] = {gl::ALWAYS,  gl::NEVER,   gl::LESS,     gl::EQUAL,
                                           gl::LEQUAL,  gl::GREATER, gl::NOTEQUAL, gl::GEQUAL};
    return table[static_cast<std::size_t>(c)];
}

gl::GLenum primitive_to_gl(PrimitiveType p) {
    switch (p) {
        case PrimitiveType::Triangles: return gl::TRIANGLES;
        case PrimitiveType::Lines: return gl::LINES;
        case PrimitiveType::Points: return gl::POINTS;
    }
    return gl::TRIANGLES;
}

struct FormatInfo {
    std::int32_t components;
    gl::GLenum type;
};

// Reads component count and type out of the enumerator's number: formats come in groups of four,
// with one to four components in each group. Number 6 gives 6 % 4 + 1 = 3 components and group 6 /
// 4 = 1, unsigned bytes. Reordering VertexFormat breaks this and vertex_format_size alike.
FormatInfo vertex_format_info(VertexFormat f) {
    auto i = static_cast<std::int32_t>(f);
    // Mat4 stands outside the groups of four. The result describes one column, since GL takes a
    // matrix attribute as four vectors.
    if (f == VertexFormat::Mat4) return {4, gl::FLOAT};
    std::int32_t components = i % 4 + 1;
    switch (i / 4) {
        case 0: return {components, gl::FLOAT};
        case 1: return {components, gl::UNSIGNED_BYTE};
        case 2: return {components, gl::UNSIGNED_SHORT};
        default: return {components, gl::UNSIGNED_INT};
    }
}

// Names reach GL through c_str(), where an embedded nul would end the name early and look up a
// different one, so such a name is fatal.
void check_no_nul(std::string_view text) {
    auto pos = text.find('\0');
    if (pos != std::string_view::npos) {
        fatal("nul byte found in provided data at position: " + std::to_string(pos));
    }
}

}  // namespace

// ---- Free functions of the interface ----------------------------------------------------

std::size_t texture_format_size(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgb8: return 3;
        case TextureFormat::Rgba8: return 4;
        case TextureFormat::Rgba16F: return 8;
        case TextureFormat::Depth16: return 2;
        case TextureFormat::Depth32: return 4;
        case TextureFormat::Alpha: return 1;
    }
    return 4;
}

// Size in 4-byte words of one array element. apply_uniforms_from_bytes multiplies it by the array
// count to step through the caller's data, so the values assume tight packing: three words for
// Float3, with no padding to four.
std::size_t uniform_type_words(UniformType type) {
    switch (type) {
        case UniformType::Float1: case UniformType::Int1: return 1;
        case UniformType::Float2: case UniformType::Int2: return 2;
        case UniformType::Float3: case UniformType::Int3: return 3;
        case UniformType::Float4: case UniformType::Int4: return 4;
        case UniformType::Mat4: return 16;
    }
    return 1;
}

// Bytes of one attribute, using the same grouping by enumerator number as vertex_format_info.
// Number 6 has 3 components of component_size[1] = 1 byte, so 3 bytes. Mat4 is 16 floats, 64
// bytes, and must be caught first because the arithmetic does not apply to it.
std::size_t vertex_format_size(VertexFormat format) {
    if (format == VertexFormat::Mat4) return 64;
    auto i = static_cast<std::size_t>(format);
    std::size_t components = i % 4 + 1;
    static constexpr std::size_t component_size[] = {4, 1, 2, 4};
    return components * component_size[i / 4];
}

// Only a compilation error names the shader stage. The nul error returns its message bare, so the
// stage stored with it is not shown.
std::string GlShaderError::to_string() const {
    switch (kind) {
        case Kind::CompilationError:
            return std::string(shader_type == ShaderType::Vertex ? "Vertex" : "Fragment") + " shader error:\n" +
                   error_message;
        case Kind::LinkError: return "Link shader error:\n" + error_message;
        case Kind::FFINulError: return error_message;
    }
    return error_message;
}

// Derives the features and accepted GLSL dialects from the text of GL_VERSION alone, by prefix and
// substring. "4.6.0" gives instancing, multisample resolve and glsl_330; "2.1" gives neither
// feature and only glsl_100; "OpenGL ES 3.0" gives both features and glsl_es_300 but no desktop
// dialect, because it does not start with a digit.
ContextInfo context_info_from_version(std::string_view v) {
    ContextInfo info;
    info.backend = BackendKind::OpenGl;
    info.version_text = std::string(v);
    // An empty text, as from a driver that returns no version, counts as a context without
    // instancing.
    bool instancing = !(v.empty() || v.starts_with("2") || v.starts_with("OpenGL ES 2"));
    info.features.instancing = instancing;
    info.features.multisample_resolve = instancing && v != "WebGL 1.0";
    info.glsl_es_300 = v.find("OpenGL ES 3") != std::string_view::npos;
    // The narrow prefixes must be tested before the bare "3": "3.2" would otherwise be taken for
    // the glsl_130 case, which is meant to catch what remains, such as "3.0" and "3.1".
    if (v.starts_with("3.2")) {
        info.glsl_150 = true;
    } else if (v.starts_with("4") || v.starts_with("3.3")) {
        info.glsl_330 = true;
    } else if (v.starts_with("3")) {
        info.glsl_130 = true;
    }
    info.glsl_100 = true;
    info.glsl_100_extensions = false;
    return info;
}

// ---- Creation -------------------------------------------------------------------------

GlBackend::GlBackend(const gl::GlApi& gl, DrawableSize drawable_size)
    : gl_(gl), drawable_size_(std::move(drawable_size)) {
    // The window's framebuffer need not be number 0, so the one bound at construction is
    // remembered and used for default passes and after each pass. The context must therefore be
    // current, with its own framebuffer bound, when the backend is built.
    gl::GLint fb = 0;
    gl_.glGetIntegerv(gl::FRAMEBUFFER_BINDING, &fb);
    default_framebuffer_ = static_cast<std::uint32_t>(fb);
    // One vertex-array object for everything (core contexts need one; a 2.1 context
    // without the entry point works without).
    if (gl_.glGenVertexArrays && gl_.glBindVertexArray) {
        gl::GLuint vao = 0;
        gl_.glGenVertexArrays(1, &vao);
        gl_.glBindVertexArray(vao);
    }
    // glGetString may return null, which must not be passed to std::string; it becomes an empty
    // version text.
    const gl::GLubyte* version = gl_.glGetString(gl::VERSION);
    std::string text = version ? std::string(reinterpret_cast<const char*>(version)) : std::string();
    // Text that sanitizing leaves unchanged was valid UTF-8 already, so the comparison serves as
    // the validity test.
    if (sanitize_utf8(text) != text) fatal("GL_VERSION is not valid UTF-8");
    info_ = context_info_from_version(text);
}

// Forgets the recorded state. The first three calls get the GL table along with the cache. With
// cur_pipeline empty, bindings, uniforms and draws are fatal until apply_pipeline runs again.
void GlBackend::reset_state() {
    cache_.clear_buffer_bindings(gl_);
    cache_.clear_texture_bindings(gl_);
    cache_.disable_vertex_attributes(gl_);
    cache_.cur_pipeline.reset();
    cache_.color_blend.reset();
    cache_.alpha_blend.reset();
    cache_.stencil.reset();
    cache_.color_mask = {true, true, true, true};
    cache_.cull_face = CullFace::Nothing;
}

// ---- Shaders ----------------------------------------------------------------------------

std::string GlBackend::info_log(std::uint32_t object, bool program) {
    gl::GLint max_length = 0;
    if (program) {
        gl_.glGetProgramiv(object, gl::INFO_LOG_LENGTH, &max_length);
    } else {
        gl_.glGetShaderiv(object, gl::INFO_LOG_LENGTH, &max_length);
    }
    // A negative length would turn into a huge size in the cast below.
    if (max_length < 0) max_length = 0;
    std::string buffer(static_cast<std::size_t>(max_length) + 1, '\0');
    gl::GLsizei length = 0;
    if (program) {
        gl_.glGetProgramInfoLog(object, max_length, &length, buffer.data());
    } else {
        gl_.glGetShaderInfoLog(object, max_length, &length, buffer.data());
    }
    // The driver may report no log at all: that is an empty message, not a failure.
    if (length < 1) return {};
    // The length comes from the driver, so it is held to the buffer before it bounds the view.
    if (static_cast<std::size_t>(length) > buffer.size()) length = static_cast<gl::GLsizei>(buffer.size());
    std::string text = sanitize_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(length) - 1));
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Returns the shader object, or 0 with error filled in; callers test error, not the return value.
// Both failure paths delete the object, so the caller has nothing to release after a failure.
std::uint32_t GlBackend::compile_shader(gl::GLenum type, const std::string& source,
                                        std::optional<GlShaderError>& error) {
    gl::GLuint shader = gl_.glCreateShader(type);
    if (shader == 0) fatal("assertion failed: shader != 0");
    // The source goes to glShaderSource without a length, so GL reads up to the first nul and
    // would silently compile a cut text. An embedded nul is reported with its position instead.
    auto nul = source.find('\0');
    if (nul != std::string::npos) {
        error = GlShaderError{GlShaderError::Kind::FFINulError, ShaderType::Vertex,
                              "nul byte found in provided data at position: " + std::to_string(nul)};
        gl_.glDeleteShader(shader);
        return 0;
    }
    const char* text = source.c_str();
    gl_.glShaderSource(shader, 1, &text, nullptr);
    gl_.glCompileShader(shader);
    gl::GLint status = 0;
    gl_.glGetShaderiv(shader, gl::COMPILE_STATUS, &status);
    if (status != 0) return shader;
    std::string log = info_log(shader, false);
    gl_.glDeleteShader(shader);
    error = GlShaderError{GlShaderError::Kind::CompilationError,
                          type == gl::VERTEX_SHADER ? ShaderType::Vertex : ShaderType::Fragment, std::move(log)};
    return 0;
}

// Compiles both stages, links them and looks up the uniform locations once, so that bindings and
// uniforms need no lookup by name later. Each early return deletes the GL objects made so far.
NewShaderResult GlBackend::new_shader(const ShaderSource& source, ShaderMeta meta) {
    if (source.kind == ShaderSource::Kind::Metal) fatal("Metal source on OpenGl context");
    std::optional<GlShaderError> error;
    gl::GLuint vertex = compile_shader(gl::VERTEX_SHADER, source.vertex, error);
    if (error) return *error;
    gl::GLuint fragment = compile_shader(gl::FRAGMENT_SHADER, source.fragment, error);
    if (error) {
        // The vertex stage compiled already and belongs to no program yet, so nothing else would
        // free it.
        gl_.glDeleteShader(vertex);
        return *error;
    }
    gl::GLuint program = gl_.glCreateProgram();
    gl_.glAttachShader(program, vertex);
    gl_.glAttachShader(program, fragment);
    gl_.glLinkProgram(program);
    // The linked program keeps its own executable, so the stage objects are no longer needed. GL
    // frees the detached vertex shader at once, while the fragment shader, still attached, is only
    // marked and goes away with the program.
    gl_.glDetachShader(program, vertex);
    gl_.glDeleteShader(vertex);
    gl_.glDeleteShader(fragment);

    gl::GLint linked = 0;
    gl_.glGetProgramiv(program, gl::LINK_STATUS, &linked);
    if (linked == 0) {
        std::string log = info_log(program, true);
        gl_.glDeleteProgram(program);
        return GlShaderError{GlShaderError::Kind::LinkError, ShaderType::Vertex, std::move(log)};
    }
    // This changes the program in use without touching cur_pipeline, so uniforms and draws that
    // follow need an apply_pipeline first.
    gl_.glUseProgram(program);
    GlShader shader;
    shader.program = program;
    for (const auto& name : meta.images) {
        check_no_nul(name);
        gl::GLint loc = gl_.glGetUniformLocation(program, name.c_str());
        // A name the linker dropped as unused has location -1. It is stored as an empty entry
        // rather than left out, because an image's position in this list is also its texture index
        // and texture unit.
        shader.images.push_back(loc == -1 ? std::nullopt : std::optional<std::int32_t>(loc));
    }
    for (const auto& desc : meta.uniforms.uniforms) {
        check_no_nul(desc.name);
        gl::GLint loc = gl_.glGetUniformLocation(program, desc.name.c_str());
        // Empty locations are kept here too: the entry's type and count still take up room in the
        // caller's uniform data.
        shader.uniforms.push_back(ShaderUniform{loc == -1 ? std::nullopt : std::optional<std::int32_t>(loc),
                                                desc.uniform_type, static_cast<std::int32_t>(desc.array_count)});
    }
    ShaderId id{next_shader_++};
    shaders_.emplace(id.id, std::move(shader));
    return id;
}

// Pipelines built on this shader stay in their map, but applying one afterwards is fatal because
// the shader lookup fails. cur_pipeline is cleared whichever shader is deleted, so a pipeline must
// be applied again before the next draw.
void GlBackend::delete_shader(ShaderId shader) {
    auto& record = lookup(shaders_, shader.id);
    gl_.glDeleteProgram(record.program);
    shaders_.erase(shader.id);
    cache_.cur_pipeline.reset();
}

// ---- Buffers -------------------------------------------------------------------------

namespace {
gl::GLenum buffer_target(BufferType t) {
    return t == BufferType::IndexBuffer ? gl::ELEMENT_ARRAY_BUFFER : gl::ARRAY_BUFFER;
}
gl::GLenum usage_to_gl(BufferUsage u) {
    switch (u) {
        case BufferUsage::Static: return gl::STATIC_DRAW;
        case BufferUsage::Dynamic: return gl::DYNAMIC_DRAW;
        case BufferUsage::Stream: return gl::STREAM_DRAW;
    }
    return gl::STATIC_DRAW;
}
}  // namespace

// Allocates GL storage of the source's size and fills it only for a Slice source; otherwise the
// contents are undefined until buffer_update writes them. The size is fixed here, and later
// updates may not exceed it.
BufferId GlBackend::new_buffer(BufferType type, BufferUsage usage, const BufferSource& source) {
    std::optional<std::uint32_t> index_type;
    // For an index buffer the element size doubles as the index type, and only 1, 2 and 4 bytes
    // have a GL index type. Vertex buffers leave it empty, and their element size is not checked.
    if (type == BufferType::IndexBuffer) {
        if (source.element_size != 1 && source.element_size != 2 && source.element_size != 4) {
            fatal("unsupported index buffer dimension");
        }
        index_type = static_cast<std::uint32_t>(source.element_size);
    }
    gl::GLenum target = buffer_target(type);
    gl::GLuint name = 0;
    gl_.glGenBuffers(1, &name);
    // The binding is stored and put back around the upload, so creating a buffer between
    // apply_bindings and draw does not replace the one in use. buffer_update does the same.
    cache_.store_buffer_binding(target);
    cache_.bind_buffer(gl_, target, name, index_type);
    gl_.glBufferData(target, static_cast<gl::GLsizeiptr>(source.size), nullptr, usage_to_gl(usage));
    if (source.kind == BufferSource::Kind::Slice) {
        gl_.glBufferSubData(target, 0, static_cast<gl::GLsizeiptr>(source.size), source.ptr);
    }
    cache_.restore_buffer_binding(gl_, target);
    BufferId id{next_buffer_++};
    buffers_.emplace(id.id, GlBuffer{name, type, source.size, index_type});
    return id;
}

// Overwrites the buffer from its first byte; there is no offset. A shorter source leaves the tail
// as it was, and a longer one is fatal, since the storage does not grow.
void GlBackend::buffer_update(BufferId id, const BufferSource& source) {
    if (source.kind != BufferSource::Kind::Slice) fatal("buffer_update expects BufferSource::slice");
    GlBuffer& buffer = lookup(buffers_, id.id);
    if (buffer.buffer_type == BufferType::IndexBuffer) {
        if (!buffer.index_type) fatal("assertion failed: the index buffer has an index type");
        // Draws read the indices at the width fixed at creation, so data of another width would be
        // misread: four 2-byte indices would become two 4-byte ones.
        if (source.element_size != *buffer.index_type) {
            fatal("assertion failed: element_size == index_type (" + std::to_string(source.element_size) +
                  " != " + std::to_string(*buffer.index_type) + ")");
        }
    }
    if (source.size > buffer.size) fatal("assertion failed: size <= buffer.size");
    gl::GLenum target = buffer_target(buffer.buffer_type);
    cache_.store_buffer_binding(target);
    cache_.bind_buffer(gl_, target, buffer.gl_buf, buffer.index_type);
    gl_.glBufferSubData(target, 0, static_cast<gl::GLsizeiptr>(source.size), source.ptr);
    cache_.restore_buffer_binding(gl_, target);
}

std::size_t GlBackend::buffer_size(BufferId buffer) { return lookup(buffers_, buffer.id).size; }

// The caches are cleared after the GL delete because GL may hand the same name to a later buffer.
// A cached attribute with that name would then look up to date, and its pointer would not be set
// again.
void GlBackend::delete_buffer(BufferId id) {
    GlBuffer& buffer = lookup(buffers_, id.id);
    gl_.glDeleteBuffers(1, &buffer.gl_buf);
    cache_.clear_buffer_bindings(gl_);
    cache_.disable_vertex_attributes(gl_);
    buffers_.erase(id.id);
}

// ---- Pipelines ------------------------------------------------------------------------

PipelineId GlBackend::new_pipeline(std::span<const BufferLayout> layouts, std::span<const VertexAttribute> attributes,
                                   ShaderId shader, const PipelineParams& params) {
    struct LayoutState {
        std::int64_t offset = 0;
        std::int32_t stride = 0;
    };
    // One running offset and stride for each buffer layout, since attributes of different buffers
    // may be interleaved in the list.
    std::vector<LayoutState> state(layouts.size());
    for (const auto& attr : attributes) {
        if (attr.buffer_index >= layouts.size()) {
            fatal("vertex attribute \"" + attr.name + "\" reads buffer " + std::to_string(attr.buffer_index) +
                  " beyond the " + std::to_string(layouts.size()) + " buffer layouts");
        }
        const BufferLayout& layout = layouts[attr.buffer_index];
        LayoutState& s = state[attr.buffer_index];
        // A layout stride of 0 means tightly packed, and the stride becomes the sum of the
        // attribute sizes. Attributes of 12 and 8 bytes in one buffer give a stride of 20 and
        // offsets 0 and 12. An explicit stride replaces the sum but does not change the offsets.
        s.stride = layout.stride != 0
                       ? layout.stride
                       : s.stride + static_cast<std::int32_t>(vertex_format_size(attr.format));
        if (s.stride > 255) fatal("assertion failed: cache.stride <= 255");
    }
    gl::GLuint program = lookup(shaders_, shader.id).program;

    std::size_t locations = 0;
    // The table has one slot per location the attributes can fill, and a Mat4 takes four. One Mat4
    // and two vectors make six slots.
    for (const auto& attr : attributes) locations += attr.format == VertexFormat::Mat4 ? 4 : 1;
    std::vector<std::optional<AttributeBinding>> table(locations);

    // GL may assign locations with gaps, or the shader may fix them itself, so a location can lie
    // beyond the table; that is fatal rather than a write past its end.
    auto place = [&](const VertexAttribute& attr, std::int64_t location) {
        if (location < 0 || static_cast<std::size_t>(location) >= table.size()) {
            fatal("attribute: " + attr.name + ", outside of allocated attributes array len: " +
                  std::to_string(table.size()));
        }
        return static_cast<std::size_t>(location);
    };

    for (const auto& attr : attributes) {
        check_no_nul(attr.name);
        gl::GLint location = gl_.glGetAttribLocation(program, attr.name.c_str());
        const BufferLayout& layout = layouts[attr.buffer_index];
        LayoutState& s = state[attr.buffer_index];
        // GL takes a divisor of 0 as one step per vertex, so step_rate counts only for
        // per-instance layouts.
        std::int32_t divisor = layout.step_func == VertexStep::PerInstance ? layout.step_rate : 0;
        FormatInfo fi = vertex_format_info(attr.format);
        if (attr.format == VertexFormat::Mat4) {
            // A location of -1 means the program does not use the attribute. Its slot is skipped,
            // but the offset below still advances, because the bytes are in the vertex data all
            // the same.
            if (location != -1) {
                for (std::int64_t k = 0; k < 4; ++k) {
                    // The four columns take consecutive locations, 16 bytes apart. A matrix at
                    // location 2 and offset 12 fills slots 2 to 5 with offsets 12, 28, 44 and 60.
                    std::size_t at = place(attr, location + k);
                    table[at] = AttributeBinding{static_cast<std::uint32_t>(at), 4, gl::FLOAT, s.offset + 16 * k,
                                                 s.stride, attr.buffer_index, divisor, attr.pass_as_float};
                }
            }
            s.offset += 64;
        } else {
            if (location != -1) {
                std::size_t at = place(attr, location);
                table[at] = AttributeBinding{static_cast<std::uint32_t>(at), fi.components, fi.type, s.offset,
                                             s.stride, attr.buffer_index, divisor, attr.pass_as_float};
            }
            s.offset += static_cast<std::int64_t>(vertex_format_size(attr.format));
        }
    }
    PipelineId id{next_pipeline_++};
    // The shader is held by id, not by GL name, so each use looks it up again and notices a
    // deleted one.
    pipelines_.emplace(id.id, PipelineRecord{std::move(table), shader, params});
    return id;
}

// Makes the pipeline current and brings GL in line with its parameters. Program, scissor, depth
// and winding are sent each time; culling, blending, stencil and colour mask only where they
// differ from cache_. Code that changes one of those four in GL must update its cached value too,
// or the comparison here will skip a needed call.
void GlBackend::apply_pipeline(const PipelineId& id) {
    cache_.cur_pipeline = id;
    const PipelineRecord& pipeline = lookup(pipelines_, id.id);
    const GlShader& shader = lookup(shaders_, pipeline.shader.id);
    const PipelineParams& p = pipeline.params;

    gl_.glUseProgram(shader.program);
    // Stays on from here, which is why begin_pass sets a scissor box even when the caller gives
    // none.
    gl_.glEnable(gl::SCISSOR_TEST);
    if (p.depth_enabled) {
        gl_.glEnable(gl::DEPTH_TEST);
        gl_.glDepthFunc(comparison_to_gl(p.depth_compare));
    } else {
        gl_.glDisable(gl::DEPTH_TEST);
    }
    gl_.glFrontFace(p.front_face == FrontFace::Clockwise ? gl::CW : gl::CCW);

    if (cache_.cull_face != p.cull_face) {
        switch (p.cull_face) {
            case CullFace::Back:
                gl_.glEnable(gl::CULL_FACE);
                gl_.glCullFace(gl::BACK);
                break;
            case CullFace::Front:
                gl_.glEnable(gl::CULL_FACE);
                gl_.glCullFace(gl::FRONT);
                break;
            case CullFace::Nothing: gl_.glDisable(gl::CULL_FACE); break;
        }
        cache_.cull_face = p.cull_face;
    }

    // The blending code below is driven by color_blend alone, so a lone alpha_blend would be
    // dropped silently; it is fatal instead.
    if (p.alpha_blend && !p.color_blend) fatal("AlphaBlend without ColorBlend");
    if (cache_.color_blend != p.color_blend || cache_.alpha_blend != p.alpha_blend) {
        if (!p.color_blend) {
            if (cache_.color_blend) gl_.glDisable(gl::BLEND);
        } else {
            // The enable is sent only when blending was off. A change from one blend state to
            // another needs just the new factors and equations.
            if (!cache_.color_blend) gl_.glEnable(gl::BLEND);
            const BlendState& c = *p.color_blend;
            if (p.alpha_blend) {
                const BlendState& a = *p.alpha_blend;
                gl_.glBlendFuncSeparate(blend_factor_to_gl(c.source), blend_factor_to_gl(c.destination),
                                        blend_factor_to_gl(a.source), blend_factor_to_gl(a.destination));
                gl_.glBlendEquationSeparate(equation_to_gl(c.equation), equation_to_gl(a.equation));
            } else {
                // Without a separate alpha state, the colour factors and equation serve the alpha
                // channel as well.
                gl_.glBlendFunc(blend_factor_to_gl(c.source), blend_factor_to_gl(c.destination));
                gl_.glBlendEquationSeparate(equation_to_gl(c.equation), equation_to_gl(c.equation));
            }
        }
        cache_.color_blend = p.color_blend;
        cache_.alpha_blend = p.alpha_blend;
    }

    // Same scheme as blending: the cached value tells whether the test is on. Since an absent
    // stencil is cached as such, switching it on again resends the state of both faces.
    if (!p.stencil) {
        if (cache_.stencil) gl_.glDisable(gl::STENCIL_TEST);
    } else if (cache_.stencil != p.stencil) {
        if (!cache_.stencil) gl_.glEnable(gl::STENCIL_TEST);
        auto face = [&](gl::GLenum which, const StencilFaceState& f) {
            gl_.glStencilOpSeparate(which, stencil_op_to_gl(f.fail_op), stencil_op_to_gl(f.depth_fail_op),
                                    stencil_op_to_gl(f.pass_op));
            gl_.glStencilFuncSeparate(which, stencil_compare_to_gl(f.compare), f.reference, f.test_mask);
            gl_.glStencilMaskSeparate(which, f.write_mask);
        };
        face(gl::FRONT, p.stencil->front);
        face(gl::BACK, p.stencil->back);
    }
    cache_.stencil = p.stencil;

    if (cache_.color_mask != p.color_mask) {
        gl_.glColorMask(p.color_mask[0], p.color_mask[1], p.color_mask[2], p.color_mask[3]);
        cache_.color_mask = p.color_mask;
    }
}

// Removes only the record, as a pipeline owns no GL object. If it was the current one, apply
// another before the next binding or draw, whose lookup would end in fatal.
void GlBackend::delete_pipeline(PipelineId pipeline) {
    if (pipelines_.erase(pipeline.id) == 0) fatal("delete_pipeline: no pipeline with that id");
}

// ---- Bindings and uniforms ------------------------------------------------------------

void GlBackend::apply_bindings(const Bindings& b) {
    apply_bindings_from_slice(b.vertex_buffers, b.index_buffer, b.images);
}

// Binds textures, index buffer and vertex attributes for the current pipeline. It must follow
// apply_pipeline: the sampler uniforms are written to the program in use, and the attribute table
// comes from the pipeline. An index buffer is required, since its id is looked up unconditionally.
void GlBackend::apply_bindings_from_slice(std::span<const BufferId> vertex_buffers, BufferId index_buffer,
                                          std::span<const TextureId> textures) {
    if (!cache_.cur_pipeline) fatal("apply_bindings: no pipeline applied");
    const PipelineRecord& pipeline = lookup(pipelines_, cache_.cur_pipeline->id);
    const GlShader& shader = lookup(shaders_, pipeline.shader.id);

    for (std::size_t i = 0; i < shader.images.size(); ++i) {
        // This test precedes the skip below, so the caller passes a texture for each image in the
        // shader's list, even one the linker dropped.
        if (i >= textures.size()) fatal("Image count in bindings and shader did not match!");
        if (!shader.images[i]) continue;
        if (i >= MAX_TEXTURE_UNITS) {
            fatal("index out of bounds: image " + std::to_string(i) + " beyond the " +
                  std::to_string(MAX_TEXTURE_UNITS) + " texture units");
        }
        TextureView t = texture_view(textures[i]);
        gl_.glActiveTexture(gl::TEXTURE0 + static_cast<gl::GLenum>(i));
        std::uint32_t target = t.params.kind == TextureKind::CubeMap && textures[i].kind == TextureId::Kind::Managed
                                   ? gl::TEXTURE_CUBE_MAP
                                   : gl::TEXTURE_2D;
        cache_.bind_texture(gl_, i, target, t.name);
        // The texture unit equals the image's position in the list, so the sampler is pointed at
        // unit i.
        gl_.glUniform1i(*shader.images[i], static_cast<gl::GLint>(i));
    }

    const GlBuffer& ib = lookup(buffers_, index_buffer.id);
    cache_.bind_buffer(gl_, gl::ELEMENT_ARRAY_BUFFER, ib.gl_buf, ib.index_type);

    // Goes over the full range of attribute slots, not just this pipeline's table, so that slots
    // left enabled by an earlier pipeline are switched off.
    for (std::size_t i = 0; i < MAX_VERTEX_ATTRIBUTES; ++i) {
        const std::optional<AttributeBinding>* entry = i < pipeline.layout.size() ? &pipeline.layout[i] : nullptr;
        if (entry && *entry) {
            const AttributeBinding& a = **entry;
            if (a.buffer_index >= vertex_buffers.size()) fatal("Attribute index outside of vertex_buffers length");
            const GlBuffer& vb = lookup(buffers_, vertex_buffers[a.buffer_index].id);
            // An attribute is current only if both its layout and its GL buffer match; the same
            // layout on another buffer needs a new pointer.
            CachedAttribute wanted{a, vb.gl_buf};
            if (cache_.attributes[i] == wanted) continue;
            // GL captures the buffer bound to ARRAY_BUFFER when the pointer is set, so the bind
            // must come first. The offset passed as a pointer counts bytes into that buffer.
            cache_.bind_buffer(gl_, gl::ARRAY_BUFFER, vb.gl_buf, std::nullopt);
            auto offset = reinterpret_cast<const void*>(static_cast<std::intptr_t>(a.offset));
            bool integer = a.gl_type >= gl::BYTE && a.gl_type <= gl::UNSIGNED_INT;
            if (integer && !a.pass_as_float) {
                gl_.glVertexAttribIPointer(static_cast<gl::GLuint>(i), a.components, a.gl_type, a.stride, offset);
            } else {
                gl_.glVertexAttribPointer(static_cast<gl::GLuint>(i), a.components, a.gl_type, 0, a.stride, offset);
            }
            // Contexts without instancing may lack this entry point. There a per-instance divisor
            // is not applied, and draw accepts a single instance only.
            if (info_.features.instancing) {
                gl_.glVertexAttribDivisor(static_cast<gl::GLuint>(i), static_cast<gl::GLuint>(a.divisor));
            }
            gl_.glEnableVertexAttribArray(static_cast<gl::GLuint>(i));
            cache_.attributes[i] = wanted;
        } else if (cache_.attributes[i]) {
            gl_.glDisableVertexAttribArray(static_cast<gl::GLuint>(i));
            cache_.attributes[i].reset();
        }
    }
}

void GlBackend::apply_uniforms(const UniformsSource& uniforms) {
    apply_uniforms_from_bytes(uniforms.ptr, uniforms.size);
}

// Walks the shader's uniforms in declaration order over tightly packed data. Float1, Float3 and
// Mat4 start at words 0, 1 and 4 and need 20 words, 80 bytes. Needs a current pipeline, because
// the glUniform calls write to the program in use.
void GlBackend::apply_uniforms_from_bytes(const void* data, std::size_t size) {
    if (!cache_.cur_pipeline) fatal("apply_uniforms: no pipeline applied");
    const PipelineRecord& pipeline = lookup(pipelines_, cache_.cur_pipeline->id);
    const GlShader& shader = lookup(shaders_, pipeline.shader.id);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t offset = 0;  // in 4-byte words
    for (const auto& u : shader.uniforms) {
        std::size_t words = uniform_type_words(u.uniform_type) * static_cast<std::size_t>(u.array_count);
        // Checked before each read, so data that is too short is fatal before anything past its
        // end is touched. Surplus bytes at the end are ignored.
        if ((offset + words) * 4 > size) fatal("Uniforms struct does not match shader uniforms layout");
        if (u.location) {
            const void* at = bytes + offset * 4;
            auto f = static_cast<const gl::GLfloat*>(at);
            auto i = static_cast<const gl::GLint*>(at);
            gl::GLint loc = *u.location;
            gl::GLsizei n = u.array_count;
            switch (u.uniform_type) {
                case UniformType::Float1: gl_.glUniform1fv(loc, n, f); break;
                case UniformType::Float2: gl_.glUniform2fv(loc, n, f); break;
                case UniformType::Float3: gl_.glUniform3fv(loc, n, f); break;
                case UniformType::Float4: gl_.glUniform4fv(loc, n, f); break;
                case UniformType::Int1: gl_.glUniform1iv(loc, n, i); break;
                case UniformType::Int2: gl_.glUniform2iv(loc, n, i); break;
                case UniformType::Int3: gl_.glUniform3iv(loc, n, i); break;
                case UniformType::Int4: gl_.glUniform4iv(loc, n, i); break;
                case UniformType::Mat4: gl_.glUniformMatrix4fv(loc, n, 0, f); break;
            }
        }
        // Advances for uniforms without a location as well; otherwise the ones after them would
        // read from the wrong place.
        offset += words;
    }
}

// ---- Passes, clears, drawing ----------------------------------------------------------

void GlBackend::clear_impl(const std::optional<std::array<float, 4>>& color, std::optional<float> depth,
                           std::optional<std::int32_t> stencil) {
    gl::GLbitfield mask = 0;
    if (color) {
        gl_.glClearColor((*color)[0], (*color)[1], (*color)[2], (*color)[3]);
        mask |= gl::COLOR_BUFFER_BIT;
    }
    if (depth) {
        // Older drivers lack the float form; the double form says the same.
        if (gl_.glClearDepthf) {
            gl_.glClearDepthf(*depth);
        } else {
            gl_.glClearDepth(static_cast<double>(*depth));
        }
        mask |= gl::DEPTH_BUFFER_BIT;
    }
    if (stencil) {
        gl_.glClearStencil(*stencil);
        mask |= gl::STENCIL_BUFFER_BIT;
    }
    if (mask != 0) gl_.glClear(mask);
}

void GlBackend::clear(std::optional<std::array<float, 4>> color, std::optional<float> depth,
                      std::optional<std::int32_t> stencil) {
    clear_impl(color, depth, stencil);
}

void GlBackend::begin_default_pass(const PassAction& action) {
    begin_pass(std::nullopt, std::nullopt, std::nullopt, action);
}

// Binds the pass's framebuffer, or the default one without a pass, then sets viewport and scissor
// and clears if asked. The clear has to come last, since it is limited by the scissor box, which
// would otherwise still be that of the previous pass.
void GlBackend::begin_pass(std::optional<RenderPassId> pass, std::optional<PassRect> viewport,
                           std::optional<PassRect> scissor, const PassAction& action) {
    cache_.cur_pass = pass;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t framebuffer = default_framebuffer_;
    if (pass) {
        const RenderPassRecord& record = lookup(passes_, pass->id);
        // The pass takes its size from its first colour texture, or from the depth texture if it
        // has no colour target.
        std::optional<TextureId> sized =
            !record.color_textures.empty() ? std::optional<TextureId>(record.color_textures[0]) : record.depth_texture;
        if (sized) {
            TextureView t = texture_view(*sized);
            width = static_cast<std::int32_t>(t.params.width);
            height = static_cast<std::int32_t>(t.params.height);
        }
        framebuffer = record.gl_fb;
    } else {
        // Asked for at each default pass, so a window resize takes effect with the next one.
        // Without a size callback the area is 0 by 0.
        auto [w, h] = drawable_size_ ? drawable_size_() : std::pair<float, float>{0.0f, 0.0f};
        width = truncate_to_i32(w);
        height = truncate_to_i32(h);
    }
    gl_.glBindFramebuffer(gl::FRAMEBUFFER, framebuffer);
    if (viewport) {
        gl_.glViewport(viewport->x, viewport->y, viewport->w, viewport->h);
    } else {
        gl_.glViewport(0, 0, width, height);
    }
    if (scissor) {
        // The given y counts from the top edge while GL counts from the bottom, so the box is
        // flipped. With height 600, y 10 and h 100, GL gets y = 600 - 110 = 490. The viewport
        // above is passed on without a flip.
        gl_.glScissor(scissor->x, height - (scissor->y + scissor->h), scissor->w, scissor->h);
    } else {
        gl_.glScissor(0, 0, width, height);
    }
    if (action.clear) clear_impl(action.color, action.depth, action.stencil);
}

// Ends the pass, copies multisampled colour targets into their resolve textures where the pass has
// them, and returns to the default framebuffer.
void GlBackend::end_render_pass() {
    std::optional<RenderPassId> pass = cache_.cur_pass;
    cache_.cur_pass.reset();
    if (pass) {
        const RenderPassRecord& record = lookup(passes_, pass->id);
        if (record.resolves) {
            // The pass's framebuffer stays bound for reading throughout the loop; only the draw
            // side changes with each resolve target.
            gl_.glBindFramebuffer(gl::READ_FRAMEBUFFER, record.gl_fb);
            for (std::size_t i = 0; i < record.resolves->size(); ++i) {
                const auto& [resolve_fb, texture] = (*record.resolves)[i];
                TextureView t = texture_view(texture);
                auto w = static_cast<gl::GLint>(t.params.width);
                auto h = static_cast<gl::GLint>(t.params.height);
                gl_.glBindFramebuffer(gl::DRAW_FRAMEBUFFER, resolve_fb);
                // Resolve entry i belongs to colour attachment i, so the source attachment is
                // chosen again for each copy.
                gl_.glReadBuffer(gl::COLOR_ATTACHMENT0 + static_cast<gl::GLenum>(i));
                // Source and destination rectangles are equal because GL does not scale when it
                // resolves a multisampled framebuffer.
                gl_.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, gl::COLOR_BUFFER_BIT, gl::NEAREST);
            }
        }
    }
    gl_.glBindFramebuffer(gl::FRAMEBUFFER, default_framebuffer_);
    cache_.clear_buffer_bindings(gl_);
}

void GlBackend::apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    gl_.glViewport(x, y, w, h);
}

// The rectangle goes to GL as it is, so y counts from the bottom edge here, unlike the scissor
// given to begin_pass.
void GlBackend::apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    gl_.glScissor(x, y, w, h);
}

void GlBackend::commit_frame() {
    cache_.clear_buffer_bindings(gl_);
    cache_.clear_texture_bindings(gl_);
}

// Draws num_elements indices starting at base_element with the current pipeline and bindings.
// Needs apply_pipeline and then apply_bindings, which hands the cache the index type read here.
void GlBackend::draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) {
    if (!cache_.cur_pipeline) fatal("Drawing without any binded pipeline");
    // Any count other than 1, including 0, skips the draw with a message instead of failing, so a
    // program keeps running on an older context.
    if (num_instances != 1 && !info_.features.instancing) {
        std::fputs("Instanced rendering is not supported by the GPU\nIgnoring this draw call\n", stderr);
        return;
    }
    const PipelineRecord& pipeline = lookup(pipelines_, cache_.cur_pipeline->id);
    if (!cache_.index_type) fatal("Unset index buffer type");
    gl::GLenum type = 0;
    switch (*cache_.index_type) {
        case 1: type = gl::UNSIGNED_BYTE; break;
        case 2: type = gl::UNSIGNED_SHORT; break;
        case 4: type = gl::UNSIGNED_INT; break;
        default: fatal("Unsupported index buffer type!");
    }
    // GL wants a byte offset into the index buffer, while base_element counts indices: element 6
    // of a 2-byte buffer is byte 12. Widening before the multiplication keeps large values from
    // overflowing 32 bits on a 64-bit system.
    auto offset = reinterpret_cast<const void*>(static_cast<std::intptr_t>(base_element) *
                                                static_cast<std::intptr_t>(*cache_.index_type));
    gl::GLenum primitive = primitive_to_gl(pipeline.params.primitive);
    // A context without instancing (GL 2.1) has no instanced draw call; a single
    // instance is an ordinary indexed draw there.
    if (!info_.features.instancing || !gl_.glDrawElementsInstanced) {
        gl_.glDrawElements(primitive, num_elements, type, offset);
    } else {
        gl_.glDrawElementsInstanced(primitive, num_elements, type, offset, num_instances);
    }
}

}  // namespace tarnwick
