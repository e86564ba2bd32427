#include "render/Renderer.h"

#include <algorithm>

namespace engine {

void Renderer::beginFrame(int viewportWidth, int viewportHeight, float designToPixels, const Color4F& clear) {
    viewportW_ = viewportWidth;
    viewportH_ = viewportHeight;
    designToPixels_ = designToPixels;
    batch_.clear();
    batchTexture_ = nullptr;
    batchBlend_ = BlendMode::Normal;
    lastTexture_ = nullptr;
    haveLastTexture_ = false;
    current_ = FrameCounters{};
    stencilDepth_ = 0;
    writingStencil_ = false;
    stencils_.clear();
    scissors_.clear();
}

void Renderer::endFrame() {
    flush();
    // A frame that left clips open does not leak them into the next one.
    stencils_.clear();
    stencilDepth_ = 0;
    writingStencil_ = false;
    scissors_.clear();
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
}

void Renderer::flush() {
    if (batch_.empty()) return;
    ++current_.drawCalls;
    if (!haveLastTexture_ || batchTexture_ != lastTexture_) ++current_.textureSwitches;
    lastTexture_ = batchTexture_;
    haveLastTexture_ = true;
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
    writingStencil_ = false;
    ++current_.stencilOps;
    applyStencilState();
}

void Renderer::popStencil() {
    flush();
    if (!stencils_.empty()) stencils_.pop_back();
    stencilDepth_ = static_cast<int>(stencils_.size());
    writingStencil_ = false;
    ++current_.stencilOps;
    applyStencilState();
}

void Renderer::pushScissor(const Rect& r) {
    flush();
    Rect next = r;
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

bool Renderer::getScissor(Rect& out) const {
    if (scissors_.empty()) return false;
    out = scissors_.back();
    return true;
}

}  // namespace engine
