// One headless frame of a busy scene: timers, actions, visit and the null renderer's batching.
#include <benchmark/benchmark.h>

#include "action/Action.h"
#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/Texture.h"

using namespace engine;

namespace {
constexpr int kTimers = 64;  // about one per board cell

// Builds the scene, times single frames of it and shuts the engine down again. The node count
// comes from the benchmark argument and must be at least kTimers, since the first kTimers children
// are indexed without a check.
template <class MakeNode>
void frameOfBusyScene(benchmark::State& state, MakeNode make) {
    HeadlessPlatform& h = HeadlessPlatform::getInstance();
    h.start({});
    Scene* scene = Scene::create();
    Layer* layer = Layer::create();
    scene->addChild(layer);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        Node* n = make();
        // Rows of 20, 16 apart: node 45 lands at (80, 32).
        n->setPosition(static_cast<float>(i % 20) * 16, static_cast<float>(i / 20) * 16);
        // Moves out and back by the same distance, so nodes stay near their place however many
        // frames are timed.
        n->runAction(
            RepeatForever::create(Sequence::create(MoveBy::create(0.5f, Vec2(8, 0)), MoveBy::create(0.5f, Vec2(-8, 0)))));
        layer->addChild(n, i % 3);
    }
    long ticks = 0;
    for (int i = 0; i < kTimers; ++i)
        layer->getChildren()[static_cast<size_t>(i)]->schedule([&ticks](float) { ++ticks; }, 0, "tick");
    Director::getInstance().runWithScene(scene);
    // One untimed frame keeps the start-up of the scene out of the measurement.
    h.frame();
    for (auto _ : state) h.frame();
    // Figures of the last frame alone, not sums over the run.
    const FrameCounters& f = Director::getInstance().getRenderer().lastFrame();
    state.counters["quads"] = f.quads;
    state.counters["drawCalls"] = f.drawCalls;
    benchmark::DoNotOptimize(ticks);
    // Must come before ticks goes out of scope, because the timers hold a reference to it.
    h.shutdown();
}

void BM_FrameSprites(benchmark::State& state) {
    frameOfBusyScene(state, [] {
        Sprite* s = Sprite::createWithTexture(TextureCache::getInstance().getWhiteTexture());
        s->setContentSize(Size(14, 14));
        return s;
    });
}

// The same tree with plain nodes; the gap to BM_FrameSprites is what the sprites add.
void BM_FrameNodes(benchmark::State& state) {
    frameOfBusyScene(state, [] { return Node::create(); });
}
}  // namespace

BENCHMARK(BM_FrameSprites)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameNodes)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
