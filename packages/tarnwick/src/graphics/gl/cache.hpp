/*
 * Holds the last known buffer, texture, attribute and fixed-function settings, plus one saved
 * buffer of each kind and one saved texture. The comparable structs let a caller test wanted state
 * against remembered state with a single equality check. Nothing is read back from GL, so the
 * values hold just as long as GL changes are recorded here too.
 */
#pragma once
// The backend's belief about GL state, used to skip redundant GL calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <tarnwick/gpu.hpp>

#include "native/gl.hpp"

namespace tarnwick {

// What a pipeline keeps per GL attribute location.
struct AttributeBinding {
    std::uint32_t location = 0;
    std::int32_t components = 0;
    std::uint32_t gl_type = 0;
    std::int64_t offset = 0;
    std::int32_t stride = 0;
    std::size_t buffer_index = 0;
    std::int32_t divisor = 0;
    bool pass_as_float = false;
    friend bool operator==(const AttributeBinding&, const AttributeBinding&) = default;
};

// The layout alone is not enough: an attribute pointer also captures the buffer bound when it was
// set, so the same layout over another buffer counts as a change.
struct CachedAttribute {
    AttributeBinding binding;
    std::uint32_t gl_vbuf = 0;
    friend bool operator==(const CachedAttribute&, const CachedAttribute&) = default;
};

struct TextureUnit {
    std::uint32_t target = 0;  // 0 counts as GL_TEXTURE_2D
    std::uint32_t texture = 0;
    friend bool operator==(const TextureUnit&, const TextureUnit&) = default;
};

inline constexpr std::size_t MAX_VERTEX_ATTRIBUTES = 16;
inline constexpr std::size_t MAX_TEXTURE_UNITS = 12;

class GlStateCache {
public:
    std::optional<PipelineId> cur_pipeline;
    std::optional<RenderPassId> cur_pass;
    std::optional<std::uint32_t> stored_index_type;
    std::optional<std::uint32_t> index_type;
    // An empty slot means the attribute array at that location is disabled;
    // disable_vertex_attributes skips such slots.
    std::array<std::optional<CachedAttribute>, MAX_VERTEX_ATTRIBUTES> attributes{};
    std::optional<StencilState> stencil;
    std::array<TextureUnit, MAX_TEXTURE_UNITS> textures{};
    // Starts as GL does in a new context, with all four channels writable.
    std::array<bool, 4> color_mask{true, true, true, true};
    std::uint32_t stored_index_buffer = 0;
    std::uint32_t stored_vertex_buffer = 0;
    // One slot serves all units, so saves cannot nest: saving unit 0 and then unit 1 loses unit
    // 0's texture.
    std::uint32_t stored_target = 0;
    std::uint32_t stored_texture = 0;
    std::uint32_t index_buffer = 0;
    std::uint32_t vertex_buffer = 0;
    CullFace cull_face = CullFace::Nothing;
    std::optional<BlendState> color_blend;
    std::optional<BlendState> alpha_blend;

    // Buffers (target GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER).
    void bind_buffer(const gl::GlApi& gl, gl::GLenum target, std::uint32_t buffer,
                     std::optional<std::uint32_t> index_type);
    // Must come before the temporary bind, since it copies whatever the cache holds at that
    // moment.
    void store_buffer_binding(gl::GLenum target);
    void restore_buffer_binding(const gl::GlApi& gl, gl::GLenum target);
    // Also drops the index type, which has no meaning without an index buffer.
    void clear_buffer_bindings(const gl::GlApi& gl);

    // Texture units. bind_texture returns whether it made a GL call.
    bool bind_texture(const gl::GlApi& gl, std::size_t unit, std::uint32_t target, std::uint32_t texture);
    void store_texture_binding(std::size_t unit);
    void restore_texture_binding(const gl::GlApi& gl, std::size_t unit);
    void clear_texture_bindings(const gl::GlApi& gl);
    // A deleted GL texture is bound nowhere any more; forget it.
    void forget_texture(std::uint32_t texture);

    void disable_vertex_attributes(const gl::GlApi& gl);
};

}  // namespace tarnwick
