// Frame cost of many moving sprites from one atlas, on the GL renderer (offscreen) and on the
// null renderer, with the frame's counters; and the same under a dim with a hole, drawn as black
// layers or as a shade.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

using namespace engine;

namespace {

// A 512 x 512 atlas of 64 coloured 64 x 64 cells.
Texture2D* makeAtlas() {
    Image img;
    img.width = img.height = 512;
    img.rgba.resize(512 * 512 * 4);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            // Rows lie one after another with four bytes a pixel, red, green, blue, alpha.
            uint8_t* p = &img.rgba[(y * 512 + x) * 4];
            // Cells count along the row, eight to a row: pixel (70, 130) is in column 1 of row 2,
            // so cell 17.
            const int cell = (y / 64) * 8 + x / 64;
            // The casts wrap modulo 256, which is what spreads the colours: cell 17 gets red 629 -
            // 512 = 117. Blue goes below zero from cell 20 on, where 255 - 260 = -5 becomes 251.
            p[0] = static_cast<uint8_t>(cell * 37);
            p[1] = static_cast<uint8_t>(cell * 91);
            p[2] = static_cast<uint8_t>(255 - cell * 13);
            // Round pieces: transparent corners, so blending does real work.
            const int dx = x % 64 - 32, dy = y % 64 - 32;
            // A radius of 30 in a half-width of 32 keeps the opaque pixels of neighbouring cells
            // apart.
            p[3] = dx * dx + dy * dy < 30 * 30 ? 255 : 0;
        }
    return Texture2D::createWithImage(img, "bench-atlas");
}

// Layers and Shade dim the same area with the same hole and the same strength of 200, so their
// timings differ only by the way the dim is drawn.
enum class Dim { None, Layers, Shade };

void movingSprites(benchmark::State& state, bool gl, Dim dim = Dim::None) {
    HeadlessOptions o;
    HeadlessPlatform::getInstance().start(o);
    if (gl) {
        std::string error;
        if (!startOffscreenGL(640, 960, error)) {
            // SkipWithError only marks the run as failed; the return is what keeps it from going
            // on to the timed loop.
            state.SkipWithError(("no offscreen GL: " + error).c_str());
            return;
        }
    }
    Scene* scene = Scene::create();
    Texture2D* atlas = makeAtlas();
    std::vector<Sprite*> sprites;
    for (int i = 0; i < 500; ++i) {
        // 500 sprites share 64 cells, so sprite 64 shows cell 0 again. Cell 10 has its corner at
        // (2 * 64, 1 * 64) = (128, 64) in the atlas.
        const int cell = i % 64;
        Sprite* s = Sprite::createWithSpriteFrame(
            SpriteFrame::create(atlas, Rect(static_cast<float>(cell % 8 * 64), static_cast<float>(cell / 8 * 64), 64, 64)));
        scene->addChild(s);
        sprites.push_back(s);
    }
    // Centred on (160, 240), the point the sprites circle around, so they keep passing through the
    // hole.
    const Rect hole(100, 180, 120, 120);
    if (dim == Dim::Shade) {
        LayerShade* shade = LayerShade::create(200, 320, 480);
        shade->setHoles({hole});
        scene->addChild(shade);
    } else if (dim == Dim::Layers) {
        // The hole cuts the screen into rectangles around it, and each becomes a black layer of
        // its own.
        for (const Rect& r : subtractRects(Rect(0, 0, 320, 480), {hole})) {
            LayerColor* band = LayerColor::create(Color4B(0, 0, 0, 200), r.size.width, r.size.height);
            band->setPosition(r.origin);
            scene->addChild(band);
        }
    }
    Director& d = Director::getInstance();
    d.runWithScene(scene);
    float t = 0;
    for (auto _ : state) {
        // Time moves by a fixed step and not by the clock, so the n-th frame looks the same on a
        // slow machine as on a fast one.
        t += 1.0f / 60;
        for (size_t i = 0; i < sprites.size(); ++i) {
            const float a = t + static_cast<float>(i) * 0.37f;
            // Positions stay within x 20 to 300 and y 20 to 460. These updates are inside the
            // timed loop, so both renderers' figures include the cost of moving the sprites.
            sprites[i]->setPosition(Vec2(160 + 140 * std::sin(a), 240 + 220 * std::cos(a * 1.3f)));
            sprites[i]->setRotation(a * 30);
        }
        d.drawScene();
        if (gl) glFinish();  // the frame is drawn before the next one starts, as a swap would do
    }
    // The counters describe the last frame alone, not an average. They are read through a
    // reference into the renderer, so they are copied out before the shutdown.
    const FrameCounters& c = d.getRenderer().lastFrame();
    state.counters["drawCalls"] = c.drawCalls;
    state.counters["quads"] = c.quads;
    state.counters["overdraw"] = c.overdraw;
    HeadlessPlatform::getInstance().shutdown();
    if (gl) stopOffscreenGL();
}

void BM_MovingSprites500_GL(benchmark::State& state) { movingSprites(state, true); }
void BM_MovingSprites500_Null(benchmark::State& state) { movingSprites(state, false); }
void BM_MovingSprites500DimmedByLayers_GL(benchmark::State& state) { movingSprites(state, true, Dim::Layers); }
void BM_MovingSprites500DimmedByShade_GL(benchmark::State& state) { movingSprites(state, true, Dim::Shade); }

}  // namespace

BENCHMARK(BM_MovingSprites500_GL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingSprites500_Null)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingSprites500DimmedByLayers_GL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingSprites500DimmedByShade_GL)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
