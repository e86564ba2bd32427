/*
 * Collects quads into one pending batch and hands it on when the texture, blend mode or clipping
 * state changes, counting the work as it goes. drawQuads appends to batch_, and flush passes the
 * result to submitBatch, the hook a back end fills in. Stencil, scissor and shade calls flush
 * before they touch their state, so waiting quads are drawn under the state they were issued with,
 * and then call the matching apply hook. A frame runs from beginFrame, which resets the counters,
 * to endFrame, which sends the remainder and publishes the totals in last_.
 */
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Renderer::beginFrame(int viewportWidth, int viewportHeight, float designToPixels, const Color4F& clear) {
    viewportW_ = viewportWidth;
    viewportH_ = viewportHeight;
    designToPixels_ = designToPixels;
    batch_.clear();
    batchTexture_ = nullptr;
    batchBlend_ = BlendMode::Normal;
    lastTexture_ = nullptr;
    // A null texture is a valid one, so lastTexture_ alone cannot say that nothing has been drawn
    // yet.
    haveLastTexture_ = false;
    current_ = FrameCounters{};
    stencilDepth_ = 0;
    writingStencil_ = false;
    stencils_.clear();
    scissors_.clear();
    shading_ = false;
    shade_ = Shade{};
}

void Renderer::setFrameArea(int frameWidth, int frameHeight, int viewportX, int viewportY) {
    // Negative sizes and offsets become 0. beginFrame leaves these four values alone, so they last
    // across frames.
    frameW_ = std::max(0, frameWidth);
    frameH_ = std::max(0, frameHeight);
    viewportX_ = std::max(0, viewportX);
    viewportY_ = std::max(0, viewportY);
}

void Renderer::endFrame() {
    flush();
    // A frame that left clips open does not leak them into the next one.
    stencils_.clear();
    stencilDepth_ = 0;
    writingStencil_ = false;
    scissors_.clear();
    if (shading_) endShade();
    // For example, 800 x 600 pixels at scale 2 is 400 x 300 = 120000 square points, so 180000
    // covered points give an overdraw of 1.5. An empty viewport gives 0 instead of a division by
    // zero.
    const float scale = designToPixels_ > 0 ? designToPixels_ : 1;
    const double screen = static_cast<double>(viewportW_) / scale * (static_cast<double>(viewportH_) / scale);
    current_.overdraw = screen > 0 ? static_cast<float>(current_.coveredPoints / screen) : 0;
    last_ = current_;
}

void Renderer::drawQuads(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) {
    if (!quads || count == 0) return;
    if (!batch_.empty() && (texture != batchTexture_ || blend != batchBlend_)) flush();
    if (batch_.empty()) {
        batchTexture_ = texture;
        batchBlend_ = blend;
    }
    batch_.insert(batch_.end(), quads, quads + count);
    current_.quads += static_cast<unsigned>(count);
    // Measured now, not at flush; the scissor is still the one the quads will be drawn with,
    // because changing it flushes first.
    if (!writingStencil_) current_.coveredPoints += visibleArea(quads, count);
}

double Renderer::visibleArea(const Quad* quads, size_t count) const {
    // The screen (and the scissor) in design points; a quad counts its parallelogram's area
    // times the share of its bounding box that lies on it.
    const float scale = designToPixels_ > 0 ? designToPixels_ : 1;
    Rect view(0, 0, static_cast<float>(viewportW_) / scale, static_cast<float>(viewportH_) / scale);
    Rect scissor;
    if (getScissor(scissor)) {
        const float x0 = std::max(view.getMinX(), scissor.getMinX()), x1 = std::min(view.getMaxX(), scissor.getMaxX());
        const float y0 = std::max(view.getMinY(), scissor.getMinY()), y1 = std::min(view.getMaxY(), scissor.getMaxY());
        // A scissor wholly off screen gives a zero-sized view, and the overlap test below then
        // skips each quad.
        view = Rect(x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0));
    }
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        const Quad& q = quads[i];
        const float ax = q.br.x - q.bl.x, ay = q.br.y - q.bl.y, bx = q.tl.x - q.bl.x, by = q.tl.y - q.bl.y;
        // The cross product of the two edges leaving bl; abs keeps mirrored quads positive.
        const double area = std::abs(static_cast<double>(ax) * by - static_cast<double>(ay) * bx);
        if (area <= 0) continue;
        const float x0 = std::min({q.bl.x, q.br.x, q.tl.x, q.tr.x}), x1 = std::max({q.bl.x, q.br.x, q.tl.x, q.tr.x});
        const float y0 = std::min({q.bl.y, q.br.y, q.tl.y, q.tr.y}), y1 = std::max({q.bl.y, q.br.y, q.tl.y, q.tr.y});
        const double box = static_cast<double>(x1 - x0) * (y1 - y0);
        const double w = std::min(x1, view.getMaxX()) - std::max(x0, view.getMinX());
        const double h = std::min(y1, view.getMaxY()) - std::max(y0, view.getMinY());
        if (w <= 0 || h <= 0 || box <= 0) continue;
        // A 100 x 50 quad with 25 points off the left edge adds 5000 * (75 * 50 / 5000) = 3750.
        // This is exact for upright rectangles and an estimate for rotated ones.
        total += area * (w * h / box);
    }
    return total;
}

void Renderer::flush() {
    if (batch_.empty()) return;
    ++current_.drawCalls;
    if (!haveLastTexture_ || batchTexture_ != lastTexture_) ++current_.textureSwitches;
    lastTexture_ = batchTexture_;
    haveLastTexture_ = true;
    // The pointer refers to batch_'s own storage, which is reused after this call, so submitBatch
    // must consume the quads before returning.
    submitBatch(batchTexture_, batchBlend_, batch_.data(), batch_.size());
    batch_.clear();
}

void Renderer::beginStencil(bool inverted, float alphaThreshold) {
    flush();
    stencils_.push_back({inverted, alphaThreshold});
    stencilDepth_ = static_cast<int>(stencils_.size());
    writingStencil_ = true;
    ++current_.stencilOps;
    applyStencilState();
}

void Renderer::endStencil() {
    flush();
    // The level stays on the stack, so the depth is unchanged and the clip holds until popStencil.
    writingStencil_ = false;
    ++current_.stencilOps;
    applyStencilState();
}

void Renderer::popStencil() {
    flush();
    // An extra pop leaves the stack empty but still counts as a stencil op.
    if (!stencils_.empty()) stencils_.pop_back();
    stencilDepth_ = static_cast<int>(stencils_.size());
    writingStencil_ = false;
    ++current_.stencilOps;
    applyStencilState();
}

void Renderer::pushScissor(const Rect& r) {
    flush();
    Rect next = r;
    // The top entry already includes the outer ones, so one intersection is enough: x from 0 to
    // 100 inside 50 to 200 gives 50 to 100. Disjoint rects give zero size, not a negative one.
    if (!scissors_.empty()) {
        const Rect& outer = scissors_.back();
        float x0 = std::max(outer.getMinX(), r.getMinX());
        float y0 = std::max(outer.getMinY(), r.getMinY());
        float x1 = std::min(outer.getMaxX(), r.getMaxX());
        float y1 = std::min(outer.getMaxY(), r.getMaxY());
        next = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
    scissors_.push_back(next);
    applyScissorState();
}

void Renderer::popScissor() {
    flush();
    if (!scissors_.empty()) scissors_.pop_back();
    applyScissorState();
}

bool Renderer::beginShade(const Shade& shade) {
    // Tested before the flush, so a refused shade does not split the batch.
    if (shading_ || shade.holes.size() > Shade::kMaxHoles) return false;
    flush();
    shade_ = shade;
    shading_ = true;
    ++current_.shades;
    applyShadeState();
    return true;
}

void Renderer::endShade() {
    if (!shading_) return;
    // Must come before the shade is cleared, as the pending quads were drawn under it.
    flush();
    shading_ = false;
    shade_ = Shade{};
    applyShadeState();
}

bool Renderer::getScissor(Rect& out) const {
    if (scissors_.empty()) return false;
    out = scissors_.back();
    return true;
}

}  // namespace engine
