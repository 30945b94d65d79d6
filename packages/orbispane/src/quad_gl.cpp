/*
 * Gathers shapes in shared vertex and index arrays and merges neighbours with equal state into one
 * draw call. geometry compares the current state with the last call and either extends that call
 * or opens a new one, copying a material's textures and uniforms into it. draw then uploads each
 * call to its own pair of buffers, runs it in its own pass and empties the queue. Calls refer to
 * pipelines by slot number, so a slot must stay filled until the calls that use it are drawn.
 */
#include <orbispane/quad_gl.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include <orbispane/telemetry.hpp>
#include <orbispane/texture.hpp>

#include "context.hpp"
#include "fatal.hpp"
#include "shaders.hpp"

namespace orbispane {

namespace {

using tarnwick::UniformType;

// Stays a double until draw has subtracted start_time_: a float near 1.7 billion can only move in
// steps of 128 seconds.
double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Order and formats must follow the memory layout of BatchVertex, whose raw bytes are uploaded: 12
// + 8 + 4 + 16 makes 40 bytes per vertex.
std::vector<tarnwick::VertexAttribute> batch_attributes() {
    using tarnwick::VertexFormat;
    return {
        tarnwick::VertexAttribute("position", VertexFormat::Float3, 0, true),
        tarnwick::VertexAttribute("texcoord", VertexFormat::Float2, 0, true),
        tarnwick::VertexAttribute("color0", VertexFormat::Byte4, 0, true),
        tarnwick::VertexAttribute("normal", VertexFormat::Float4, 0, true),
    };
}

// The order is relied on elsewhere: draw puts the texture in image 0 and the screen texture in
// image 1, and make_pipeline lays out the same three uniforms first. A material's own entries are
// appended after these.
tarnwick::ShaderMeta default_meta() {
    tarnwick::ShaderMeta meta;
    meta.images = {"Texture", "_ScreenTexture"};
    meta.uniforms.uniforms = {
        tarnwick::UniformDesc("Projection", UniformType::Mat4),
        tarnwick::UniformDesc("Model", UniformType::Mat4),
        tarnwick::UniformDesc("_Time", UniformType::Float4),
    };
    return meta;
}

std::optional<tarnwick::PassRect> pass_rect(const std::optional<IRect>& r) {
    if (!r) return std::nullopt;
    return tarnwick::PassRect{r->x, r->y, r->w, r->h};
}

// The result points into value, so value must outlive it. For the 16 floats of a matrix the span
// is 64 bytes, the size set_uniform expects for Mat4.
template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

}  // namespace

// Sizes are tightly packed, so Float3 takes 12 bytes and not 16. make_pipeline computes offsets
// from them and set_uniform checks values against them.
std::size_t uniform_type_size(UniformType type) {
    switch (type) {
        case UniformType::Float1: return 4;
        case UniformType::Float2: return 8;
        case UniformType::Float3: return 12;
        case UniformType::Float4: return 16;
        case UniformType::Int1: return 4;
        case UniformType::Int2: return 8;
        case UniformType::Int3: return 12;
        case UniformType::Int4: return 16;
        case UniformType::Mat4: return 64;
    }
    return 0;
}

tarnwick::PipelineParams default_pipeline_params() {
    tarnwick::PipelineParams params;
    params.cull_face = tarnwick::CullFace::Nothing;
    params.front_face = tarnwick::FrontFace::CounterClockwise;
    // Source alpha weights the new colour and its complement the old one: at alpha 0.25 the result
    // is a quarter new and three quarters old.
    params.color_blend = tarnwick::BlendState{
        tarnwick::Equation::Add, tarnwick::BlendFactor::of(tarnwick::BlendValue::SourceAlpha),
        tarnwick::BlendFactor::one_minus(tarnwick::BlendValue::SourceAlpha)};
    params.color_mask = {true, true, true, true};
    return params;
}

GlBatcher::GlBatcher(tarnwick::GpuBackend& backend, std::uint32_t max_vertices,
                     std::uint32_t max_indices)
    : start_time_(wall_clock_seconds()), max_vertices_(max_vertices), max_indices_(max_indices) {
    calls_.reserve(200);
    bindings_.reserve(200);
    vertices_.reserve(max_vertices);
    indices_.reserve(max_indices);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    // Bound wherever a call has no texture, a material texture is unset or a texture key no longer
    // resolves.
    white_texture_ = backend.new_texture_from_rgba8(1, 1, white);

    auto shader = backend.new_shader(
        tarnwick::ShaderSource::glsl(detail::DEFAULT_VERTEX, detail::DEFAULT_FRAGMENT),
        default_meta());
    if (auto* error = std::get_if<tarnwick::GlShaderError>(&shader)) {
        detail::fatal("Failed to load shader: " + error->to_string());
    }
    default_shader_ = std::get<tarnwick::ShaderId>(shader);

    // The loop order fixes the built-in slots: 0 triangles, 1 lines, 2 triangles with depth test,
    // 3 lines with depth test. geometry computes the same numbers, so these must be the first
    // pipelines made.
    for (int depth = 0; depth < 2; ++depth) {
        for (int primitive = 0; primitive < 2; ++primitive) {
            tarnwick::PipelineParams params = default_pipeline_params();
            params.primitive = primitive == 0 ? tarnwick::PrimitiveType::Triangles
                                              : tarnwick::PrimitiveType::Lines;
            params.depth_enabled = depth == 1;
            params.depth_compare =
                depth == 1 ? tarnwick::Comparison::LessOrEqual : tarnwick::Comparison::Always;
            make_pipeline(backend, default_shader_, params, false, {}, {});
        }
    }
}

// Puts the pipeline in the first empty slot and returns its index. Freed slots are reused, so an
// index kept after free_pipeline may later name a different material.
std::size_t GlBatcher::make_pipeline(tarnwick::GpuBackend& backend, tarnwick::ShaderId shader,
                                     const tarnwick::PipelineParams& params,
                                     bool wants_screen_texture,
                                     const std::vector<tarnwick::UniformDesc>& uniforms,
                                     const std::vector<std::string>& textures) {
    const tarnwick::BufferLayout layout{0, tarnwick::VertexStep::PerVertex, 1};
    const auto attributes = batch_attributes();
    const tarnwick::PipelineId pipeline = backend.new_pipeline(
        std::span<const tarnwick::BufferLayout>(&layout, 1), attributes, shader, params);

    std::size_t index = PIPELINE_SLOTS;
    for (std::size_t i = 0; i < PIPELINE_SLOTS; ++i) {
        if (!pipelines_[i]) {
            index = i;
            break;
        }
    }
    if (index == PIPELINE_SLOTS) detail::fatal("Pipelines amount exceeded");

    PipelineSlot slot;
    std::size_t offset = 0;
    // Packs the uniforms one after another: Projection at byte 0, Model at 64, _Time at 128 and
    // the first material uniform at 144. An array takes its full length, so three Float4 values
    // use 48 bytes.
    auto add = [&](const std::string& name, UniformType type, std::size_t count) {
        const std::size_t size = uniform_type_size(type) * count;
        slot.uniform_layout.push_back(UniformEntry{name, offset, size, type});
        offset += size;
    };
    add("Projection", UniformType::Mat4, 1);
    add("Model", UniformType::Mat4, 1);
    add("_Time", UniformType::Float4, 1);
    for (const auto& u : uniforms) add(u.name, u.uniform_type, u.array_count);
    // Uniforms that are never set therefore reach the shader as zeros.
    slot.uniform_data.assign(offset, 0);
    slot.texture_names = textures;
    slot.pipeline = pipeline;
    slot.wants_screen_texture = wants_screen_texture;
    pipelines_[index] = std::move(slot);
    return index;
}

// A reserved texture name is fatal, while a shader error is returned to the caller before a slot
// is taken.
std::variant<std::size_t, tarnwick::GlShaderError> GlBatcher::make_material(
    tarnwick::GpuBackend& backend, const std::string& vertex, const std::string& fragment,
    const MaterialSpec& spec) {
    for (const auto& name : spec.textures) {
        if (name == "Texture") {
            detail::fatal(
                "you can't use name `Texture` for your texture. This name is reserved for the "
                "texture that will be drawn with that material");
        }
        if (name == "_ScreenTexture") {
            detail::fatal(
                "you can't use name `_ScreenTexture` for your texture in shaders. This name is "
                "reserved for screen texture");
        }
    }
    tarnwick::ShaderMeta meta = default_meta();
    for (const auto& u : spec.uniforms) meta.uniforms.uniforms.push_back(u);
    for (const auto& t : spec.textures) meta.images.push_back(t);
    // A plain text search, so a mention inside a shader comment counts too.
    const bool wants_screen = fragment.find("_ScreenTexture") != std::string::npos;
    auto shader = backend.new_shader(tarnwick::ShaderSource::glsl(vertex, fragment), std::move(meta));
    if (auto* error = std::get_if<tarnwick::GlShaderError>(&shader)) return *error;
    return make_pipeline(backend, std::get<tarnwick::ShaderId>(shader), spec.params, wants_screen,
                         spec.uniforms, spec.textures);
}

// Calls already queued with this slot end in a fatal error in draw, so flush them first. Slots 0
// to 3 belong to the built-in pipelines and must not be passed.
void GlBatcher::free_pipeline(std::size_t slot) {
    if (slot >= PIPELINE_SLOTS) detail::fatal("index out of bounds: pipeline slot");
    pipelines_[slot].reset();
}

// Resolves the handle to a backend id now, not at draw time. Null means no texture, a raw id is
// taken as it is, and a key that no longer resolves gives the white texture, so drawing goes on.
void GlBatcher::set_texture_handle(const TextureHandle* texture) {
    if (texture == nullptr) {
        texture_.reset();
        return;
    }
    if (auto* raw = std::get_if<tarnwick::TextureId>(&texture->ref)) {
        texture_ = *raw;
        return;
    }
    TextureKey key{};
    if (auto* shared = std::get_if<std::shared_ptr<SharedTextureKey>>(&texture->ref)) {
        key = (*shared)->key();
    } else {
        key = std::get<TextureKey>(texture->ref);
    }
    auto resolved = detail::get_context().textures.resolve(key);
    texture_ = resolved ? *resolved : white_texture_;
}

// An empty slot selects a built-in pipeline. The break is needed even if the caller switches away
// and back before drawing, since comparing pipelines in geometry would then see no difference.
void GlBatcher::set_pipeline(std::optional<std::size_t> slot) {
    if (slot != pipeline_) {
        pipeline_ = slot;
        break_ = true;
    }
}

void GlBatcher::pop_model_matrix() {
    // The bottom matrix stays, because geometry reads back() without checking for an empty stack.
    if (model_stack_.size() > 1) model_stack_.pop_back();
}

// Indices count from the first vertex of this call's own span. Input too large for one draw call
// is cut down and logged, not split over several calls.
void GlBatcher::geometry(std::span<const BatchVertex> vertices,
                         std::span<const std::uint16_t> indices) {
    if (vertices.size() > max_vertices_ || indices.size() > max_indices_) {
        detail::log_message("geometry() exceeded max drawcall size, clamping");
        vertices = vertices.first(std::min<std::size_t>(vertices.size(), max_vertices_));
        // Keep whole primitives whose every index names a kept vertex, so that no index of
        // the call points past its vertices.
        const std::size_t per = primitive_ == BatchPrimitive::Lines ? 2 : 3;
        // A member rather than a local, since the indices span points into it until the end of the
        // function. With 100 vertices kept, a triangle 98, 99, 100 is dropped whole.
        clamped_indices_.clear();
        for (std::size_t i = 0; i + per <= indices.size(); i += per) {
            if (clamped_indices_.size() + per > max_indices_) break;
            bool inside = true;
            for (std::size_t k = 0; k < per; ++k) inside = inside && indices[i + k] < vertices.size();
            if (inside) clamped_indices_.insert(clamped_indices_.end(), &indices[i], &indices[i] + per);
        }
        indices = clamped_indices_;
    }

    const std::size_t pipeline =
        pipeline_ ? *pipeline_ : 2 * (depth_test_ ? 1 : 0) + static_cast<std::size_t>(primitive_);
    const Mat4& model = model_stack_.back();

    bool continue_last = false;
    if (calls_in_use_ > 0) {
        const BatchCall& last = calls_[calls_in_use_ - 1];
        // The subtractions cannot wrap because the input was clamped above. The comparison is
        // strict: with a limit of 10000 and 9000 vertices in the call, adding 1000 opens a new
        // call.
        continue_last = last.texture == texture_ && last.clip == clip_ &&
                        last.viewport == viewport_ && last.model == model &&
                        last.pipeline == pipeline && last.render_target == render_target_ &&
                        last.primitive == primitive_ &&
                        last.vertex_count < max_vertices_ - vertices.size() &&
                        last.index_count < max_indices_ - indices.size() &&
                        last.capture == capture_ && !break_;
    }
    if (!continue_last) {
        // Entries beyond calls_in_use_ are leftovers kept for reuse, so each field is set again
        // below.
        if (calls_in_use_ == calls_.size()) calls_.emplace_back();
        BatchCall& call = calls_[calls_in_use_];
        call.texture = texture_;
        call.clip = clip_;
        call.viewport = viewport_;
        call.primitive = primitive_;
        call.render_target = render_target_;
        call.capture = capture_;
        call.model = model;
        call.pipeline = pipeline;
        call.vertex_count = call.index_count = 0;
        call.vertex_start = vertices_.size();
        call.index_start = indices_.size();
        call.textures.clear();
        call.uniforms.reset();
        // Copies the material's textures and uniforms as they are now, so a later change does not
        // alter a call already opened. Built-in pipelines have no such values to copy.
        if (pipeline_) {
            const auto& slot = pipelines_[pipeline];
            if (!slot) detail::fatal("geometry drawn with a freed material pipeline");
            for (const auto& name : slot->texture_names) {
                auto it = slot->texture_map.find(name);
                call.textures.push_back(it != slot->texture_map.end() ? it->second : white_texture_);
            }
            call.uniforms = slot->uniform_data;
        }
        ++calls_in_use_;
        break_ = false;
    }

    BatchCall& call = calls_[calls_in_use_ - 1];
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
    // Each call's vertices are uploaded to the start of their own buffer, so indices are shifted
    // by the vertices already in the call: after 4 vertices, 0, 1, 2 become 4, 5, 6. It must be
    // read before vertex_count grows.
    const auto shift = static_cast<std::uint16_t>(call.vertex_count);
    for (std::uint16_t index : indices) indices_.push_back(static_cast<std::uint16_t>(index + shift));
    call.vertex_count += vertices.size();
    call.index_count += indices.size();
    call.texture = texture_;
}

// Draws the queued calls in the order they were opened, all with the given projection, and leaves
// the queue empty.
void GlBatcher::draw(tarnwick::GpuBackend& backend, const Mat4& projection) {
    // Buffers belong to a position in the queue and are kept for later draws. Each has the maximum
    // size, so whichever call lands there fits.
    while (bindings_.size() < calls_in_use_) {
        tarnwick::Bindings b;
        b.vertex_buffers.push_back(backend.new_buffer(
            tarnwick::BufferType::VertexBuffer, tarnwick::BufferUsage::Stream,
            tarnwick::BufferSource::empty(std::size_t{max_vertices_} * sizeof(BatchVertex),
                                          sizeof(BatchVertex))));
        b.index_buffer = backend.new_buffer(
            tarnwick::BufferType::IndexBuffer, tarnwick::BufferUsage::Stream,
            tarnwick::BufferSource::empty(std::size_t{max_indices_} * 2, 2));
        b.images = {white_texture_, white_texture_};
        bindings_.push_back(std::move(b));
    }

    const auto t = static_cast<float>(wall_clock_seconds() - start_time_);
    const std::array<float, 4> time{t, std::sin(t), std::cos(t), 0.0f};

    for (std::size_t i = 0; i < calls_in_use_; ++i) {
        BatchCall& call = calls_[i];
        auto& slot = pipelines_[call.pipeline];
        if (!slot) detail::fatal("a pending draw call uses a freed pipeline slot");

        // The pass clears nothing, so earlier calls and the background stay on the target.
        backend.begin_pass(call.render_target, pass_rect(call.viewport), pass_rect(call.clip),
                           tarnwick::PassAction::nothing());

        tarnwick::Bindings& b = bindings_[i];
        backend.buffer_update(b.vertex_buffers[0],
                              tarnwick::BufferSource::slice(vertices_.data() + call.vertex_start,
                                                            call.vertex_count * sizeof(BatchVertex),
                                                            sizeof(BatchVertex)));
        backend.buffer_update(b.index_buffer,
                              tarnwick::BufferSource::slice(indices_.data() + call.index_start,
                                                            call.index_count * 2, 2));

        const std::size_t image_count = 2 + slot->texture_names.size();
        // This position may have served a material with more or fewer textures last time, so the
        // list is resized in both directions.
        b.images.resize(image_count, white_texture_);
        b.images[0] = call.texture.value_or(white_texture_);
        b.images[1] = white_texture_;  // no pipeline of this framework copies the screen
        for (std::size_t k = 0; k < slot->texture_names.size(); ++k) {
            b.images[2 + k] = k < call.textures.size() ? call.textures[k] : white_texture_;
        }

        backend.apply_pipeline(slot->pipeline);
        backend.apply_bindings(b);

        // The copy holds the whole uniform block, including old bytes for the three built-in
        // values, so it goes in before they are written.
        if (call.uniforms) slot->uniform_data = *call.uniforms;
        set_uniform(call.pipeline, "Projection", bytes_of(projection.m));
        set_uniform(call.pipeline, "Model", bytes_of(call.model.m));
        set_uniform(call.pipeline, "_Time", bytes_of(time));

        backend.apply_uniforms_from_bytes(slot->uniform_data.data(), slot->uniform_data.size());
        backend.draw(0, static_cast<std::int32_t>(call.index_count), 1);
        backend.end_render_pass();

        // Comes after the pass has ended, while the buffers still hold this call's data.
        if (call.capture) {
            capture_draw_call(backend, slot->pipeline, b, static_cast<std::int32_t>(call.index_count));
        }
        call.vertex_count = call.index_count = call.vertex_start = call.index_start = 0;
    }
    calls_in_use_ = 0;
    vertices_.clear();
    indices_.clear();
}

// Discards queued geometry without drawing it and restores a single identity matrix. Pipeline,
// viewport, render target and depth test keep their values.
void GlBatcher::reset() {
    clip_.reset();
    texture_.reset();
    model_stack_.assign(1, Mat4::identity());
    calls_in_use_ = 0;
    vertices_.clear();
    indices_.clear();
}

// Writes into the slot's CPU copy, which draw sends later. A wrong size or an unknown name is
// logged and changes nothing, while an empty slot is fatal.
void GlBatcher::set_uniform(std::size_t slot_index, std::string_view name,
                            std::span<const std::uint8_t> value) {
    auto& slot = pipelines_.at(slot_index);
    if (!slot) detail::fatal("set_uniform on an empty pipeline slot");
    for (const UniformEntry& entry : slot->uniform_layout) {
        if (entry.name != name) continue;
        const std::size_t type_size = uniform_type_size(entry.type);
        if (type_size != value.size()) {
            detail::log_message("Trying to set uniform " + std::string(name) + " sized " +
                                std::to_string(type_size) + " bytes value of " +
                                std::to_string(value.size()) + " bytes");
            return;
        }
        // Catches arrays: for three Float4 values a 16 byte value matches the type but not the 48
        // byte entry.
        if (entry.size != value.size()) {
            detail::log_message("set_uniform do not support uniform arrays");
            return;
        }
        std::memcpy(slot->uniform_data.data() + entry.offset, value.data(), value.size());
        return;
    }
    detail::log_message("Trying to set non-existing uniform: " + std::string(name));
}

}  // namespace orbispane
