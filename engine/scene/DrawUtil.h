#pragma once
// Helpers the scene's drawables share to build quads. Internal to the scene module.
#include <cstdint>

#include "app/Director.h"
#include "base/Color.h"
#include "base/Geometry.h"
#include "render/Renderer.h"

namespace engine::detail {

inline float contentScale() {
    float s = Director::getInstance().getContentScaleFactor();
    return s > 0 ? s : 1;
}

// Vertex colour for textures with premultiplied alpha.
inline Color4B premultiplied(const Color3B& c, uint8_t opacity) {
    auto mul = [opacity](uint8_t v) { return static_cast<uint8_t>((v * static_cast<unsigned>(opacity) + 127) / 255); };
    return Color4B(mul(c.r), mul(c.g), mul(c.b), opacity);
}

inline Color4B premultiplied(const Color4F& c, uint8_t opacity) {
    auto clamp01 = [](float v) { return v < 0 ? 0.f : (v > 1 ? 1.f : v); };
    float a = clamp01(c.a) * (opacity / 255.f);
    auto ch = [&](float v) { return static_cast<uint8_t>(clamp01(v) * a * 255.f + 0.5f); };
    return Color4B(ch(c.r), ch(c.g), ch(c.b), static_cast<uint8_t>(a * 255.f + 0.5f));
}

inline void setColor(Quad& q, const Color4B& c) {
    for (Vertex* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
        v->r = c.r;
        v->g = c.g;
        v->b = c.b;
        v->a = c.a;
    }
}

inline void setVertex(Vertex& v, const AffineTransform& t, float x, float y, float u, float w) {
    Vec2 p = t.apply(Vec2(x, y));
    v.x = p.x;
    v.y = p.y;
    v.u = u;
    v.v = w;
}

// An axis-aligned rect of the node (points) with texture coordinates u0..u1 left to right and
// vTop..vBottom top to bottom, transformed to world points.
inline Quad rectQuad(const AffineTransform& t, const Rect& r, float u0, float vTop, float u1, float vBottom, const Color4B& c) {
    Quad q{};
    setVertex(q.bl, t, r.getMinX(), r.getMinY(), u0, vBottom);
    setVertex(q.br, t, r.getMaxX(), r.getMinY(), u1, vBottom);
    setVertex(q.tl, t, r.getMinX(), r.getMaxY(), u0, vTop);
    setVertex(q.tr, t, r.getMaxX(), r.getMaxY(), u1, vTop);
    setColor(q, c);
    return q;
}

// The same with texture coordinates from a rect of the texture in pixels (origin top-left).
inline Quad rectQuadPx(const AffineTransform& t, const Rect& r, const Rect& src, float texW, float texH, const Color4B& c) {
    float iw = texW > 0 ? 1.f / texW : 0, ih = texH > 0 ? 1.f / texH : 0;
    return rectQuad(t, r, src.getMinX() * iw, src.getMinY() * ih, src.getMaxX() * iw, src.getMaxY() * ih, c);
}

inline void transformQuad(Quad& q, const AffineTransform& t) {
    for (Vertex* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
        Vec2 p = t.apply(Vec2(v->x, v->y));
        v->x = p.x;
        v->y = p.y;
    }
}

}  // namespace engine::detail
