#pragma once
// The renderer interface. Nodes emit textured quads in world (design-point) coordinates with
// per-vertex colour (premultiplied by opacity); consecutive quads with the same texture and
// blend mode go out as one draw call. Clipping uses a stencil: the stencil node draws into it,
// the children are tested against it. The null renderer does the same batching bookkeeping
// without GL; the GL ES 2.0 renderer draws for real.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Color.h"
#include "base/Geometry.h"

namespace engine {

class Texture2D;

struct Vertex {
    float x, y;
    float u, v;
    uint8_t r, g, b, a;  // premultiplied
};

struct Quad {
    Vertex bl, br, tl, tr;
};

// Per frame. A texture switch is a draw call whose texture differs from the previous draw
// call's (the first draw call of a frame counts). Each beginStencil, endStencil and popStencil
// is one stencil op. Overdraw is the colour area the quads cover on screen (stencil writes and
// what falls outside the viewport or the scissor left out) in screens: 1 is every pixel once.
struct FrameCounters {
    unsigned drawCalls = 0;
    unsigned quads = 0;
    unsigned textureSwitches = 0;
    unsigned stencilOps = 0;
    double coveredPoints = 0;  // square design points
    float overdraw = 0;
    unsigned shades = 0;  // shades applied (they cover nothing)
};

// Darkening without drawing. While a shade is on, the colour (not the alpha) of each fragment
// drawn is multiplied by factor where the pixel's centre lies inside area and outside every
// hole. That equals drawing, afterwards, a black quad of opacity 1 - factor over the area around
// the holes: premultiplied "over" and additive blending are both linear in the source colour.
// Only what shows the frame's clear colour differs (it is not darkened). Rects in design points.
struct Shade {
    static constexpr size_t kMaxHoles = 4;
    float factor = 1;
    Rect area;
    std::vector<Rect> holes;
    const void* owner = nullptr;  // what ends it
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // viewport in pixels; designToPixels maps design points to pixels (content scale and view scale).
    virtual void beginFrame(int viewportWidth, int viewportHeight, float designToPixels, const Color4F& clear);
    // Letterboxing: the whole drawable area and the viewport's bottom-left corner in it (pixels).
    // Each frame clears all of it and draws in the viewport; readPixels returns all of it. Kept
    // until changed; 0 x 0 means the frame is the viewport.
    void setFrameArea(int frameWidth, int frameHeight, int viewportX, int viewportY);
    virtual void endFrame();
    // Quads in design points. texture null means the white texture.
    virtual void drawQuads(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count);

    // Stencil clipping. Between beginStencil and endStencil the quads drawn write the stencil
    // (not colour), with pixels of alpha <= alphaThreshold discarded. Then the children draw
    // tested against it (inverted: outside it); popStencil restores the enclosing clip.
    virtual void beginStencil(bool inverted, float alphaThreshold);
    virtual void endStencil();
    virtual void popStencil();
    // One shade at a time: false (nothing changes) when one is on or it has too many holes.
    // Each begin and end sends the pending batch, like a scissor change.
    bool beginShade(const Shade& shade);
    void endShade();
    const Shade* getShade() const { return shading_ ? &shade_ : nullptr; }
    // Scissor in design points (scroll views); nested calls intersect.
    virtual void pushScissor(const Rect& r);
    virtual void popScissor();

    const FrameCounters& lastFrame() const { return last_; }
    const FrameCounters& currentFrame() const { return current_; }
    int getStencilDepth() const { return stencilDepth_; }
    bool isWritingStencil() const { return writingStencil_; }
    // The active scissor in design points (the intersection of the pushed ones); false when none.
    bool getScissor(Rect& out) const;

    // RGBA8 pixels of the last frame, bottom row first; empty when the renderer has none.
    virtual std::vector<uint8_t> readPixels(int& width, int& height) {
        width = height = 0;
        return {};
    }
    virtual bool isNull() const { return true; }

protected:
    // Sends the pending batch: counts it, hands it to submitBatch, empties it. A back end
    // overrides submitBatch (or flush, calling Renderer::flush()) to issue the draw call.
    virtual void flush();
    virtual void submitBatch(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) {}
    // Called with the new state after a flush; GL applies it.
    virtual void applyStencilState() {}
    virtual void applyScissorState() {}
    virtual void applyShadeState() {}
    double visibleArea(const Quad* quads, size_t count) const;
    std::vector<Rect> scissors_;  // intersected, innermost last
    struct StencilLevel {
        bool inverted;
        float alphaThreshold;
    };
    std::vector<StencilLevel> stencils_;
    std::vector<Quad> batch_;
    Shade shade_;
    bool shading_ = false;
    Texture2D* batchTexture_ = nullptr;
    BlendMode batchBlend_ = BlendMode::Normal;
    Texture2D* lastTexture_ = nullptr;
    bool haveLastTexture_ = false;
    FrameCounters current_, last_;
    int stencilDepth_ = 0;
    bool writingStencil_ = false;
    float designToPixels_ = 2;
    int viewportW_ = 0, viewportH_ = 0;
    int frameW_ = 0, frameH_ = 0, viewportX_ = 0, viewportY_ = 0;
};

// Batches and counts, draws nothing.
class NullRenderer : public Renderer {};

// GL ES 2.0 (desktop GL through SDL, WebGL in the browser). Needs a current GL context.
std::unique_ptr<Renderer> createGLRenderer();

}  // namespace engine
