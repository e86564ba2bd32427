#pragma once
// GLSL ES 1.00 sources, also accepted by desktop GL 2.1 (the precision line is ES only).
namespace engine::shaders {

// Positions are design points; u_scale maps them to clip space (2 * pixels per point / viewport).
inline constexpr const char* kQuadVertex = R"(
attribute vec2 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform vec2 u_scale;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    gl_Position = vec4(a_position * u_scale - 1.0, 0.0, 1.0);
    v_texCoord = a_texCoord;
    v_color = a_color;
}
)";

// Textures and vertex colours are both premultiplied, so a plain product is right.
inline constexpr const char* kQuadFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D u_texture;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    gl_FragColor = texture2D(u_texture, v_texCoord) * v_color;
}
)";

// The quad shader under a shade: the colour is darkened inside the area, outside the holes.
// Rects are x0, y0, x1, y1 in window pixels, compared with the pixel's centre; high precision
// where there is some, as medium precision cannot tell pixel centres apart past 1024. Built
// once per number of holes (HOLES defined before it), and branch-free, as a software
// rasteriser runs every branch anyway.
inline constexpr const char* kShadedFragment = R"(
#ifdef GL_ES
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#endif
uniform sampler2D u_texture;
uniform float u_shade;
uniform vec4 u_shadeArea;
#if HOLES > 0
uniform vec4 u_shadeHoles[HOLES];
#endif
varying vec2 v_texCoord;
varying vec4 v_color;
float inside(vec2 p, vec4 r) {
    vec2 s = step(r.xy, p) * (vec2(1.0) - step(r.zw, p));
    return s.x * s.y;
}
void main() {
    vec4 c = texture2D(u_texture, v_texCoord) * v_color;
    vec2 p = gl_FragCoord.xy;
    float f = mix(1.0, u_shade, inside(p, u_shadeArea));
#if HOLES > 0
    for (int i = 0; i < HOLES; ++i) f = mix(f, 1.0, inside(p, u_shadeHoles[i]));
#endif
    gl_FragColor = vec4(c.rgb * f, c.a);
}
)";

// Stencil masks: faint pixels do not count as inside.
inline constexpr const char* kStencilFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D u_texture;
uniform float u_alphaThreshold;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    vec4 c = texture2D(u_texture, v_texCoord) * v_color;
    if (c.a <= u_alphaThreshold) discard;
    gl_FragColor = c;
}
)";

}  // namespace engine::shaders
