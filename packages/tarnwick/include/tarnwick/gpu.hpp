#pragma once
// The rendering backend interface (implemented on OpenGL) and every record that
// crosses it. Every misuse other than a shader that fails to build is fatal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Some system headers define None and Always as macros; the names below must not
// be replaced, whatever was included first.
#pragma push_macro("None")
#pragma push_macro("Always")
#undef None
#undef Always

namespace tarnwick {

// ---- Handles -------------------------------------------------------------------

// A texture: a GL name supplied by the caller (Raw; the backend knows nothing of it
// and assumes the default parameters at 400 x 400) or an index into the backend's
// texture list (Managed).
struct TextureId {
    enum class Kind : std::uint8_t { Raw, Managed };
    Kind kind = Kind::Managed;
    std::uint64_t value = 0;

    static TextureId raw(std::uint32_t gl_name) { return {Kind::Raw, gl_name}; }
    static TextureId managed(std::size_t index) { return {Kind::Managed, index}; }
    friend bool operator==(const TextureId&, const TextureId&) = default;
};

// Ids of each kind count up from 0 and are never reused.
struct BufferId {
    std::uint64_t id = 0;
    friend auto operator<=>(const BufferId&, const BufferId&) = default;
};
struct ShaderId {
    std::uint64_t id = 0;
    friend auto operator<=>(const ShaderId&, const ShaderId&) = default;
};
struct PipelineId {
    std::uint64_t id = 0;
    friend auto operator<=>(const PipelineId&, const PipelineId&) = default;
};
struct RenderPassId {
    std::uint64_t id = 0;
    friend auto operator<=>(const RenderPassId&, const RenderPassId&) = default;
};

// ---- Context information --------------------------------------------------------

enum class BackendKind : std::uint8_t { OpenGl, Metal };

struct Features {
    bool instancing = false;
    bool multisample_resolve = false;
    friend bool operator==(const Features&, const Features&) = default;
};

struct ContextInfo {
    BackendKind backend = BackendKind::OpenGl;
    std::string version_text;  // GL_VERSION
    bool glsl_100 = true;
    bool glsl_100_extensions = false;
    bool glsl_130 = false;
    bool glsl_150 = false;
    bool glsl_330 = false;
    bool glsl_es_300 = false;
    Features features;
};

// ---- Textures ---------------------------------------------------------------------

enum class TextureFormat : std::uint8_t { Rgb8 = 0, Rgba8 = 1, Rgba16F = 2, Depth16 = 3, Depth32 = 4, Alpha = 5 };
enum class TextureWrap : std::uint8_t { Repeat, Mirror, Clamp };
enum class FilterMode : std::uint8_t { Linear = 0, Nearest = 1 };
enum class MipmapFilterMode : std::uint8_t { None = 0, Linear = 1, Nearest = 2 };
enum class TextureKind : std::uint8_t { Texture2D = 0, CubeMap = 1 };
enum class TextureAccess : std::uint8_t { Static, RenderTarget };

// Bytes per pixel of a format as uploads count them (Rgba16F: four half floats).
std::size_t texture_format_size(TextureFormat format);

struct TextureParams {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureFormat format = TextureFormat::Rgba8;
    TextureWrap wrap = TextureWrap::Clamp;
    FilterMode min_filter = FilterMode::Linear;
    FilterMode mag_filter = FilterMode::Linear;
    MipmapFilterMode mipmap_filter = MipmapFilterMode::None;
    TextureKind kind = TextureKind::Texture2D;
    std::int32_t sample_count = 1;  // above 1: a multisampled render buffer (render targets only)

    // The default parameters with a size.
    static TextureParams defaults(std::uint32_t width = 0, std::uint32_t height = 0) {
        TextureParams p;
        p.width = width;
        p.height = height;
        return p;
    }
    friend bool operator==(const TextureParams&, const TextureParams&) = default;
};

// Pixels for a new texture: nothing (allocate only), one byte slice, or a list of
// images each a list of mip levels (one image for 2-D, six faces +X -X +Y -Y +Z -Z for a cube map).
struct TextureSource {
    enum class Kind : std::uint8_t { Empty, Bytes, Array };
    Kind kind = Kind::Empty;
    std::span<const std::uint8_t> bytes;
    std::vector<std::vector<std::span<const std::uint8_t>>> array;

    static TextureSource empty() { return {}; }
    static TextureSource from_bytes(std::span<const std::uint8_t> b) { return {Kind::Bytes, b, {}}; }
    static TextureSource from_array(std::vector<std::vector<std::span<const std::uint8_t>>> images) {
        return {Kind::Array, {}, std::move(images)};
    }
};

// ---- Buffers ----------------------------------------------------------------------

enum class BufferType : std::uint8_t { VertexBuffer, IndexBuffer };
enum class BufferUsage : std::uint8_t { Static, Dynamic, Stream };

// Caller memory borrowed for the call (slice), or only a size (empty).
struct BufferSource {
    enum class Kind : std::uint8_t { Slice, Empty };
    Kind kind = Kind::Empty;
    const void* ptr = nullptr;
    std::size_t size = 0;          // bytes
    std::size_t element_size = 0;  // bytes per element (index size for index buffers)

    static BufferSource slice(const void* data, std::size_t size_bytes, std::size_t element_size) {
        return {Kind::Slice, data, size_bytes, element_size};
    }
    template <typename T>
    static BufferSource slice(std::span<const T> data) {
        return {Kind::Slice, data.data(), data.size_bytes(), sizeof(T)};
    }
    template <typename T>
    static BufferSource slice(const std::vector<T>& data) {
        return {Kind::Slice, data.data(), data.size() * sizeof(T), sizeof(T)};
    }
    static BufferSource empty(std::size_t size_bytes, std::size_t element_size) {
        return {Kind::Empty, nullptr, size_bytes, element_size};
    }
};

// ---- Shaders ----------------------------------------------------------------------

struct ShaderSource {
    enum class Kind : std::uint8_t { Glsl, Metal };
    Kind kind = Kind::Glsl;
    std::string vertex;
    std::string fragment;
    std::string metal;

    static ShaderSource glsl(std::string vertex, std::string fragment) {
        return {Kind::Glsl, std::move(vertex), std::move(fragment), {}};
    }
    static ShaderSource metal_program(std::string program) { return {Kind::Metal, {}, {}, std::move(program)}; }
};

enum class UniformType : std::uint8_t { Float1, Float2, Float3, Float4, Int1, Int2, Int3, Int4, Mat4 };

// Size of a uniform type in 4-byte words.
std::size_t uniform_type_words(UniformType type);

struct UniformDesc {
    std::string name;
    UniformType uniform_type = UniformType::Float1;
    std::size_t array_count = 1;

    UniformDesc(std::string_view name_, UniformType type) : name(name_), uniform_type(type) {}
    UniformDesc(std::string_view name_, UniformType type, std::size_t count)
        : name(name_), uniform_type(type), array_count(count) {}
};

struct UniformBlockLayout {
    std::vector<UniformDesc> uniforms;
};

struct ShaderMeta {
    std::vector<std::string> images;  // sampler uniform names, in image-slot order
    UniformBlockLayout uniforms;
};

enum class ShaderType : std::uint8_t { Vertex, Fragment };

struct GlShaderError {
    enum class Kind : std::uint8_t { CompilationError, LinkError, FFINulError };
    Kind kind = Kind::CompilationError;
    ShaderType shader_type = ShaderType::Vertex;  // CompilationError only
    std::string error_message;                    // log, or the NUL-position text

    // "Vertex shader error:\n<log>", "Link shader error:\n<log>", or the NUL text.
    std::string to_string() const;
    std::string fmt() const { return to_string(); }
};

using NewShaderResult = std::variant<ShaderId, GlShaderError>;

// ---- Pipelines --------------------------------------------------------------------

enum class CullFace : std::uint8_t { Nothing = 0, Front = 1, Back = 2 };
enum class FrontFace : std::uint8_t { Clockwise = 0, CounterClockwise = 1 };
enum class Comparison : std::uint8_t { Never, Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual, Always };
enum class Equation : std::uint8_t { Add, Subtract, ReverseSubtract };
enum class BlendValue : std::uint8_t { SourceColor, SourceAlpha, DestinationColor, DestinationAlpha };

struct BlendFactor {
    enum class Kind : std::uint8_t { Zero, One, Value, OneMinusValue, SourceAlphaSaturate };
    Kind kind = Kind::One;
    BlendValue value = BlendValue::SourceColor;  // Value and OneMinusValue

    static BlendFactor zero() { return {Kind::Zero, {}}; }
    static BlendFactor one() { return {Kind::One, {}}; }
    static BlendFactor of(BlendValue v) { return {Kind::Value, v}; }
    static BlendFactor one_minus(BlendValue v) { return {Kind::OneMinusValue, v}; }
    static BlendFactor source_alpha_saturate() { return {Kind::SourceAlphaSaturate, {}}; }
    friend bool operator==(const BlendFactor& a, const BlendFactor& b) {
        if (a.kind != b.kind) return false;
        return (a.kind != Kind::Value && a.kind != Kind::OneMinusValue) || a.value == b.value;
    }
};

struct BlendState {
    Equation equation = Equation::Add;
    BlendFactor source;
    BlendFactor destination;
    friend bool operator==(const BlendState&, const BlendState&) = default;
};

enum class StencilOp : std::uint8_t { Keep, Zero, Replace, IncrementClamp, DecrementClamp, Invert, IncrementWrap, DecrementWrap };
enum class StencilCompare : std::uint8_t { Always, Never, Less, Equal, LessOrEqual, Greater, NotEqual, GreaterOrEqual };

struct StencilFaceState {
    StencilOp fail_op = StencilOp::Keep;
    StencilOp depth_fail_op = StencilOp::Keep;
    StencilOp pass_op = StencilOp::Keep;
    StencilCompare compare = StencilCompare::Always;
    std::int32_t reference = 0;
    std::uint32_t test_mask = 0xFFFFFFFFu;
    std::uint32_t write_mask = 0xFFFFFFFFu;
    friend bool operator==(const StencilFaceState&, const StencilFaceState&) = default;
};

struct StencilState {
    StencilFaceState front;
    StencilFaceState back;
    friend bool operator==(const StencilState&, const StencilState&) = default;
};

enum class PrimitiveType : std::uint8_t { Triangles = 0, Lines = 1, Points = 2 };

struct PipelineParams {
    CullFace cull_face = CullFace::Nothing;
    FrontFace front_face = FrontFace::CounterClockwise;
    bool depth_enabled = false;
    Comparison depth_compare = Comparison::Always;
    std::optional<BlendState> color_blend;
    std::optional<BlendState> alpha_blend;  // only together with color_blend
    std::optional<StencilState> stencil;
    std::array<bool, 4> color_mask{true, true, true, true};
    PrimitiveType primitive = PrimitiveType::Triangles;
};

enum class VertexStep : std::uint8_t { PerVertex, PerInstance };

struct BufferLayout {
    std::int32_t stride = 0;  // 0: packed (sum of the attribute sizes)
    VertexStep step_func = VertexStep::PerVertex;
    std::int32_t step_rate = 1;  // divisor when PerInstance
};

enum class VertexFormat : std::uint8_t {
    Float1, Float2, Float3, Float4,
    Byte1, Byte2, Byte3, Byte4,
    Short1, Short2, Short3, Short4,
    Int1, Int2, Int3, Int4,
    Mat4,
};

// Size of a vertex format in bytes.
std::size_t vertex_format_size(VertexFormat format);

struct VertexAttribute {
    std::string name;
    VertexFormat format = VertexFormat::Float1;
    std::size_t buffer_index = 0;
    bool pass_as_float = false;  // integer data handed to the shader as unnormalised floats

    VertexAttribute(std::string_view name_, VertexFormat format_, std::size_t buffer_index_ = 0,
                    bool pass_as_float_ = false)
        : name(name_), format(format_), buffer_index(buffer_index_), pass_as_float(pass_as_float_) {}
};

// ---- Passes, bindings, uniforms -----------------------------------------------------

struct PassAction {
    bool clear = false;
    std::optional<std::array<float, 4>> color;
    std::optional<float> depth;
    std::optional<std::int32_t> stencil;

    static PassAction nothing() { return {}; }
    static PassAction clear_color(float r, float g, float b, float a) {
        return {true, std::array<float, 4>{r, g, b, a}, 1.0f, std::nullopt};
    }
    static PassAction clear_values(std::optional<std::array<float, 4>> color, std::optional<float> depth,
                                   std::optional<std::int32_t> stencil) {
        return {true, color, depth, stencil};
    }
};

// x, y, width, height; for begin_pass the origin is the top left.
struct PassRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

struct Bindings {
    std::vector<BufferId> vertex_buffers;
    BufferId index_buffer;
    std::vector<TextureId> images;
};

struct UniformsSource {
    const void* ptr = nullptr;
    std::size_t element_size = 0;
    std::size_t size = 0;  // bytes

    template <typename T>
    static UniformsSource table(const T& data) {
        return {&data, sizeof(T), sizeof(T)};
    }
};

// ---- The backend --------------------------------------------------------------------

// The GPU operations, in slot order (the number after each). Everything runs on the UI
// thread that owns the GL context. Ids are the handles above; spans are borrowed for
// the call only. An id that names nothing, or a call out of order, stops the program.
// Within a frame: begin_default_pass or begin_pass; per draw apply_pipeline, then
// apply_bindings and apply_uniforms in any order, then draw; end_render_pass; and once
// per frame commit_frame.
class GpuBackend {
public:
    virtual ~GpuBackend() = default;

    // 0: Forgets the cached GL state (bindings, pipeline, blend, stencil, colour mask,
    // culling) after code outside the backend has driven GL directly.
    virtual void reset_state() = 0;
    // 1: The context's version, limits and features (a copy).
    virtual ContextInfo info() = 0;
    // 2: Compiles and links a program; the error names the failing stage and the log.
    virtual NewShaderResult new_shader(const ShaderSource& source, ShaderMeta meta) = 0;
    // 3: A new texture of the given access, filled from the source (or left empty).
    virtual TextureId new_texture(TextureAccess access, const TextureSource& source,
                                  const TextureParams& params) = 0;
    // 4: An empty texture to render into: new_texture with RenderTarget and Empty.
    virtual TextureId new_render_texture(const TextureParams& params) = 0;
    // 5: A static texture from bytes in the params' format: new_texture with Static and Bytes.
    virtual TextureId new_texture_from_data_and_format(std::span<const std::uint8_t> bytes,
                                                       const TextureParams& params) = 0;
    // 6: Wraps a GL texture name made elsewhere as a texture of this backend.
    virtual TextureId new_texture_from_raw_id(std::uint32_t gl_name, const TextureParams& params) = 0;
    // 7: A static RGBA8 texture of width x height from tightly packed rows.
    virtual TextureId new_texture_from_rgba8(std::uint16_t width, std::uint16_t height,
                                             std::span<const std::uint8_t> bytes) = 0;
    // 8: The texture's current parameters (size, format, filters, wrap, samples).
    virtual TextureParams texture_params(TextureId texture) = 0;
    // 9: The texture's current width and height in pixels.
    virtual std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId texture) = 0;
    // 10: The GL name behind the texture.
    virtual std::uint32_t texture_raw_id(TextureId texture) = 0;
    // 11: Replaces the whole texture's pixels: update_texture_part over its full size.
    virtual void texture_update(TextureId texture, std::span<const std::uint8_t> bytes) = 0;
    // 12: Sets the minifying filter (with the mipmap filter), then the magnifying one.
    virtual void texture_set_filter(TextureId texture, FilterMode filter, MipmapFilterMode mipmap) = 0;
    // 13: Sets the minifying filter, combined with the mipmap filter.
    virtual void texture_set_min_filter(TextureId texture, FilterMode filter, MipmapFilterMode mipmap) = 0;
    // 14: Sets the magnifying filter.
    virtual void texture_set_mag_filter(TextureId texture, FilterMode filter) = 0;
    // 15: Sets the wrap mode across (S) and down (T).
    virtual void texture_set_wrap(TextureId texture, TextureWrap wrap_s, TextureWrap wrap_t) = 0;
    // 16: Builds the texture's mipmap levels from level 0.
    virtual void texture_generate_mipmaps(TextureId texture) = 0;
    // 17: Reallocates the texture at a new size, with the given pixels or empty.
    virtual void texture_resize(TextureId texture, std::uint32_t width, std::uint32_t height,
                                std::optional<std::span<const std::uint8_t>> bytes) = 0;
    // 18: Copies the texture's pixels into the destination, which must hold width x
    // height x the read-back pixel size.
    virtual void read_pixels(TextureId texture, std::span<std::uint8_t> destination) = 0;
    // 19: Uploads a rectangle of tightly packed rows, checked against the texture's size
    // and the byte count.
    virtual void update_texture_part(TextureId texture, std::int32_t x_offset, std::int32_t y_offset,
                                     std::int32_t width, std::int32_t height,
                                     std::span<const std::uint8_t> bytes) = 0;
    // 20: An off-screen pass with one colour texture: new_render_pass_mrt with no resolves.
    virtual RenderPassId new_render_pass(TextureId color, std::optional<TextureId> depth) = 0;
    // 21: An off-screen pass with several colour textures, optional multisample resolve
    // targets (one per colour) and an optional depth texture.
    virtual RenderPassId new_render_pass_mrt(std::span<const TextureId> colors,
                                             std::optional<std::span<const TextureId>> resolves,
                                             std::optional<TextureId> depth) = 0;
    // 22: The pass's only colour texture.
    virtual TextureId render_pass_texture(RenderPassId pass) = 0;
    // 23: The pass's colour textures, borrowed until the pass is deleted.
    virtual std::span<const TextureId> render_pass_color_attachments(RenderPassId pass) = 0;
    // 24: Deletes the pass's framebuffers (and its attached textures).
    virtual void delete_render_pass(RenderPassId pass) = 0;
    // 25: A pipeline: vertex layout and attributes bound to a shader, with blend,
    // stencil, depth, culling and primitive settings.
    virtual PipelineId new_pipeline(std::span<const BufferLayout> layouts,
                                    std::span<const VertexAttribute> attributes, ShaderId shader,
                                    const PipelineParams& params) = 0;
    // 26: Makes the pipeline current: its program and the GL state it differs in.
    virtual void apply_pipeline(const PipelineId& pipeline) = 0;
    // 27: Forgets the pipeline (the shader it names stays).
    virtual void delete_pipeline(PipelineId pipeline) = 0;
    // 28: A vertex or index buffer of the given usage, filled from the source or sized empty.
    virtual BufferId new_buffer(BufferType type, BufferUsage usage, const BufferSource& source) = 0;
    // 29: Writes the source's bytes at the start of the buffer, which must be large enough.
    virtual void buffer_update(BufferId buffer, const BufferSource& source) = 0;
    // 30: The buffer's size in bytes.
    virtual std::size_t buffer_size(BufferId buffer) = 0;
    // 31: Deletes the buffer and drops the vertex and index bindings.
    virtual void delete_buffer(BufferId buffer) = 0;
    // 32: Deletes the texture (or render buffer) and forgets any unit it was bound to.
    virtual void delete_texture(TextureId texture) = 0;
    // 33: Deletes the shader program.
    virtual void delete_shader(ShaderId shader) = 0;
    // 34: Sets the viewport of the current pass (GL's bottom-left origin).
    virtual void apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) = 0;
    // 35: Sets the scissor rectangle of the current pass (GL's bottom-left origin).
    virtual void apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) = 0;
    // 36: Binds vertex buffers, the index buffer and textures for the current pipeline,
    // whose image count the textures must match.
    virtual void apply_bindings_from_slice(std::span<const BufferId> vertex_buffers, BufferId index_buffer,
                                           std::span<const TextureId> textures) = 0;
    // 37: apply_bindings_from_slice with the record's three parts.
    virtual void apply_bindings(const Bindings& bindings) = 0;
    // 38: Sets the current pipeline's uniforms from a block laid out as its shader declares.
    virtual void apply_uniforms(const UniformsSource& uniforms) = 0;
    // 39: apply_uniforms from raw bytes, at least as many as the shader's uniforms take.
    virtual void apply_uniforms_from_bytes(const void* data, std::size_t size) = 0;
    // 40: Clears the given parts of the current framebuffer; absent parts are kept.
    virtual void clear(std::optional<std::array<float, 4>> color, std::optional<float> depth,
                       std::optional<std::int32_t> stencil) = 0;
    // 41: Begins a pass on the window's framebuffer: begin_pass without a pass or rectangles.
    virtual void begin_default_pass(const PassAction& action) = 0;
    // 42: Begins a pass on the given pass's framebuffer (or the window's), sets the
    // viewport and scissor (the whole target when absent) and clears as the action says.
    virtual void begin_pass(std::optional<RenderPassId> pass, std::optional<PassRect> viewport,
                            std::optional<PassRect> scissor, const PassAction& action) = 0;
    // 43: Ends the current pass, resolving multisampled colour into its resolve targets.
    virtual void end_render_pass() = 0;
    // 44: Ends the frame: drops the buffer and texture bindings before the buffers swap.
    virtual void commit_frame() = 0;
    // 45: Draws num_elements indices from base_element with the current pipeline and
    // bindings, num_instances times (instancing must be supported for more than one).
    virtual void draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) = 0;
};

// ---- Direct GL access for the framework ----------------------------------------------

// One GPU timer query (GL_TIME_ELAPSED); the GL name is made on first use.
class ElapsedQuery {
public:
    void begin_query();
    void end_query();
    std::uint32_t gl_query() const { return query_; }

private:
    std::uint32_t query_ = 0;
};

// The two GL calls the framework makes itself (copy of the framebuffer into a texture).
void gl_bind_texture(std::uint32_t target, std::uint32_t texture);
void gl_copy_tex_image_2d(std::uint32_t target, std::int32_t level, std::uint32_t internal_format,
                          std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::int32_t border);

}  // namespace tarnwick

#pragma pop_macro("Always")
#pragma pop_macro("None")

template <>
struct std::hash<tarnwick::TextureId> {
    std::size_t operator()(const tarnwick::TextureId& t) const noexcept {
        return std::hash<std::uint64_t>{}(t.value * 2 + (t.kind == tarnwick::TextureId::Kind::Raw ? 1 : 0));
    }
};
