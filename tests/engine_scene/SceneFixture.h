#pragma once
// A headless engine over a content root of small fixture files written by the test, and a
// renderer that keeps every batch it is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Director.h"
#include "base/Log.h"
#include "platform/headless/Headless.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace scenetest {

struct Batch {
    engine::Texture2D* texture;
    engine::BlendMode blend;
    std::vector<engine::Quad> quads;
};

// Batches as the null renderer makes them, plus the stencil calls in order.
class CaptureRenderer : public engine::NullRenderer {
public:
    std::vector<Batch> batches;
    std::vector<std::string> events;  // "stencil+", "stencil=", "stencil-", "draw N" ("draw N shaded")
    engine::Shade shade;              // the last one a batch was drawn under
    void beginFrame(int w, int h, float s, const engine::Color4F& c) override {
        batches.clear();
        events.clear();
        shade = {};
        NullRenderer::beginFrame(w, h, s, c);
    }
    void beginStencil(bool inverted, float alphaThreshold) override;
    void endStencil() override;
    void popStencil() override;
    std::vector<engine::Quad> allQuads() const;

protected:
    void submitBatch(engine::Texture2D* t, engine::BlendMode b, const engine::Quad* q, size_t n) override;
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Files under the fixture content root.
    std::string root;
    void writeFile(const std::string& name, const std::string& bytes);
    // An RGBA PNG whose pixel (x, y) (y down) is px(x, y).
    void writePng(const std::string& name, int w, int h, const std::function<engine::Color4B(int, int)>& px = {});
    void writeAtlas(const std::string& plist, const std::string& png, int texW, int texH,
                    const std::vector<std::pair<std::string, engine::Rect>>& frames);
    std::string pngBytes(int w, int h, const std::function<engine::Color4B(int, int)>& px = {});

    // Draws the running scene now and returns what the renderer was sent.
    CaptureRenderer& draw();
    void frames(unsigned n);

    // Error and warning lines logged since SetUp (or the last clearLog).
    std::vector<std::string> errors;
    void clearLog() { errors.clear(); }
    size_t errorsContaining(const std::string& part) const;

    engine::Scene* scene = nullptr;
    CaptureRenderer* renderer = nullptr;

private:
    engine::LogSink previousSink_;
};

// Corners of a quad, for readable expectations.
::testing::AssertionResult cornerNear(const engine::Vertex& v, float x, float y, float eps = 1e-3f);

}  // namespace scenetest
