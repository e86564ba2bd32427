/*
 * Draws the part of a sprite's picture that a percentage uncovers. setPercentage stores the value,
 * getShownQuad cuts the sprite's own quad down to it, and draw moves, tints and sends the result.
 * The sprite is asked for its quad, colour, texture and blend mode at draw time, so later changes
 * to those show up here.
 */
#include <algorithm>
#include <cmath>

#include "scene/ClippingNode.h"
#include "scene/DrawUtil.h"

namespace engine {

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    auto* p = new ProgressTimer();
    if (p->initWithSprite(sprite)) {
        p->autorelease();
        return p;
    }
    delete p;
    return nullptr;
}

bool ProgressTimer::initWithSprite(Sprite* sprite) {
    if (!sprite || !Node::init()) return false;
    sprite_ = sprite;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(sprite->getContentSize());
    return true;
}

void ProgressTimer::setPercentage(float p) {
    // std::clamp would let a NaN through; NaN and both infinities count as 0.
    if (!std::isfinite(p)) p = 0;
    percentage_ = std::clamp(p, 0.f, 100.f);
}

bool ProgressTimer::getShownQuad(Quad& out) const {
    if (!sprite_ || percentage_ <= 0) return false;
    Quad q;
    if (!sprite_->getLocalQuad(q)) return false;
    const float shown = percentage_ / 100.f;
    // The shown interval of one axis, as fractions of the sprite.
    auto interval = [shown](float mid, float rate, float& lo, float& hi) {
        mid = std::clamp(std::isfinite(mid) ? mid : 0.f, 0.f, 1.f);
        rate = std::clamp(std::isfinite(rate) ? rate : 0.f, 0.f, 1.f);
        // At rate 0 the axis is shown whole, at rate 1 it follows the percentage. At 25%, rate 0.5
        // gives 0.5 + 0.125 = 0.625.
        float extent = (1 - rate) + shown * rate;
        lo = mid - extent / 2;
        hi = mid + extent / 2;
        // An interval that crosses an edge slides back inside with its length kept: mid 0 and
        // extent 0.25 give -0.125 to 0.125, then 0 to 0.25. A midpoint on an edge therefore fills
        // from that edge.
        if (lo < 0) hi -= lo, lo = 0;
        if (hi > 1) lo -= hi - 1, hi = 1;
        lo = std::max(lo, 0.f);
    };
    float s0, s1, t0, t1;
    interval(midpoint_.x, rate_.x, s0, s1);
    interval(midpoint_.y, rate_.y, t0, t1);
    // The sprite's quad is a rectangle, so a point at (s, t) of it mixes its corners linearly.
    auto at = [&q](float s, float t) {
        Vertex v = q.bl;
        v.x = q.bl.x + (q.br.x - q.bl.x) * s + (q.tl.x - q.bl.x) * t;
        v.y = q.bl.y + (q.br.y - q.bl.y) * s + (q.tl.y - q.bl.y) * t;
        v.u = q.bl.u + (q.br.u - q.bl.u) * s + (q.tl.u - q.bl.u) * t;
        v.v = q.bl.v + (q.br.v - q.bl.v) * s + (q.tl.v - q.bl.v) * t;
        return v;
    };
    out.bl = at(s0, t0);
    out.br = at(s1, t0);
    out.tl = at(s0, t1);
    out.tr = at(s1, t1);
    return true;
}

void ProgressTimer::draw(Renderer& renderer, const AffineTransform& transform) {
    Quad q;
    if (!getShownQuad(q)) return;
    detail::transformQuad(q, transform);
    const Color3B& a = sprite_->getDisplayedColor();
    const Color3B& b = displayedColor_;
    Color3B c(static_cast<uint8_t>(a.r * b.r / 255), static_cast<uint8_t>(a.g * b.g / 255),
              static_cast<uint8_t>(a.b * b.b / 255));
    uint8_t o = static_cast<uint8_t>(sprite_->getDisplayedOpacity() * displayedOpacity_ / 255);
    detail::setColor(q, detail::premultiplied(c, o));
    renderer.drawQuads(sprite_->getTexture(), sprite_->getBlendMode(), &q, 1);
}

}  // namespace engine
