// The one shader program of the renderer (GLSL ES 1.00) and its description.

#include "renderer_core.hpp"

namespace sivotarn {

// Maps positions given in viewSize units, with the origin at the top left and y pointing down, to
// clip space. With a viewSize of 640 by 480, (0, 0) becomes (-1, 1) and (640, 480) becomes (1,
// -1). The untransformed position also goes on as fpos, because the fragment shader evaluates the
// paint and scissor matrices in that same space.
const char* vertex_shader_source() {
    return R"(#version 100
attribute vec2 vertex;
attribute vec2 tcoord;
uniform vec2 viewSize;
varying vec2 ftcoord;
varying vec2 fpos;
void main() {
    ftcoord = tcoord;
    fpos = vertex;
    gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";
}

// The affine helper multiplies by (x, y, 1, 0), so a translation has to sit in the third matrix
// column, not the fourth. The stroke mask is compared with strokeThr before any colour is
// computed; a threshold of -1 lets all fragments with ordinary coordinates through. Type 0 mixes
// two colours over a rounded rectangle, 1 samples an image through the paint matrix, 2 writes flat
// white, and other values sample at ftcoord. Both feather and extent act as divisors.
const char* fragment_shader_source() {
    return R"(#version 100
precision highp float;
uniform mat4 scissorMat;
uniform mat4 paintMat;
uniform vec4 innerCol;
uniform vec4 outerCol;
uniform vec2 scissorExt;
uniform vec2 scissorScale;
uniform vec2 extent;
uniform float radius;
uniform float feather;
uniform float strokeMult;
uniform float strokeThr;
uniform int texType;
uniform int type;
uniform sampler2D tex;
varying vec2 ftcoord;
varying vec2 fpos;

vec2 affine(mat4 m, vec2 p) {
    return (m * vec4(p, 1.0, 0.0)).xy;
}

float sdroundrect(vec2 pt, vec2 ext, float rad) {
    vec2 e = abs(pt) - (ext - vec2(rad, rad));
    return min(max(e.x, e.y), 0.0) + length(max(e, 0.0)) - rad;
}

float scissorMask(vec2 p) {
    vec2 sc = abs(affine(scissorMat, p)) - scissorExt;
    sc = vec2(0.5, 0.5) - sc * scissorScale;
    return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

float strokeMask() {
    return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
}

vec4 sampled(vec2 uv) {
    vec4 color = texture2D(tex, uv);
    if (texType == 1) color = vec4(color.xyz * color.w, color.w);
    if (texType == 2) color = vec4(color.w);
    return color;
}

void main() {
    float scissor = scissorMask(fpos);
    float strokeAlpha = strokeMask();
    if (strokeAlpha < strokeThr) discard;
    vec4 result;
    if (type == 0) {
        vec2 pt = affine(paintMat, fpos);
        float d = clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
        result = mix(innerCol, outerCol, d) * strokeAlpha * scissor;
    } else if (type == 1) {
        vec2 pt = affine(paintMat, fpos) / extent;
        result = sampled(pt) * innerCol * strokeAlpha * scissor;
    } else if (type == 2) {
        result = vec4(1.0, 1.0, 1.0, 1.0);
    } else {
        result = sampled(ftcoord) * scissor * innerCol;
    }
    gl_FragColor = result;
}
)";
}

tarnwick::ShaderMeta shader_meta() {
    using tarnwick::UniformDesc;
    using tarnwick::UniformType;
    tarnwick::ShaderMeta meta;
    meta.images = {"tex"};
    // Names and types must match the GLSL declarations above. Packed in this order without
    // padding, viewSize starts at byte 0, scissorMat at 8, paintMat at 72 and strokeThr at 204, so
    // reordering an entry shifts the offsets of those after it.
    meta.uniforms.uniforms = {
        UniformDesc("viewSize", UniformType::Float2),     UniformDesc("scissorMat", UniformType::Mat4),
        UniformDesc("paintMat", UniformType::Mat4),       UniformDesc("innerCol", UniformType::Float4),
        UniformDesc("outerCol", UniformType::Float4),     UniformDesc("scissorExt", UniformType::Float2),
        UniformDesc("scissorScale", UniformType::Float2), UniformDesc("extent", UniformType::Float2),
        UniformDesc("radius", UniformType::Float1),       UniformDesc("feather", UniformType::Float1),
        UniformDesc("strokeMult", UniformType::Float1),   UniformDesc("strokeThr", UniformType::Float1),
        UniformDesc("texType", UniformType::Int1),        UniformDesc("type", UniformType::Int1),
    };
    return meta;
}

}  // namespace sivotarn
