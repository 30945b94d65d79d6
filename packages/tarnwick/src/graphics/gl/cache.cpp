/*
 * Each bind compares the wanted name with the remembered one and reaches GL just when they differ,
 * updating the memory at the same time. Store and restore bracket temporary work: store copies the
 * current binding into a single saved slot, the work binds what it likes, and restore puts the
 * saved name back. The texture functions that take a unit do not select it, so the caller must
 * already have made that unit active.
 */
#include "graphics/gl/cache.hpp"

namespace tarnwick {

void GlStateCache::bind_buffer(const gl::GlApi& gl, gl::GLenum target, std::uint32_t buffer,
                               std::optional<std::uint32_t> wanted_index_type) {
    if (target == gl::ARRAY_BUFFER) {
        if (vertex_buffer != buffer) {
            vertex_buffer = buffer;
            gl.glBindBuffer(target, buffer);
        }
    } else {
        if (index_buffer != buffer) {
            index_buffer = buffer;
            gl.glBindBuffer(target, buffer);
        }
        // Set even when the buffer is already bound, because the same buffer may be bound again
        // with another index type.
        index_type = wanted_index_type;
    }
}

void GlStateCache::store_buffer_binding(gl::GLenum target) {
    if (target == gl::ARRAY_BUFFER) {
        stored_vertex_buffer = vertex_buffer;
    } else {
        stored_index_buffer = index_buffer;
        stored_index_type = index_type;
    }
}

void GlStateCache::restore_buffer_binding(const gl::GlApi& gl, gl::GLenum target) {
    if (target == gl::ARRAY_BUFFER) {
        // Zero marks an empty slot, in which case the current binding is left alone. With 7 saved
        // and 9 bound, buffer 7 is bound again and the slot is emptied.
        if (stored_vertex_buffer != 0) {
            bind_buffer(gl, target, stored_vertex_buffer, std::nullopt);
            stored_vertex_buffer = 0;
        }
    } else {
        if (stored_index_buffer != 0) {
            bind_buffer(gl, target, stored_index_buffer, stored_index_type);
            stored_index_buffer = 0;
        }
    }
}

void GlStateCache::clear_buffer_bindings(const gl::GlApi& gl) {
    if (vertex_buffer != 0) gl.glBindBuffer(gl::ARRAY_BUFFER, 0);
    if (index_buffer != 0) gl.glBindBuffer(gl::ELEMENT_ARRAY_BUFFER, 0);
    vertex_buffer = 0;
    index_buffer = 0;
    index_type.reset();
}

bool GlStateCache::bind_texture(const gl::GlApi& gl, std::size_t unit, std::uint32_t target,
                                std::uint32_t texture) {
    TextureUnit wanted{target, texture};
    // Target and name must both match. A unit holding {0, 5} does not match {TEXTURE_2D, 5}, so
    // that request costs one extra bind and is otherwise harmless. A unit of 12 or more throws
    // from at().
    if (textures.at(unit) == wanted) return false;
    gl.glBindTexture(target == 0 ? gl::TEXTURE_2D : target, texture);
    textures.at(unit) = wanted;
    return true;
}

void GlStateCache::store_texture_binding(std::size_t unit) {
    stored_target = textures.at(unit).target;
    stored_texture = textures.at(unit).texture;
}

void GlStateCache::restore_texture_binding(const gl::GlApi& gl, std::size_t unit) {
    std::uint32_t target = stored_target == 0 ? gl::TEXTURE_2D : stored_target;
    // Binds without comparing, so GL and the cache agree afterwards whatever the work in between
    // did to this unit.
    gl.glBindTexture(target, stored_texture);
    textures.at(unit) = TextureUnit{target, stored_texture};
}

void GlStateCache::clear_texture_bindings(const gl::GlApi& gl) {
    for (std::size_t i = 0; i < MAX_TEXTURE_UNITS; ++i) {
        if (textures[i].texture != 0) {
            // glBindTexture affects the active unit, so each unit must be selected before it is
            // emptied. The last one emptied stays active on return.
            gl.glActiveTexture(gl::TEXTURE0 + static_cast<gl::GLenum>(i));
            gl.glBindTexture(textures[i].target == 0 ? gl::TEXTURE_2D : textures[i].target, 0);
            textures[i] = TextureUnit{};
        }
    }
}

// GL may hand a deleted name out again, and a stale entry would then make bind_texture skip the
// bind for the new texture. The saved slot is cleared too, so a later restore binds 0 instead of
// the dead name.
void GlStateCache::forget_texture(std::uint32_t texture) {
    if (texture == 0) return;
    for (auto& unit : textures) {
        if (unit.texture == texture) unit = TextureUnit{};
    }
    if (stored_texture == texture) {
        stored_texture = 0;
        stored_target = 0;
    }
}

void GlStateCache::disable_vertex_attributes(const gl::GlApi& gl) {
    for (std::size_t i = 0; i < MAX_VERTEX_ATTRIBUTES; ++i) {
        if (attributes[i]) {
            gl.glDisableVertexAttribArray(static_cast<gl::GLuint>(i));
            attributes[i].reset();
        }
    }
}

}  // namespace tarnwick
