/*
 * Supplies two vertex and fragment shader pairs as string constants; in both, the vertex stage
 * scales byte-range colours to 0..1 and the fragment stage multiplies them by a texture sample.
 */
#pragma once
// GLSL ES 1.00 sources of the framework's built-in shaders.

namespace orbispane::detail {

// color0 arrives as 0..255, so 255 becomes 1.0 and 51 becomes 0.2. The #version line has to
// precede everything but white space and comments.
inline constexpr const char* DEFAULT_VERTEX = R"(#version 100
attribute vec3 position;
attribute vec2 texcoord;
attribute vec4 color0;
attribute vec4 normal;

varying lowp vec2 uv;
varying lowp vec4 color;

uniform mat4 Model;
uniform mat4 Projection;

void main() {
    gl_Position = Projection * Model * vec4(position, 1);
    color = color0 / 255.0;
    uv = texcoord;
}
)";

// A white texel leaves the vertex colour unchanged, and a white vertex colour leaves the texel
// unchanged.
inline constexpr const char* DEFAULT_FRAGMENT = R"(#version 100
varying lowp vec4 color;
varying lowp vec2 uv;

uniform sampler2D Texture;

void main() {
    gl_FragColor = color * texture2D(Texture, uv) ;
}
)";

inline constexpr const char* UI_VERTEX = R"(#version 100
attribute vec3 position;
attribute vec4 color0;
attribute vec2 texcoord;

varying lowp vec2 uv;
varying lowp vec2 pos;
varying lowp vec4 color;

uniform mat4 Model;
uniform mat4 Projection;

void main() {
    gl_Position = Projection * Model * vec4(position, 1);
    uv = texcoord;
    color = color0 / 255.0;
}
)";

inline constexpr const char* UI_FRAGMENT = R"(#version 100
varying lowp vec2 uv;
varying lowp vec4 color;

uniform sampler2D Texture;

void main() {
    gl_FragColor = texture2D(Texture, uv) * color;
}
)";

}  // namespace orbispane::detail
