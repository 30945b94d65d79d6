// The GL backend against a recording entry-point table: exact GL call sequences.

#include <gtest/gtest.h>
#include <trovane_test/fatal.hpp>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/gl.hpp"
#include "recording_gl.hpp"

using namespace tarnwick;
using tarnwick::testing::C;
using tarnwick::testing::RecordingGl;
using Calls = std::vector<std::string>;

namespace {

// Pairs a recorder with a backend that calls through its table. The backend sees changes made to
// rec->api after construction, so tests can swap single functions later on. The recorder is
// declared first and therefore destroyed last, which keeps the table alive for as long as the
// backend.
class GlBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec = std::make_unique<RecordingGl>();
    }
    // The version must be set before construction, since the constructor reads it. The calls made
    // while constructing are then dropped, so a test sees only its own. Calling this again
    // replaces the backend, and references returned earlier dangle from then on.
    GlBackend& make_backend(std::string version = "3.2 (Core Profile) Mesa") {
        rec->version = std::move(version);
        backend = std::make_unique<GlBackend>(rec->api, [] { return std::pair<float, float>{620.0f, 330.0f}; });
        rec->clear();
        rec->next_name = 1;  // names made from here on count from 1 (the VAO took one)
        return *backend;
    }

    // A shader with the given image and uniform names, all used by the program.
    ShaderId make_shader(std::vector<std::string> images, std::vector<UniformDesc> uniforms) {
        // Names resolve through the recorder's uniform_locations, so a test that needs locations
        // fills that map before calling this. Each shader uses up three names: vertex stage,
        // fragment stage, program. In a test that makes its shader first, the program is therefore
        // name 3.
        ShaderMeta meta;
        meta.images = std::move(images);
        meta.uniforms.uniforms = std::move(uniforms);
        auto result = backend->new_shader(ShaderSource::glsl("void main(){}", "void main(){}"), std::move(meta));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return an id. If creation failed, the get below throws and ends the test.
        EXPECT_TRUE(std::holds_alternative<ShaderId>(result));
        return std::get<ShaderId>(result);
    }

    std::unique_ptr<RecordingGl> rec;
    std::unique_ptr<GlBackend> backend;
};

}  // namespace

TEST_F(GlBackendTest, CreationReadsDefaultFramebufferMakesOneVaoAndReadsVersion) {
    // A framebuffer other than 0, as a toolkit that draws into its own surface would have bound.
    // With 0 the test could not tell a remembered name from a hard-coded one.
    rec->framebuffer_binding = 7;
    rec->version = "4.5 (Core Profile) Mesa 22.3.6";
    // Built directly and not through make_backend, which would clear the creation calls this test
    // is about.
    GlBackend b(rec->api, [] { return std::pair<float, float>{620.0f, 330.0f}; });
    EXPECT_EQ(rec->take(), (Calls{C("glGetIntegerv", gl::FRAMEBUFFER_BINDING, "ptr"), C("glGenVertexArrays", 1, "ptr"),
                                  C("glBindVertexArray", 1u), C("glGetString", gl::VERSION)}));
    EXPECT_TRUE(b.info().glsl_330);
    // Returning to the default framebuffer binds the name read at creation.
    b.end_render_pass();
    EXPECT_EQ(rec->take(), (Calls{C("glBindFramebuffer", gl::FRAMEBUFFER, 7u)}));
}

TEST(ContextInfoTest, FlagsFollowTheVersionText) {
    struct Case {
        const char* version;
        bool g130, g150, g330, es300, instancing, resolve;
    };
    // In this table at most one of the four newer GLSL flags is set per version: 3.0 gives 130,
    // 3.2 gives 150, 3.3 and 4.6 give 330, and ES 3.1 gives ES 300. WebGL 1.0 has instancing but
    // no multisample resolve, so the two features cannot be derived from each other. An empty text
    // still yields GLSL 100.
    const Case cases[] = {
        {"3.2 (Core Profile) Mesa 22", false, true, false, false, true, true},
        {"4.6.0 NVIDIA", false, false, true, false, true, true},
        {"3.3 (Core Profile)", false, false, true, false, true, true},
        {"3.0 Mesa", true, false, false, false, true, true},
        {"OpenGL ES 3.1 Mesa", false, false, false, true, true, true},
        {"2.1 Mesa", false, false, false, false, false, false},
        {"OpenGL ES 2.0", false, false, false, false, false, false},
        {"WebGL 1.0", false, false, false, false, true, false},
        {"", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        ContextInfo info = context_info_from_version(c.version);
        // Names the version string in a failure message; without it a failed flag would not tell
        // which row it belongs to.
        SCOPED_TRACE(c.version);
        EXPECT_TRUE(info.glsl_100);
        EXPECT_FALSE(info.glsl_100_extensions);
        EXPECT_EQ(info.glsl_130, c.g130);
        EXPECT_EQ(info.glsl_150, c.g150);
        EXPECT_EQ(info.glsl_330, c.g330);
        EXPECT_EQ(info.glsl_es_300, c.es300);
        EXPECT_EQ(info.features.instancing, c.instancing);
        EXPECT_EQ(info.features.multisample_resolve, c.resolve);
        EXPECT_EQ(info.version_text, c.version);
    }
}

// ---- Buffers ------------------------------------------------------------------------

TEST_F(GlBackendTest, NewBufferRestoresAnEarlierBindingOrLeavesTheNewOneBound) {
    auto& b = make_backend();
    std::array<float, 4> data{};
    // Storage is first allocated with a null pointer and then filled by glBufferSubData, so a
    // slice takes two calls. The array's four floats are the 16 bytes given here.
    BufferId first = b.new_buffer(BufferType::VertexBuffer, BufferUsage::Static, BufferSource::slice(data.data(), 16, 4));
    EXPECT_EQ(rec->take(), (Calls{C("glGenBuffers", 1, "ptr"), C("glBindBuffer", gl::ARRAY_BUFFER, 1u),
                                  C("glBufferData", gl::ARRAY_BUFFER, 16, "null", gl::STATIC_DRAW),
                                  C("glBufferSubData", gl::ARRAY_BUFFER, 0, 16, "ptr")}));
    EXPECT_EQ(b.state_cache().vertex_buffer, 1u);  // nothing was bound before: the new one stays

    // An empty source only reserves its 64 bytes, so there is no glBufferSubData. Buffer 1 was
    // bound before, and it is bound again at the end, so making a buffer between two draws does
    // not disturb the bindings.
    BufferId second = b.new_buffer(BufferType::VertexBuffer, BufferUsage::Dynamic, BufferSource::empty(64, 4));
    EXPECT_EQ(rec->take(), (Calls{C("glGenBuffers", 1, "ptr"), C("glBindBuffer", gl::ARRAY_BUFFER, 2u),
                                  C("glBufferData", gl::ARRAY_BUFFER, 64, "null", gl::DYNAMIC_DRAW),
                                  C("glBindBuffer", gl::ARRAY_BUFFER, 1u)}));
    EXPECT_EQ(b.buffer_size(first), 16u);
    EXPECT_EQ(b.buffer_size(second), 64u);
    EXPECT_NE(first, second);
}

TEST_F(GlBackendTest, IndexBufferElementSizesAndUpdateChecks) {
    auto& b = make_backend();
    std::array<std::uint16_t, 6> idx{0, 1, 2, 0, 2, 3};
    // One, two and four bytes are the index widths GL can draw with. The first buffer made here
    // finds nothing bound and stays bound as name 1, which the last check of this test relies on.
    for (std::size_t size : {1u, 2u, 4u}) {
        b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::empty(12, size));
    }
    // Three bytes match no GL index type, so creation stops here and not at a later draw.
    EXPECT_FATAL(b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::empty(12, 3)),
                 "unsupported index buffer dimension");
    BufferId ib = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Stream, BufferSource::slice(idx.data(), 12, 2));
    std::array<std::uint32_t, 3> wide{};
    // Twelve bytes fit the twelve-byte buffer, so only the element width, 4 against 2, can be what
    // stops this. Accepting it would leave a buffer whose recorded index type does not describe
    // its content.
    EXPECT_FATAL(b.buffer_update(ib, BufferSource::slice(wide.data(), 12, 4)), "element_size == index_type");
    std::array<std::uint16_t, 8> big{};
    // The width is right this time, but 16 bytes do not fit into 12.
    EXPECT_FATAL(b.buffer_update(ib, BufferSource::slice(big.data(), 16, 2)), "assertion failed: size <= buffer.size");
    EXPECT_FATAL(b.buffer_update(ib, BufferSource::empty(4, 2)), "buffer_update expects BufferSource::slice");
    rec->clear();
    b.buffer_update(ib, BufferSource::slice(idx.data(), 4, 2));  // smaller: only the first bytes
    // Bound for the update, then the earlier binding comes back.
    EXPECT_EQ(rec->take(), (Calls{C("glBindBuffer", gl::ELEMENT_ARRAY_BUFFER, ib.id + 1),
                                  C("glBufferSubData", gl::ELEMENT_ARRAY_BUFFER, 0, 4, "ptr"),
                                  C("glBindBuffer", gl::ELEMENT_ARRAY_BUFFER, 1u)}));
}

// ---- Shaders --------------------------------------------------------------------------

TEST_F(GlBackendTest, ShaderErrorsCarryTheStageAndTheLogWithoutItsLastCharacter) {
    auto& b = make_backend();
    rec->compile_status = 0;
    rec->shader_log = "0:1(1): error: syntax\n";
    auto result = b.new_shader(ShaderSource::glsl("bad", "bad"), {});
    ASSERT_TRUE(std::holds_alternative<GlShaderError>(result));
    auto err = std::get<GlShaderError>(result);
    EXPECT_EQ(err.kind, GlShaderError::Kind::CompilationError);
    EXPECT_EQ(err.shader_type, ShaderType::Vertex);
    // The log ended in a newline and the message does not: the last character is cut whatever it
    // is.
    EXPECT_EQ(err.error_message, "0:1(1): error: syntax");
    EXPECT_EQ(err.to_string(), "Vertex shader error:\n0:1(1): error: syntax");

    // The fragment stage fails: the vertex compiled, the error names the fragment.
    rec->api.glGetShaderiv.ptr = [](gl::GLuint shader, gl::GLenum pname, gl::GLint* out) {
        auto& r = tarnwick::testing::current_recording();
        r.calls.push_back(C("glGetShaderiv", shader, pname));
        // Odd names are vertex shaders in this sequence (created first).
        *out = pname == gl::COMPILE_STATUS ? static_cast<gl::GLint>(shader % 2 == 1 ? 1 : 0)
                                           : static_cast<gl::GLint>(r.shader_log.size() + 1);
    };
    // Starting again at 1 gives the vertex stage name 1 and the fragment stage name 2. The parity
    // test in the lambda above depends on it: odd compiles, even fails.
    rec->next_name = 1;
    result = b.new_shader(ShaderSource::glsl("ok", "bad"), {});
    ASSERT_TRUE(std::holds_alternative<GlShaderError>(result));
    EXPECT_EQ(std::get<GlShaderError>(result).shader_type, ShaderType::Fragment);
    EXPECT_EQ(std::get<GlShaderError>(result).fmt(), "Fragment shader error:\n0:1(1): error: syntax");
}

TEST_F(GlBackendTest, LinkErrorAndEmptyLogAndEmbeddedNul) {
    auto& b = make_backend();
    rec->link_status = 0;
    rec->program_log = "link failed.";
    auto result = b.new_shader(ShaderSource::glsl("v", "f"), {});
    ASSERT_TRUE(std::holds_alternative<GlShaderError>(result));
    EXPECT_EQ(std::get<GlShaderError>(result).kind, GlShaderError::Kind::LinkError);
    // Here the character that is cut is the full stop, which shows that the cut is not limited to
    // newlines.
    EXPECT_EQ(std::get<GlShaderError>(result).to_string(), "Link shader error:\nlink failed");

    // A driver that reports no log at all gives an empty message, not a stop.
    rec->report_empty_log_length = true;
    result = b.new_shader(ShaderSource::glsl("v", "f"), {});
    ASSERT_TRUE(std::holds_alternative<GlShaderError>(result));
    EXPECT_EQ(std::get<GlShaderError>(result).error_message, "");

    rec->link_status = 1;
    // The explicit length 4 keeps the nul inside the string; from the bare literal the string
    // would end after "ab". The reported position counts from 0, so the nul after two letters is
    // at 2. Linking is set to succeed again, which leaves the nul as the only possible error.
    result = b.new_shader(ShaderSource::glsl(std::string("ab\0c", 4), "f"), {});
    ASSERT_TRUE(std::holds_alternative<GlShaderError>(result));
    EXPECT_EQ(std::get<GlShaderError>(result).kind, GlShaderError::Kind::FFINulError);
    EXPECT_EQ(std::get<GlShaderError>(result).to_string(), "nul byte found in provided data at position: 2");

    EXPECT_FATAL(b.new_shader(ShaderSource::metal_program("x"), {}), "Metal source on OpenGl context");
}

TEST_F(GlBackendTest, ShaderBuildSequenceAndUniformLookups) {
    make_backend();
    // "Unused" is left out on purpose, as a driver drops uniforms that the program never reads.
    // Shader creation still succeeds, and the lookup for it is still made.
    rec->uniform_locations = {{"tex", 0}, {"Projection", 3}};
    make_shader({"tex"}, {UniformDesc("Projection", UniformType::Mat4), UniformDesc("Unused", UniformType::Float4)});
    // Stages and program draw from one name counter: 1 is the vertex stage, 2 the fragment stage,
    // 3 the program. The link status is asked before the program is used, and the lookups run
    // images first, then uniforms in the order of the description.
    EXPECT_EQ(rec->take(),
              (Calls{C("glCreateShader", gl::VERTEX_SHADER), C("glShaderSource", 1u, 1, "ptr", "null"),
                     C("glCompileShader", 1u), C("glGetShaderiv", 1u, gl::COMPILE_STATUS, "ptr"),
                     C("glCreateShader", gl::FRAGMENT_SHADER), C("glShaderSource", 2u, 1, "ptr", "null"),
                     C("glCompileShader", 2u), C("glGetShaderiv", 2u, gl::COMPILE_STATUS, "ptr"),
                     C("glCreateProgram"), C("glAttachShader", 3u, 1u), C("glAttachShader", 3u, 2u),
                     C("glLinkProgram", 3u), C("glDetachShader", 3u, 1u), C("glDeleteShader", 1u),
                     C("glDeleteShader", 2u), C("glGetProgramiv", 3u, gl::LINK_STATUS, "ptr"),
                     C("glUseProgram", 3u), C("glGetUniformLocation", 3u, "tex"),
                     C("glGetUniformLocation", 3u, "Projection"), C("glGetUniformLocation", 3u, "Unused")}));
}

// ---- Pipelines, cache, uniforms -----------------------------------------------------------

TEST_F(GlBackendTest, PipelineAttributeOffsetsStridesAndMatrixColumns) {
    auto& b = make_backend();
    rec->attrib_locations = {{"pos", 0}, {"color", 1}, {"model", 3}};
    ShaderId shader = make_shader({}, {});
    std::array<std::uint8_t, 256> vdata{};
    BufferId vb = b.new_buffer(BufferType::VertexBuffer, BufferUsage::Static, BufferSource::slice(vdata.data(), 256, 1));
    std::array<std::uint16_t, 3> idx{};
    BufferId ib = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx.data(), 6, 2));

    std::vector<BufferLayout> layouts{BufferLayout{}};
    // With no layout stride the attributes are packed: Float2 takes 8 bytes and Byte4 takes 4, so
    // color starts at offset 8 and the stride is 12.
    std::vector<VertexAttribute> attrs{{"pos", VertexFormat::Float2}, {"color", VertexFormat::Byte4}};
    PipelineId packed = b.new_pipeline(layouts, attrs, shader, PipelineParams{});
    b.apply_pipeline(packed);
    // Applying a pipeline issues calls of its own; they are dropped so that only the attribute
    // setup done by apply_bindings is searched.
    rec->clear();
    b.apply_bindings(Bindings{{vb}, ib, {}});
    Calls calls = rec->take();
    // The recorder writes an offset of 0 as "null", because GL takes the offset through a pointer
    // parameter.
    EXPECT_NE(std::find(calls.begin(), calls.end(), C("glVertexAttribPointer", 0u, 2, gl::FLOAT, 0, 12, "null")),
              calls.end());
    // Byte data not passed as float goes through the integer pointer call.
    EXPECT_NE(std::find(calls.begin(), calls.end(), C("glVertexAttribIPointer", 1u, 4, gl::UNSIGNED_BYTE, 12, 8)),
              calls.end());

    // A layout stride of 20 keeps the offsets and sets the stride.
    layouts[0].stride = 20;
    // With this flag the bytes reach the shader as floats through glVertexAttribPointer. The 0
    // before the stride means they are not normalised, so a byte of 255 arrives as 255.0 and not
    // as 1.0.
    attrs[1].pass_as_float = true;
    PipelineId strided = b.new_pipeline(layouts, attrs, shader, PipelineParams{});
    b.apply_pipeline(strided);
    rec->clear();
    b.apply_bindings(Bindings{{vb}, ib, {}});
    calls = rec->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), C("glVertexAttribPointer", 0u, 2, gl::FLOAT, 0, 20, "null")),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), C("glVertexAttribPointer", 1u, 4, gl::UNSIGNED_BYTE, 0, 20, 8)),
              calls.end());

    // Mat4 at location 3: four columns at +0, +16, +32, +48 after an unused attribute.
    std::vector<VertexAttribute> mat_attrs{{"unused", VertexFormat::Float1}, {"pos", VertexFormat::Float2},
                                           {"color", VertexFormat::Byte4, 0, true}, {"model", VertexFormat::Mat4}};
    PipelineId mat = b.new_pipeline(std::vector<BufferLayout>{BufferLayout{}}, mat_attrs, shader, PipelineParams{});
    b.apply_pipeline(mat);
    rec->clear();
    b.apply_bindings(Bindings{{vb}, ib, {}});
    calls = rec->take();
    // A matrix takes one location per column: locations 3 to 6 at offsets 16, 32, 48 and 64, all
    // with stride 80.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NE(std::find(calls.begin(), calls.end(),
                            C("glVertexAttribPointer", static_cast<unsigned>(3 + k), 4, gl::FLOAT, 0, 80, 16 + 16 * k)),
                  calls.end())
            << "column " << k;
    }
    // Applying the same bindings again changes nothing.
    b.apply_bindings(Bindings{{vb}, ib, {}});
    // Buffers and attributes are compared with the cache, so repeated bindings reach the driver
    // with no call at all.
    EXPECT_EQ(rec->take(), Calls{});

    // Packed strides up to 255 bytes are accepted, 256 stop.
    std::vector<VertexAttribute> wide;
    // Fifteen Float4 attributes make 240 bytes. The rest of the list is chosen to land exactly on
    // the limit and then one byte past it.
    for (int i = 0; i < 15; ++i) wide.emplace_back("a" + std::to_string(i), VertexFormat::Float4);
    wide.emplace_back("last", VertexFormat::Byte3);
    wide.emplace_back("end", VertexFormat::Float3);
    std::vector<VertexAttribute> ok(wide.begin(), wide.end() - 1);  // 15*16 + 3 = 243
    ok.emplace_back("pad", VertexFormat::Float3);                   // 255
    b.new_pipeline(std::vector<BufferLayout>{BufferLayout{}}, ok, shader, PipelineParams{});
    // Writes the same attribute again, so the stride is still 255 when the single byte below takes
    // it to 256.
    ok.back() = VertexAttribute("pad", VertexFormat::Float3);
    ok.emplace_back("one", VertexFormat::Byte1);                    // 256
    EXPECT_FATAL(b.new_pipeline(std::vector<BufferLayout>{BufferLayout{}}, ok, shader, PipelineParams{}),
                 "assertion failed: cache.stride <= 255");
}

TEST_F(GlBackendTest, ApplyPipelineSkipsUnchangedStateAndResetForgetsIt) {
    auto& b = make_backend();
    ShaderId shader = make_shader({}, {});
    PipelineParams params;
    params.cull_face = CullFace::Back;
    params.color_blend = BlendState{Equation::Add, BlendFactor::of(BlendValue::SourceAlpha),
                                    BlendFactor::one_minus(BlendValue::SourceAlpha)};
    params.color_mask = {true, true, true, false};
    // Both faces use the same state: replace on pass, reference 1, full read and write masks.
    // Front and back are still sent by separate calls, as the expected list shows.
    StencilFaceState face{StencilOp::Keep, StencilOp::Keep, StencilOp::Replace, StencilCompare::Always, 1, 0xFF, 0xFF};
    params.stencil = StencilState{face, face};
    PipelineId p = b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, params);
    rec->clear();

    b.apply_pipeline(p);
    // Each setting here differs from the cache's defaults, so this is the long form of the
    // sequence. The read mask travels with glStencilFuncSeparate and the write mask with
    // glStencilMaskSeparate. The order is part of the check, since the whole list is compared.
    EXPECT_EQ(rec->take(),
              (Calls{C("glUseProgram", 3u), C("glEnable", gl::SCISSOR_TEST), C("glDisable", gl::DEPTH_TEST),
                     C("glFrontFace", gl::CCW), C("glEnable", gl::CULL_FACE), C("glCullFace", gl::BACK),
                     C("glEnable", gl::BLEND), C("glBlendFunc", gl::SRC_ALPHA, gl::ONE_MINUS_SRC_ALPHA),
                     C("glBlendEquationSeparate", gl::FUNC_ADD, gl::FUNC_ADD), C("glEnable", gl::STENCIL_TEST),
                     C("glStencilOpSeparate", gl::FRONT, gl::KEEP, gl::KEEP, gl::REPLACE),
                     C("glStencilFuncSeparate", gl::FRONT, gl::ALWAYS, 1, 0xFFu),
                     C("glStencilMaskSeparate", gl::FRONT, 0xFFu),
                     C("glStencilOpSeparate", gl::BACK, gl::KEEP, gl::KEEP, gl::REPLACE),
                     C("glStencilFuncSeparate", gl::BACK, gl::ALWAYS, 1, 0xFFu),
                     C("glStencilMaskSeparate", gl::BACK, 0xFFu),
                     C("glColorMask", std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{0})}));

    // Program, scissor, depth and front face always; nothing else the second time.
    b.apply_pipeline(p);
    EXPECT_EQ(rec->take(), (Calls{C("glUseProgram", 3u), C("glEnable", gl::SCISSOR_TEST),
                                  C("glDisable", gl::DEPTH_TEST), C("glFrontFace", gl::CCW)}));

    // After a reset the cache believes in the defaults: blending is enabled again,
    // and a plain pipeline issues no blend call at all.
    b.reset_state();
    // Drops whatever the reset itself sent, so that the list below holds only the pipeline's
    // calls.
    rec->clear();
    b.apply_pipeline(p);
    Calls calls = rec->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), C("glEnable", gl::BLEND)), calls.end());
    b.reset_state();
    PipelineId plain = b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, {});
    rec->clear();
    b.apply_pipeline(plain);
    EXPECT_EQ(rec->take(), (Calls{C("glUseProgram", 3u), C("glEnable", gl::SCISSOR_TEST),
                                  C("glDisable", gl::DEPTH_TEST), C("glFrontFace", gl::CCW)}));

    PipelineParams bad;
    bad.alpha_blend = BlendState{};
    // Creating the pipeline accepts the odd combination; the stop comes only when it is applied.
    // Separate alpha blending needs a colour blend to go with it.
    PipelineId bad_id = b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, bad);
    EXPECT_FATAL(b.apply_pipeline(bad_id), "AlphaBlend without ColorBlend");
}

TEST_F(GlBackendTest, UniformUploadsFollowTheLayoutAndCheckTheSize) {
    auto& b = make_backend();
    // "Missing" gets no location, which is what a driver reports for a uniform that its compiler
    // removed.
    rec->uniform_locations = {{"Projection", 4}, {"Color", 9}};
    ShaderId shader = make_shader(
        {}, {UniformDesc("Projection", UniformType::Mat4), UniformDesc("Missing", UniformType::Float2),
             UniformDesc("Color", UniformType::Float4)});
    PipelineId p = b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, {});
    b.apply_pipeline(p);
    rec->clear();
    // 22 floats are 88 bytes: Mat4 at 0, Float2 at 64, Float4 at 72.
    std::array<float, 22> data{};
    b.apply_uniforms_from_bytes(data.data(), sizeof(data));
    Calls calls = rec->take();
    // Two uploads for three uniforms: the one without a location is not sent, but its 8 bytes stay
    // part of the layout. The size check below counts them as well. The data pointers are recorded
    // only as "ptr", so this test does not pin the offsets themselves.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], C("glUniformMatrix4fv", 4, 1, std::uint8_t{0}, "ptr"));
    EXPECT_EQ(calls[1], C("glUniform4fv", 9, 1, "ptr"));

    // Mat4 + Float2 + Float4 need 88 bytes.
    EXPECT_FATAL(b.apply_uniforms_from_bytes(data.data(), 87), "Uniforms struct does not match shader uniforms layout");
}

TEST_F(GlBackendTest, ImageBindingsCountAndTextureUnits) {
    auto& b = make_backend();
    rec->uniform_locations = {{"a", 0}, {"b", 1}, {"c", 2}};
    ShaderId shader = make_shader({"a", "b", "c"}, {});
    std::array<std::uint16_t, 3> idx{};
    BufferId ib = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx.data(), 6, 2));
    PipelineId p = b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, {});
    b.apply_pipeline(p);
    // Raw ids stand for textures made elsewhere, so the test needs no uploads. Two images for a
    // shader with three is fatal, as one sampler would be left without a texture.
    std::vector<TextureId> two{TextureId::raw(10), TextureId::raw(11)};
    EXPECT_FATAL(b.apply_bindings(Bindings{{}, ib, two}), "Image count in bindings and shader did not match!");
    rec->clear();
    // More images than the shader names are accepted. The fourth, 13, appears in no call below.
    std::vector<TextureId> four{TextureId::raw(10), TextureId::raw(11), TextureId::raw(12), TextureId::raw(13)};
    b.apply_bindings(Bindings{{}, ib, four});
    // Image i goes to texture unit i, and its sampler uniform is given that unit number. No index
    // buffer call appears, because ib stayed bound from its creation.
    EXPECT_EQ(rec->take(),
              (Calls{C("glActiveTexture", gl::TEXTURE0), C("glBindTexture", gl::TEXTURE_2D, 10u), C("glUniform1i", 0, 0),
                     C("glActiveTexture", gl::TEXTURE0 + 1), C("glBindTexture", gl::TEXTURE_2D, 11u),
                     C("glUniform1i", 1, 1), C("glActiveTexture", gl::TEXTURE0 + 2),
                     C("glBindTexture", gl::TEXTURE_2D, 12u), C("glUniform1i", 2, 2)}));
    // Bound again: the units already hold them.
    b.apply_bindings(Bindings{{}, ib, four});
    // The cache saves only glBindTexture. The active unit and the sampler uniforms are sent each
    // time, since another program may have its samplers pointing elsewhere.
    EXPECT_EQ(rec->take(), (Calls{C("glActiveTexture", gl::TEXTURE0), C("glUniform1i", 0, 0),
                                  C("glActiveTexture", gl::TEXTURE0 + 1), C("glUniform1i", 1, 1),
                                  C("glActiveTexture", gl::TEXTURE0 + 2), C("glUniform1i", 2, 2)}));
}

// ---- Passes, clears, draws -------------------------------------------------------------

TEST_F(GlBackendTest, DefaultPassFlipsTheScissorAndApplyScissorDoesNot) {
    auto& b = make_backend();
    b.begin_pass(std::nullopt, std::nullopt, PassRect{10, 20, 100, 50}, PassAction::nothing());
    // The pass rectangle counts from the top and GL from the bottom, so y becomes 330 - 20 - 50 =
    // 260. The viewport was not given and covers the whole surface.
    EXPECT_EQ(rec->take(), (Calls{C("glBindFramebuffer", gl::FRAMEBUFFER, 0u), C("glViewport", 0, 0, 620, 330),
                                  C("glScissor", 10, 260, 100, 50)}));
    b.apply_scissor_rect(10, 20, 100, 50);
    // The same rectangle goes through as it is, with y still 20. Callers of this function supply
    // bottom-left coordinates themselves.
    EXPECT_EQ(rec->take(), (Calls{C("glScissor", 10, 20, 100, 50)}));
    // glClear obeys the scissor, so the default pass sets it back to the full surface first;
    // otherwise the small rectangle from above would limit the clear. Depth is cleared to 1
    // together with the colour.
    b.begin_default_pass(PassAction::clear_color(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(rec->take(),
              (Calls{C("glBindFramebuffer", gl::FRAMEBUFFER, 0u), C("glViewport", 0, 0, 620, 330),
                     C("glScissor", 0, 0, 620, 330), C("glClearColor", 0.1f, 0.2f, 0.3f, 1.0f),
                     C("glClearDepthf", 1.0f), C("glClear", gl::COLOR_BUFFER_BIT | gl::DEPTH_BUFFER_BIT)}));
}

TEST_F(GlBackendTest, ClearBuildsItsMaskAndFallsBackToDoubleDepth) {
    auto& b = make_backend();
    // With no value to clear there is no glClear either, rather than one with an empty mask.
    b.clear(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(rec->take(), Calls{});
    b.clear(std::nullopt, std::nullopt, 3);
    EXPECT_EQ(rec->take(), (Calls{C("glClearStencil", 3), C("glClear", gl::STENCIL_BUFFER_BIT)}));
    // The backend looks at the slot when it clears, so emptying it now is enough to reach the
    // fallback. The depth 0.5 is exact both as float and as double, so the recorded values compare
    // equal.
    rec->api.glClearDepthf.ptr = nullptr;  // an older driver
    b.clear(std::nullopt, 0.5f, std::nullopt);
    EXPECT_EQ(rec->take(), (Calls{C("glClearDepth", 0.5), C("glClear", gl::DEPTH_BUFFER_BIT)}));
}

TEST_F(GlBackendTest, OffscreenPassWithMultisampleResolve) {
    auto& b = make_backend();
    TextureParams ms = TextureParams::defaults(64, 32);
    // More than one sample selects a renderbuffer instead of a texture. It has no texture name to
    // hand out, which is why asking for its raw id stops.
    ms.sample_count = 4;
    TextureId msaa = b.new_render_texture(ms);
    EXPECT_EQ(rec->take(), (Calls{C("glGenRenderbuffers", 1, "ptr"), C("glBindRenderbuffer", gl::RENDERBUFFER, 1u),
                                  C("glRenderbufferStorageMultisample", gl::RENDERBUFFER, 4, gl::RGBA8, 64, 32)}));
    EXPECT_FATAL(b.texture_raw_id(msaa), "For multisampled texture raw_id is not supported");
    TextureId resolve = b.new_render_texture(TextureParams::defaults(64, 32));
    rec->clear();

    std::array<TextureId, 1> colors{msaa};
    std::array<TextureId, 1> resolves{resolve};
    // Names come from one counter: the renderbuffer is 1, the resolve texture 2, the drawing
    // framebuffer 3 and the resolve framebuffer 4. Each resolve target gets a framebuffer of its
    // own, as the blit at the end of the pass needs a separate destination. Afterwards the default
    // framebuffer is bound again.
    RenderPassId pass = b.new_render_pass_mrt(colors, std::span<const TextureId>(resolves), std::nullopt);
    EXPECT_EQ(rec->take(),
              (Calls{C("glGenFramebuffers", 1, "ptr"), C("glBindFramebuffer", gl::FRAMEBUFFER, 3u),
                     C("glFramebufferRenderbuffer", gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::RENDERBUFFER, 1u),
                     C("glGenFramebuffers", 1, "ptr"), C("glBindFramebuffer", gl::FRAMEBUFFER, 4u),
                     C("glFramebufferTexture2D", gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, 2u, 0),
                     C("glCheckFramebufferStatus", gl::FRAMEBUFFER), C("glDrawBuffers", 1, "ptr"),
                     C("glBindFramebuffer", gl::FRAMEBUFFER, 0u)}));

    b.begin_pass(pass, std::nullopt, std::nullopt, PassAction::clear_values(std::array<float, 4>{1, 0, 0, 1}, std::nullopt, std::nullopt));
    // Viewport and scissor take the size of the attachment, 64 x 32, and not that of the window.
    // Only a colour was given, so the clear mask holds just the colour bit.
    EXPECT_EQ(rec->take(), (Calls{C("glBindFramebuffer", gl::FRAMEBUFFER, 3u), C("glViewport", 0, 0, 64, 32),
                                  C("glScissor", 0, 0, 64, 32), C("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f),
                                  C("glClear", gl::COLOR_BUFFER_BIT)}));
    b.end_render_pass();
    // Ending the pass is what resolves the samples: framebuffer 3 is read, 4 is written, and both
    // rectangles have the same size, as GL requires for a multisampled source. Until then the
    // resolve texture does not hold the pass's picture.
    EXPECT_EQ(rec->take(),
              (Calls{C("glBindFramebuffer", gl::READ_FRAMEBUFFER, 3u), C("glBindFramebuffer", gl::DRAW_FRAMEBUFFER, 4u),
                     C("glReadBuffer", gl::COLOR_ATTACHMENT0),
                     C("glBlitFramebuffer", 0, 0, 64, 32, 0, 0, 64, 32, gl::COLOR_BUFFER_BIT, gl::NEAREST),
                     C("glBindFramebuffer", gl::FRAMEBUFFER, 0u)}));

    EXPECT_FATAL(b.new_render_pass_mrt({}, std::nullopt, std::nullopt),
                 "Render pass should have at least one non-none target");
    // A depth target alone makes a valid pass, but there is no colour texture to return for it.
    // With two colour targets the single-texture question has no one answer, so that stops as
    // well; render_pass_color_attachments is the call for such passes.
    RenderPassId depth_only = b.new_render_pass_mrt({}, std::nullopt, TextureId::raw(50));
    EXPECT_FATAL(b.render_pass_texture(depth_only), "depth-only render pass");
    std::array<TextureId, 2> two{TextureId::raw(51), TextureId::raw(52)};
    RenderPassId mrt = b.new_render_pass_mrt(two, std::nullopt, std::nullopt);
    EXPECT_FATAL(b.render_pass_texture(mrt), "multiple render target render pass");
    EXPECT_EQ(b.render_pass_color_attachments(mrt).size(), 2u);

    // Deleting a pass deletes its attachments' GL objects; their entries still answer.
    rec->clear();
    b.delete_render_pass(pass);
    EXPECT_EQ(rec->take(), (Calls{C("glDeleteFramebuffers", 1, "ptr"), C("glDeleteRenderbuffers", 1, "ptr")}));
    EXPECT_EQ(b.texture_params(msaa).sample_count, 4);
}

TEST_F(GlBackendTest, DrawIndexTypesOffsetsAndInstancing) {
    auto& b = make_backend();
    ShaderId shader = make_shader({}, {});
    std::array<std::uint16_t, 12> idx{};
    BufferId ib = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx.data(), 24, 2));
    // The check comes first: without a pipeline there is neither a program nor a primitive type to
    // draw with.
    EXPECT_FATAL(b.draw(0, 6, 1), "Drawing without any binded pipeline");
    PipelineId p = b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, {});
    b.apply_pipeline(p);
    b.apply_bindings(Bindings{{}, ib, {}});
    rec->clear();
    // The first argument counts indices and GL wants bytes: 6 x 2 = 12. On a context with
    // instancing even a single instance goes through the instanced call.
    b.draw(6, 6, 1);
    EXPECT_EQ(rec->take(), (Calls{C("glDrawElementsInstanced", gl::TRIANGLES, 6, gl::UNSIGNED_SHORT, 12, 1)}));

    // A 2.1 context: no instanced draws; a single instance is a plain indexed draw.
    auto& old = make_backend("2.1 Mesa 22.3.6");
    ShaderId s2 = make_shader({}, {});
    // The same 24 bytes, now declared as 4-byte elements, so they hold six indices. Only the width
    // matters here, as no real drawing happens.
    BufferId ib2 = old.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx.data(), 24, 4));
    PipelineId p2 = old.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, s2, {});
    old.apply_pipeline(p2);
    old.apply_bindings(Bindings{{}, ib2, {}});
    rec->clear();
    ::testing::internal::CaptureStderr();
    // Two instances cannot be emulated by one plain draw, so the call is skipped with a message
    // and the program keeps running.
    old.draw(0, 3, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Instanced rendering is not supported by the GPU\nIgnoring this draw call\n");
    EXPECT_EQ(rec->take(), Calls{});
    old.draw(1, 3, 1);
    // Starting at index 1 of 4-byte elements gives a byte offset of 4.
    EXPECT_EQ(rec->take(), (Calls{C("glDrawElements", gl::TRIANGLES, 3, gl::UNSIGNED_INT, 4)}));
}

TEST_F(GlBackendTest, DeleteBufferUnbindsEverythingAndDisablesAttributes) {
    auto& b = make_backend();
    rec->attrib_locations = {{"pos", 0}};
    ShaderId shader = make_shader({}, {});
    std::array<float, 8> v{};
    std::array<std::uint16_t, 3> idx{};
    BufferId vb = b.new_buffer(BufferType::VertexBuffer, BufferUsage::Static, BufferSource::slice(v.data(), 32, 4));
    BufferId ib = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx.data(), 6, 2));
    std::vector<VertexAttribute> attrs{{"pos", VertexFormat::Float2}};
    PipelineId p = b.new_pipeline(std::vector<BufferLayout>{BufferLayout{}}, attrs, shader, {});
    b.apply_pipeline(p);
    b.apply_bindings(Bindings{{vb}, ib, {}});
    rec->clear();
    b.delete_buffer(vb);
    // Deleting one vertex buffer clears both buffer bindings and switches off the attribute that
    // read from it. GL may give the name to a later buffer, and a cache that still held it would
    // take the new buffer for the old one.
    EXPECT_EQ(rec->take(), (Calls{C("glDeleteBuffers", 1, "ptr"), C("glBindBuffer", gl::ARRAY_BUFFER, 0u),
                                  C("glBindBuffer", gl::ELEMENT_ARRAY_BUFFER, 0u), C("glDisableVertexAttribArray", 0u)}));
    // The cached index type goes too, although the index buffer itself was not deleted.
    EXPECT_FALSE(b.state_cache().index_type.has_value());
}

// ---- Textures ---------------------------------------------------------------------------

TEST_F(GlBackendTest, NewTextureUploadSequenceAndSwizzles) {
    auto& b = make_backend();
    std::array<std::uint8_t, 16> rgba{};
    TextureId t = b.new_texture_from_rgba8(2, 2, rgba);
    // Unpack alignment 1 lets rows of any byte length be uploaded without padding. The swizzle is
    // set for RGBA as well as for alpha textures. Unit 0 held nothing before, so the last two
    // calls leave it with texture 0.
    EXPECT_EQ(rec->take(),
              (Calls{C("glGenTextures", 1, "ptr"), C("glActiveTexture", gl::TEXTURE0),
                     C("glBindTexture", gl::TEXTURE_2D, 1u), C("glPixelStorei", gl::UNPACK_ALIGNMENT, 1),
                     C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_SWIZZLE_A, static_cast<int>(gl::ALPHA)),
                     C("glTexImage2D", gl::TEXTURE_2D, 0, static_cast<int>(gl::RGBA), 2, 2, 0, gl::RGBA, gl::UNSIGNED_BYTE, "ptr"),
                     C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_WRAP_S, static_cast<int>(gl::CLAMP_TO_EDGE)),
                     C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_WRAP_T, static_cast<int>(gl::CLAMP_TO_EDGE)),
                     C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_MIN_FILTER, static_cast<int>(gl::LINEAR)),
                     C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_MAG_FILTER, static_cast<int>(gl::LINEAR)),
                     C("glActiveTexture", gl::TEXTURE0), C("glBindTexture", gl::TEXTURE_2D, 0u)}));
    EXPECT_EQ(b.texture_params(t), TextureParams::defaults(2, 2));
    // 2 x 2 x 4 needs 16 bytes; with 15, GL would read past the end of the caller's data, so the
    // size is checked first.
    EXPECT_FATAL(b.new_texture_from_rgba8(2, 2, std::span<const std::uint8_t>(rgba.data(), 15)), "left: 15");

    // An alpha texture is read through its red channel.
    TextureParams alpha = TextureParams::defaults(3, 1);
    alpha.format = TextureFormat::Alpha;
    alpha.min_filter = FilterMode::Nearest;
    // Nearest within a level and linear between levels combine into the single GL value
    // NEAREST_MIPMAP_LINEAR checked below.
    alpha.mipmap_filter = MipmapFilterMode::Linear;
    std::array<std::uint8_t, 3> a{};
    b.new_texture_from_data_and_format(a, alpha);
    Calls calls = rec->take();
    // Index 4 is the swizzle, 5 the upload and 8 the minification filter, in the order of the full
    // list above. The data is stored as R8, and alpha is taken from red. A change to the upload
    // order has to adjust these numbers.
    EXPECT_EQ(calls[4], C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_SWIZZLE_A, static_cast<int>(gl::RED)));
    EXPECT_EQ(calls[5], C("glTexImage2D", gl::TEXTURE_2D, 0, static_cast<int>(gl::R8), 3, 1, 0, gl::RED, gl::UNSIGNED_BYTE, "ptr"));
    EXPECT_EQ(calls[8], C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_MIN_FILTER, static_cast<int>(gl::NEAREST_MIPMAP_LINEAR)));

    TextureParams static_ms = TextureParams::defaults(4, 4);
    static_ms.sample_count = 4;
    EXPECT_FATAL(b.new_texture(TextureAccess::Static, TextureSource::empty(), static_ms),
                 "Multisampling is only supported for render textures");
    TextureParams cube = TextureParams::defaults(4, 4);
    cube.kind = TextureKind::CubeMap;
    std::array<std::uint8_t, 64> face{};
    EXPECT_FATAL(b.new_texture(TextureAccess::Static, TextureSource::from_bytes(face), cube),
                 "incompatible TextureKind and TextureSource");
    // The kind of source is right now, but it holds one face instead of six.
    EXPECT_FATAL(b.new_texture(TextureAccess::Static, TextureSource::from_array({{face}}), cube),
                 "Cubemaps require TextureSource::Array of 6 textures.");
}

TEST_F(GlBackendTest, TextureOperationsRestoreUnitZeroAndKeepRecordedParams) {
    auto& b = make_backend();
    std::array<std::uint8_t, 64> px{};
    TextureId first = b.new_texture_from_rgba8(4, 4, px);
    TextureId second = b.new_texture_from_rgba8(4, 4, px);
    // Put the first texture on unit 0 as a draw would.
    rec->uniform_locations = {{"tex", 0}};
    ShaderId shader = make_shader({"tex"}, {});
    std::array<std::uint16_t, 3> idx{};
    BufferId ib = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx.data(), 6, 2));
    b.apply_pipeline(b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, {}));
    // Makes the unit cache hold the first texture. The calls below can then show that unit 0 gets
    // it back after work on another one.
    b.apply_bindings(Bindings{{}, ib, {first}});
    rec->clear();

    // Sets the minification and then the magnification filter as two complete operations, so the
    // bind and restore pair appears twice.
    b.texture_set_filter(second, FilterMode::Nearest, MipmapFilterMode::None);
    EXPECT_EQ(rec->take(),
              (Calls{C("glActiveTexture", gl::TEXTURE0), C("glBindTexture", gl::TEXTURE_2D, 2u),
                     C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_MIN_FILTER, static_cast<int>(gl::NEAREST)),
                     C("glActiveTexture", gl::TEXTURE0), C("glBindTexture", gl::TEXTURE_2D, 1u),
                     C("glActiveTexture", gl::TEXTURE0), C("glBindTexture", gl::TEXTURE_2D, 2u),
                     C("glTexParameteri", gl::TEXTURE_2D, gl::TEXTURE_MAG_FILTER, static_cast<int>(gl::NEAREST)),
                     C("glActiveTexture", gl::TEXTURE0), C("glBindTexture", gl::TEXTURE_2D, 1u)}));
    EXPECT_EQ(b.texture_params(second).min_filter, FilterMode::Linear);  // the recorded params stay

    // Working on the texture already on unit 0 binds nothing.
    b.texture_generate_mipmaps(first);
    EXPECT_EQ(rec->take(), (Calls{C("glActiveTexture", gl::TEXTURE0), C("glGenerateMipmap", gl::TEXTURE_2D),
                                  C("glActiveTexture", gl::TEXTURE0)}));

    // No data is passed, only a new size. Unlike the filters, the recorded size follows the
    // change.
    b.texture_resize(second, 8, 2, std::nullopt);
    EXPECT_EQ(b.texture_size(second), (std::pair<std::uint32_t, std::uint32_t>{8, 2}));

    // Partial updates: exactly at the edge works, one past stops.
    std::array<std::uint8_t, 8> two_px{};
    // 2 + 2 and 3 + 1 both equal the texture's 4, and 2 x 1 pixels at 4 bytes match the 8 bytes
    // given. The next two calls go to 5 on one axis each.
    b.update_texture_part(first, 2, 3, 2, 1, two_px);
    // The pattern is read as a regular expression, hence the escaped plus sign.
    EXPECT_FATAL(b.update_texture_part(first, 3, 0, 2, 1, two_px), "x_offset \\+ width");
    EXPECT_FATAL(b.update_texture_part(first, 0, 4, 2, 1, two_px), "y_offset \\+ height");
    // The rectangle fits, but one pixel needs 4 bytes and 8 are given; the size must match
    // exactly, so surplus data stops too.
    EXPECT_FATAL(b.update_texture_part(first, 0, 0, 1, 1, two_px), "left: 8");
}

TEST_F(GlBackendTest, RawTexturesAreDefaultParametersAt400) {
    auto& b = make_backend();
    TextureId raw = TextureId::raw(77);
    // The backend has no record of a raw texture and assumes 400 x 400. An update through a raw id
    // therefore has to bring 400 x 400 x 4 = 640000 bytes, whatever size the texture really has.
    EXPECT_EQ(b.texture_params(raw), TextureParams::defaults(400, 400));
    EXPECT_EQ(b.texture_raw_id(raw), 77u);
    std::vector<std::uint8_t> px(400 * 400 * 4);
    b.texture_update(raw, px);
    Calls calls = rec->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        C("glTexSubImage2D", gl::TEXTURE_2D, 0, 0, 0, 400, 400, gl::RGBA, gl::UNSIGNED_BYTE, "ptr")),
              calls.end());
}

TEST_F(GlBackendTest, DeletedTextureLeavesTheUnitCacheSoAReusedNameIsBound) {
    auto& b = make_backend();
    rec->uniform_locations = {{"tex", 0}};
    ShaderId shader = make_shader({"tex"}, {});
    std::array<std::uint16_t, 3> idx{};
    BufferId ib = b.new_buffer(BufferType::IndexBuffer, BufferUsage::Static, BufferSource::slice(idx.data(), 6, 2));
    b.apply_pipeline(b.new_pipeline(std::vector<BufferLayout>{}, std::vector<VertexAttribute>{}, shader, {}));
    // Wrapping a chosen name lets the test decide which name comes back; the recorder's own
    // counter would not repeat 40.
    TextureId old = b.new_texture_from_raw_id(40, TextureParams::defaults(4, 4));
    b.apply_bindings(Bindings{{}, ib, {old}});
    b.delete_texture(old);
    // The driver hands the same name out again.
    TextureId reused = b.new_texture_from_raw_id(40, TextureParams::defaults(4, 4));
    rec->clear();
    b.apply_bindings(Bindings{{}, ib, {reused}});
    Calls calls = rec->take();
    // If deletion left 40 in the unit cache, the second apply would take it as already bound and
    // skip this call, and the draw would sample no valid texture.
    EXPECT_NE(std::find(calls.begin(), calls.end(), C("glBindTexture", gl::TEXTURE_2D, 40u)), calls.end());
}

TEST_F(GlBackendTest, ReadPixelsPacksRowsAndChecksTheDestination) {
    auto& b = make_backend();
    // Changed after the backend was made, so 5 differs from the default framebuffer it remembers.
    // read_pixels has to ask GL for the current binding to be able to put 5 back.
    rec->framebuffer_binding = 5;
    TextureParams rgb = TextureParams::defaults(3, 2);
    rgb.format = TextureFormat::Rgb8;
    TextureId t = b.new_render_texture(rgb);
    rec->clear();
    // Three channels by 3 x 2 pixels are 18 bytes, 9 per row. GL's default pack alignment of 4
    // would pad the rows to 12 bytes and write past this buffer, hence the alignment of 1 expected
    // below.
    std::vector<std::uint8_t> dest(3 * 2 * 3);
    b.read_pixels(t, dest);
    EXPECT_EQ(rec->take(),
              (Calls{C("glGetIntegerv", gl::FRAMEBUFFER_BINDING, "ptr"), C("glGenFramebuffers", 1, "ptr"),
                     C("glBindFramebuffer", gl::FRAMEBUFFER, 2u),
                     C("glFramebufferTexture2D", gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, 1u, 0),
                     C("glPixelStorei", gl::PACK_ALIGNMENT, 1),
                     C("glReadPixels", 0, 0, 3, 2, gl::RGB, gl::UNSIGNED_BYTE, "ptr"),
                     C("glBindFramebuffer", gl::FRAMEBUFFER, 5u), C("glDeleteFramebuffers", 1, "ptr")}));
    // One byte short; this must stop before glReadPixels writes, since GL is not told the size of
    // the destination.
    dest.resize(17);
    EXPECT_FATAL(b.read_pixels(t, dest), "read_pixels: destination holds 17 bytes, 18 needed");
}

TEST(PixelFormatChoiceTest, ScoresMissingThenColourThenExtras) {
    using gl::PixelFormatCandidate;
    // One number serves red, green and blue, since the cases vary them together; n is the format's
    // own number, counted from 1.
    auto fmt = [](int r, int a, int d, int s, int samples, int n, bool db = true) {
        return PixelFormatCandidate{r, r, r, a, d, s, samples, n, db};
    };
    // Ties keep the first in numbering.
    std::vector<PixelFormatCandidate> ties{fmt(8, 8, 24, 8, 0, 1), fmt(8, 8, 24, 8, 0, 2)};
    // The result is a position in the list and not the format's number: 0 here belongs to the
    // candidate numbered 1.
    EXPECT_EQ(gl::choose_pixel_format(ties, 1), 0u);
    // With sample count 1, a multisampled format beats one without; fewer samples win.
    std::vector<PixelFormatCandidate> ms{fmt(8, 8, 24, 8, 0, 1), fmt(8, 8, 24, 8, 8, 2), fmt(8, 8, 24, 8, 4, 3)};
    // Position 2 is the candidate with 4 samples; it wins over 8 samples and over none.
    EXPECT_EQ(gl::choose_pixel_format(ms, 1), 2u);
    // Without the multisample extension samples are -1 and never count as missing.
    std::vector<PixelFormatCandidate> no_ext{fmt(8, 0, 24, 8, -1, 1), fmt(8, 8, 24, 8, -1, 2)};
    // The first candidate lacks alpha. That alone decides, since both have -1 samples.
    EXPECT_EQ(gl::choose_pixel_format(no_ext, 1), 1u);
    // Single-buffered formats are never chosen; none double-buffered: nothing.
    std::vector<PixelFormatCandidate> single{fmt(8, 8, 24, 8, 0, 1, false)};
    EXPECT_FALSE(gl::choose_pixel_format(single, 1).has_value());
    // Colour closeness decides before extras: 8-bit beats 10-bit even with a worse stencil.
    std::vector<PixelFormatCandidate> colour{fmt(10, 8, 24, 8, 0, 1), fmt(8, 8, 24, 1, 0, 2)};
    // The 10-bit candidate is 2 bits off in red, green and blue, while the other differs only in
    // having 1 stencil bit instead of 8.
    EXPECT_EQ(gl::choose_pixel_format(colour, 0), 1u);
}

TEST_F(GlBackendTest, ElapsedQueryAndTheFrameworksDirectCallsUseTheLoadedTable) {
    // These helpers call through the process-wide table, not through the backend's. It is copied
    // here and put back at the end, so later tests do not call into a destroyed recorder.
    gl::GlApi saved = gl::entry_points();
    gl::entry_points() = rec->api;
    ElapsedQuery query;
    query.begin_query();
    query.end_query();
    query.begin_query();  // the query name is made once
    gl_bind_texture(gl::TEXTURE_2D, 9);
    gl_copy_tex_image_2d(gl::TEXTURE_2D, 0, gl::RGBA, 0, 0, 620, 330, 0);
    // The second begin reuses query name 1 with no new glGenQueries.
    EXPECT_EQ(rec->take(), (Calls{C("glGenQueries", 1, "ptr"), C("glBeginQuery", gl::TIME_ELAPSED, 1u),
                                  C("glEndQuery", gl::TIME_ELAPSED), C("glBeginQuery", gl::TIME_ELAPSED, 1u),
                                  C("glBindTexture", gl::TEXTURE_2D, 9u),
                                  C("glCopyTexImage2D", gl::TEXTURE_2D, 0, gl::RGBA, 0, 0, 620, 330, 0)}));
    EXPECT_EQ(query.gl_query(), 1u);
    // A function the driver did not provide stops at the moment of the call, by name.
    gl::entry_points().glEndQuery.ptr = nullptr;
    // The recorder's table is untouched by this, as the global one was filled by copying.
    EXPECT_FATAL(query.end_query(), "GL function glEndQuery is not loaded");
    gl::entry_points() = saved;
}

TEST(GlLoaderTest, ResolvesEveryNameInOrderAndLeavesMissingSlotsEmpty) {
    // Travels through the loader as the untyped user pointer, because the resolver is a lambda
    // without captures and cannot reach the test's variables directly.
    struct Seen {
        std::vector<std::string> names;
    } seen;
    gl::GlApi api;
    gl::load_gl_functions(
        api,
        [](void* user, const char* name) -> void* {
            static_cast<Seen*>(user)->names.emplace_back(name);
            // Pretend the driver lacks glClearDepthf.
            static int any_address = 0;
            // Any non-null address counts as found, and none of them is called here. The name is
            // compared as a std::string, by content and not by pointer.
            return std::string(name) == "glClearDepthf" ? nullptr : static_cast<void*>(&any_address);
        },
        &seen);
    // An ASSERT, because front, back and the index 66 below need a filled list.
    ASSERT_EQ(seen.names.size(), gl::GL_FUNCTION_COUNT);
    // Pins the size of the table. Adding an entry point means raising this number, and index 66 as
    // well if the new one comes before glClearDepthf.
    EXPECT_EQ(gl::GL_FUNCTION_COUNT, 125u);
    EXPECT_EQ(seen.names.front(), "glGetStringi");
    EXPECT_EQ(seen.names[66], "glClearDepthf");
    EXPECT_EQ(seen.names.back(), "glPolygonMode");
    // One name that cannot be resolved leaves its own slot empty and does not end the loading:
    // glClearDepth is there, which is what the depth clear falls back to.
    EXPECT_FALSE(api.glClearDepthf);
    EXPECT_TRUE(api.glClearDepth);
}
