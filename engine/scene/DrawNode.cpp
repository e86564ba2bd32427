/*
 * Keeps a list of solid rects and dots and turns it into quads whenever the node is drawn. The
 * drawing methods only add to the list, so shapes stay until clear. Opacity and transform are
 * applied in draw, which sends all the quads to the renderer in one call.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/ClippingNode.h"
#include "scene/DrawUtil.h"

namespace engine {

namespace {
constexpr int kDotSides = 24;
}

DrawNode* DrawNode::create() { return createAutoreleased<DrawNode>(); }

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    // The corners may come in any order; sorting them keeps the width and height from going
    // negative.
    float x0 = std::min(origin.x, destination.x), x1 = std::max(origin.x, destination.x);
    float y0 = std::min(origin.y, destination.y), y1 = std::max(origin.y, destination.y);
    shapes_.push_back({Rect(x0, y0, x1 - x0, y1 - y0), color, false});
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color, float lineWidth) {
    float x0 = std::min(origin.x, destination.x), x1 = std::max(origin.x, destination.x);
    float y0 = std::min(origin.y, destination.y), y1 = std::max(origin.y, destination.y);
    // The bars stop at the middle of the rect: 10 by 4 with lineWidth 3 gets min(3, 5, 2) = 2.
    float w = std::min({std::max(lineWidth, 0.f), (x1 - x0) / 2, (y1 - y0) / 2});
    if (w <= 0) return;
    drawSolidRect(Vec2(x0, y0), Vec2(x1, y0 + w), color);          // bottom
    drawSolidRect(Vec2(x0, y1 - w), Vec2(x1, y1), color);          // top
    // The side bars leave out the corners, so a translucent colour is not blended twice there.
    drawSolidRect(Vec2(x0, y0 + w), Vec2(x0 + w, y1 - w), color);  // left
    drawSolidRect(Vec2(x1 - w, y0 + w), Vec2(x1, y1 - w), color);  // right
}

void DrawNode::drawDot(const Vec2& centre, float radius, const Color4F& color) {
    // Written as a negation so that NaN is refused along with zero and negatives.
    if (!(radius > 0)) return;
    shapes_.push_back({Rect(centre.x - radius, centre.y - radius, radius * 2, radius * 2), color, true});
}

void DrawNode::clear() { shapes_.clear(); }

void DrawNode::draw(Renderer& renderer, const AffineTransform& transform) {
    if (shapes_.empty()) return;
    // Scratch that keeps its memory between draws; nodes drawn on the same thread share it, so it
    // is cleared first.
    static thread_local std::vector<Quad> quads;
    quads.clear();
    for (const Shape& s : shapes_) {
        Color4B c = detail::premultiplied(s.color, displayedOpacity_);
        if (!s.dot) {
            quads.push_back(detail::rectQuad(transform, s.rect, 0, 0, 1, 1, c));
            continue;
        }
        // A disc as wedges: each quad has both bottom corners at the centre.
        const float r = s.rect.size.width / 2;
        const Vec2 centre(s.rect.getMidX(), s.rect.getMidY());
        for (int i = 0; i < kDotSides; ++i) {
            float a0 = 6.2831853f * i / kDotSides, a1 = 6.2831853f * (i + 1) / kDotSides;
            Quad q{};
            detail::setVertex(q.bl, transform, centre.x, centre.y, 0.5f, 0.5f);
            detail::setVertex(q.br, transform, centre.x, centre.y, 0.5f, 0.5f);
            detail::setVertex(q.tl, transform, centre.x + r * std::cos(a0), centre.y + r * std::sin(a0), 0.5f, 0.5f);
            detail::setVertex(q.tr, transform, centre.x + r * std::cos(a1), centre.y + r * std::sin(a1), 0.5f, 0.5f);
            detail::setColor(q, c);
            quads.push_back(q);
        }
    }
    renderer.drawQuads(nullptr, BlendMode::Normal, quads.data(), quads.size());
}

}  // namespace engine
