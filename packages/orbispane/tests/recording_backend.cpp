/*
 * Stands in for the GPU and the window so that a stage can run without either. Calls on the two
 * implementations become lines of text or stored values in a Recording and a HostLog, which the
 * tests share with them through shared pointers. Tests steer the answers through the same two
 * objects, for instance by moving the clock or making shaders fail, and afterwards compare the
 * recorded lines. Framework ties this together: it builds a stage on both and keeps the logs
 * within reach of the test.
 */
#include "recording_backend.hpp"

#include <cstring>
#include <sstream>

namespace orbispane::testing {

namespace {

using namespace tarnwick;

// The prefix keeps the two kinds apart in the log: managed texture 900 is "t900", raw texture 900
// is "raw900".
std::string tex(TextureId t) {
    return (t.kind == TextureId::Kind::Raw ? "raw" : "t") + std::to_string(t.value);
}

// An absent rectangle is written as "none", so it can't be mistaken for an empty one, which would
// be "0,0,0,0".
std::string rect(const std::optional<PassRect>& r) {
    if (!r) return "none";
    std::ostringstream out;
    out << r->x << "," << r->y << "," << r->w << "," << r->h;
    return out.str();
}

// Keeps no state of its own. Ids come from counters in the Recording, so two backends that share a
// recording don't hand out the same id twice.
class RecordingBackend final : public GpuBackend {
public:
    // The pointer is used without a check and must not be null.
    explicit RecordingBackend(std::shared_ptr<Recording> r) : r_(std::move(r)) {}

    void log(std::string line) { r_->calls.push_back(std::move(line)); }

    // Hands out the next id and remembers the size for texture_size. It writes no log line;
    // callers that want one add it themselves.
    TextureId add_texture(std::uint32_t w, std::uint32_t h) {
        const std::uint64_t id = r_->next_texture++;
        r_->textures[id] = {w, h};
        return TextureId::managed(id);
    }

    void reset_state() override { log("reset_state"); }
    ContextInfo info() override { return ContextInfo{}; }
    // The call is logged before the outcome is decided, so failed attempts show up too. The names
    // of the images follow in their declared order.
    NewShaderResult new_shader(const ShaderSource&, ShaderMeta meta) override {
        std::string images;
        for (const auto& i : meta.images) images += " " + i;
        log("new_shader" + images);
        // Read on each call, so a test can switch failures on and off while the stage runs. A
        // failure uses up no shader id.
        if (r_->fail_shaders) {
            GlShaderError error;
            error.error_message = "recorded failure";
            return error;
        }
        return ShaderId{r_->next_shader++};
    }
    // Access and source are ignored; the size comes from the parameters.
    TextureId new_texture(TextureAccess, const TextureSource&, const TextureParams& p) override {
        TextureId t = add_texture(p.width, p.height);
        log("new_texture " + tex(t));
        return t;
    }
    TextureId new_render_texture(const TextureParams& p) override {
        TextureId t = add_texture(p.width, p.height);
        log("new_render_texture " + std::to_string(p.width) + "x" + std::to_string(p.height) + " " + tex(t));
        return t;
    }
    // Creates a texture without a log line, as does the raw-id variant below, so neither can be
    // found by filtering the calls.
    TextureId new_texture_from_data_and_format(std::span<const std::uint8_t>, const TextureParams& p) override {
        return add_texture(p.width, p.height);
    }
    // The raw id is dropped and a new managed texture is returned in its place.
    TextureId new_texture_from_raw_id(std::uint32_t, const TextureParams& p) override {
        return add_texture(p.width, p.height);
    }
    TextureId new_texture_from_rgba8(std::uint16_t w, std::uint16_t h, std::span<const std::uint8_t>) override {
        TextureId t = add_texture(w, h);
        log("new_texture_from_rgba8 " + std::to_string(w) + "x" + std::to_string(h) + " " + tex(t));
        return t;
    }
    // Size is the one property remembered, so format, filter and wrap come back as defaults
    // whatever the texture was created with.
    TextureParams texture_params(TextureId t) override {
        auto [w, h] = texture_size(t);
        return TextureParams::defaults(w, h);
    }
    // Textures that were not created here, such as ids a test makes up, report 400 x 400, so size
    // arithmetic still gets a usable value. The lookup goes by number and ignores the kind.
    std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId t) override {
        auto it = r_->textures.find(t.value);
        return it == r_->textures.end() ? std::pair<std::uint32_t, std::uint32_t>{400, 400} : it->second;
    }
    std::uint32_t texture_raw_id(TextureId t) override { return static_cast<std::uint32_t>(t.value); }
    // Records the number of bytes, not the bytes.
    void texture_update(TextureId t, std::span<const std::uint8_t> bytes) override {
        log("texture_update " + tex(t) + " " + std::to_string(bytes.size()));
    }
    // Any filter other than Linear is written as "nearest", and the mipmap filter is left out.
    void texture_set_filter(TextureId t, FilterMode f, MipmapFilterMode) override {
        log("texture_set_filter " + tex(t) + (f == FilterMode::Linear ? " linear" : " nearest"));
    }
    // This and the other empty overrides leave no trace, so a test can't tell from the log whether
    // they were called.
    void texture_set_min_filter(TextureId, FilterMode, MipmapFilterMode) override {}
    void texture_set_mag_filter(TextureId, FilterMode) override {}
    void texture_set_wrap(TextureId, TextureWrap, TextureWrap) override {}
    void texture_generate_mipmaps(TextureId) override {}
    void texture_resize(TextureId, std::uint32_t, std::uint32_t, std::optional<std::span<const std::uint8_t>>) override {}
    void read_pixels(TextureId, std::span<std::uint8_t>) override {}
    void update_texture_part(TextureId, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::span<const std::uint8_t>) override {}
    RenderPassId new_render_pass(TextureId color, std::optional<TextureId>) override {
        RenderPassId p{r_->next_pass++};
        log("new_render_pass " + tex(color) + " p" + std::to_string(p.id));
        return p;
    }
    // Not logged, but it takes its id from the same counter as new_render_pass, so the logged pass
    // numbers can have gaps.
    RenderPassId new_render_pass_mrt(std::span<const TextureId>, std::optional<std::span<const TextureId>>,
                                     std::optional<TextureId>) override {
        return RenderPassId{r_->next_pass++};
    }
    // The attachments of a pass are not remembered; the answer is the same for each pass.
    TextureId render_pass_texture(RenderPassId) override { return TextureId::managed(0); }
    std::span<const TextureId> render_pass_color_attachments(RenderPassId) override { return {}; }
    void delete_render_pass(RenderPassId p) override { log("delete_render_pass p" + std::to_string(p.id)); }
    // The attribute names are listed in the order given, and " depth" appears only when depth is
    // enabled. Buffer layouts are not recorded.
    PipelineId new_pipeline(std::span<const BufferLayout>, std::span<const VertexAttribute> attributes,
                            ShaderId shader, const PipelineParams& params) override {
        PipelineId p{r_->next_pipeline++};
        std::string names;
        for (const auto& a : attributes) names += " " + a.name;
        log("new_pipeline " + std::to_string(p.id) + " shader" + std::to_string(shader.id) +
            " prim" + std::to_string(static_cast<int>(params.primitive)) +
            (params.depth_enabled ? " depth" : "") + names);
        return p;
    }
    void apply_pipeline(const PipelineId& p) override { log("apply_pipeline " + std::to_string(p.id)); }
    void delete_pipeline(PipelineId p) override { log("delete_pipeline " + std::to_string(p.id)); }
    // Logs the size but stores none of the initial data; contents enter the recording through
    // buffer_update.
    BufferId new_buffer(BufferType type, BufferUsage, const BufferSource& source) override {
        BufferId b{r_->next_buffer++};
        log(std::string("new_buffer ") + (type == BufferType::VertexBuffer ? "vertex " : "index ") +
            std::to_string(source.size) + " b" + std::to_string(b.id));
        return b;
    }
    // source.ptr must point to source.size bytes. They are copied, as the caller may reuse its
    // memory after the call, and they replace what was held for this buffer, even if it was
    // longer.
    void buffer_update(BufferId b, const BufferSource& source) override {
        const auto* p = static_cast<const std::uint8_t*>(source.ptr);
        r_->buffers[b.id].assign(p, p + source.size);
        log("buffer_update b" + std::to_string(b.id) + " " + std::to_string(source.size));
    }
    std::size_t buffer_size(BufferId) override { return 0; }
    void delete_buffer(BufferId) override {}
    void delete_texture(TextureId t) override { log("delete_texture " + tex(t)); }
    void delete_shader(ShaderId) override {}
    void apply_viewport(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_scissor_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_bindings_from_slice(std::span<const BufferId>, BufferId, std::span<const TextureId>) override {}
    // Logs the first vertex buffer alone. at(0) throws if there is none, so bindings without a
    // vertex buffer end the test.
    void apply_bindings(const Bindings& b) override {
        std::string images;
        for (const auto& i : b.images) images += " " + tex(i);
        log("apply_bindings b" + std::to_string(b.vertex_buffers.at(0).id) + " b" +
            std::to_string(b.index_buffer.id) + images);
    }
    void apply_uniforms(const UniformsSource&) override {}
    // Each call appends one copied block, so the position in `uniforms` follows the order in which
    // they were applied. The typed variant above records nothing.
    void apply_uniforms_from_bytes(const void* data, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        r_->uniforms.emplace_back(p, p + size);
        log("apply_uniforms " + std::to_string(size));
    }
    void clear(std::optional<std::array<float, 4>>, std::optional<float>, std::optional<std::int32_t>) override {
        log("clear");
    }
    void begin_default_pass(const PassAction&) override { log("begin_default_pass"); }
    // Writes the target, viewport, scissor and clear colour into one line, for example "begin_pass
    // default viewport=none clip=none clear=0.5,0.25,0,1".
    void begin_pass(std::optional<RenderPassId> pass, std::optional<PassRect> viewport,
                    std::optional<PassRect> scissor, const PassAction& action) override {
        std::ostringstream out;
        out << "begin_pass " << (pass ? "p" + std::to_string(pass->id) : std::string("default"))
            << " viewport=" << rect(viewport) << " clip=" << rect(scissor);
        // Both conditions are needed: the colour is optional, and a pass that keeps its content
        // should have no clear part in the log.
        if (action.clear && action.color) {
            out << " clear=" << (*action.color)[0] << "," << (*action.color)[1] << ","
                << (*action.color)[2] << "," << (*action.color)[3];
        }
        log(out.str());
    }
    void end_render_pass() override { log("end_render_pass"); }
    void commit_frame() override { log("commit_frame"); }
    void draw(std::int32_t base, std::int32_t count, std::int32_t instances) override {
        log("draw " + std::to_string(base) + " " + std::to_string(count) + " " + std::to_string(instances));
    }

private:
    // Shared with the test, so the log can still be read after the stage has destroyed its
    // backend.
    std::shared_ptr<Recording> r_;
};

// Queries read the HostLog afresh each time, so a test can change size, scale or clock under a
// running stage. They are not logged; `calls` holds just the requests made to the window, which
// lets a test compare the whole list.
class RecordingHost final : public WindowHost {
public:
    explicit RecordingHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
    std::pair<float, float> screen_size() override { return {log_->width, log_->height}; }
    float dpi_scale() override { return log_->dpi; }
    bool blocking_event_loop() override { return log_->blocking; }
    void schedule_update() override { log_->calls.push_back("schedule_update"); }
    void set_cursor_grab(bool grab) override {
        log_->calls.push_back(grab ? "set_cursor_grab true" : "set_cursor_grab false");
    }
    void order_quit() override { log_->calls.push_back("order_quit"); }
    void cancel_quit() override { log_->calls.push_back("cancel_quit"); }
    // Reads as empty even after clipboard_set; what was written is found in clipboard_writes.
    std::optional<std::string> clipboard_get() override { return std::nullopt; }
    bool clipboard_set(std::string_view text) override {
        // Stored as a copy, because the view is valid only as long as the caller's text.
        log_->clipboard_writes.emplace_back(text);
        return true;
    }
    std::size_t dropped_file_count() override { return log_->dropped.size(); }
    // An index past the end gives nullopt, as it does for the bytes. The list isn't emptied here,
    // so earlier drops stay visible to later events.
    std::optional<std::filesystem::path> dropped_file_path(std::size_t i) override {
        if (i >= log_->dropped.size()) return std::nullopt;
        return std::filesystem::path(log_->dropped[i]);
    }
    std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t i) override {
        if (i >= log_->dropped.size()) return std::nullopt;
        // The file name doubles as its content: "a.txt" yields five bytes, and no file has to
        // exist on disk.
        return std::vector<std::uint8_t>(log_->dropped[i].begin(), log_->dropped[i].end());
    }
    double now_seconds() override { return log_->now; }
    // Messages go to a list of their own, so they don't disturb comparisons of `calls`.
    void log_message(std::string_view text) override { log_->log_lines.emplace_back(text); }

private:
    std::shared_ptr<HostLog> log_;
};

}  // namespace

// rfind with start 0 can match at the beginning only, which makes it a prefix test. A short prefix
// catches more than one kind of call: "new_texture" also counts "new_texture_from_rgba8".
std::size_t Recording::count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Keeps the calls in the order they were made; the order of the prefixes has no effect.
std::vector<std::string> Recording::filtered(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        for (const auto& p : prefixes) {
            if (c.rfind(p, 0) == 0) {
                out.push_back(c);
                // Without this, a call that matches two prefixes would be listed twice.
                break;
            }
        }
    }
    return out;
}

// Compares the whole line, unlike Recording::count: "set_cursor_grab" finds nothing,
// "set_cursor_grab true" does.
std::size_t HostLog::count(const std::string& call) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
}

// The caller owns the backend but shares the recording, so it should keep its own pointer to read
// the results.
std::unique_ptr<tarnwick::GpuBackend> recording_backend(std::shared_ptr<Recording> recording) {
    return std::make_unique<RecordingBackend>(std::move(recording));
}

std::unique_ptr<WindowHost> recording_host(std::shared_ptr<HostLog> log) {
    return std::make_unique<RecordingHost>(std::move(log));
}

// Fixes the two draw-call capacities and leaves the other settings at their defaults. Tests that
// need more start from this value and change it.
FrameworkConf Framework::test_conf() {
    FrameworkConf conf;
    conf.draw_call_vertex_capacity = 10000;
    conf.draw_call_index_capacity = 5000;
    return conf;
}

// `gpu` and `host` must already hold objects when the body runs, since copies of both pointers go
// to the new stage. A test may later assign another stage that uses the same two logs.
Framework::Framework(Task task, FrameworkConf conf) {
    stage = start_routine(recording_backend(gpu), recording_host(host), conf, std::move(task));
}

}  // namespace orbispane::testing
