// The play scene of a level with a full board, drawn on the GL renderer offscreen: frame cost
// and the frame's counters (draw calls, quads, texture switches, overdraw in screens); the level
// map alongside.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BaseLayer.h"
#include "GameData.h"
#include "GameScene.h"
#include "LevelLayer.h"
#include "NativeEntry.h"
#include "app/Application.h"
#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"

using namespace engine;

namespace {

// The game launched on an offscreen 640 x 960 GL frame; false (the benchmark skipped) without GL.
bool launchGame(benchmark::State& state) {
    HeadlessOptions o;
    o.contentRoots = {SPROUTLE_CONTENT_DIR};
    HeadlessPlatform::getInstance().start(o);
    std::string error;
    if (!startOffscreenGL(640, 960, error)) {
        state.SkipWithError(("no offscreen GL: " + error).c_str());
        return false;
    }
    sproutle_native_init(nullptr);
    Application::getInstance()->applicationDidFinishLaunching();
    return true;
}

// The first frames upload the pictures and have the driver build its shaders: left out of the timing.
void warmUp(Director& d) {
    for (int i = 0; i < 5; ++i) d.drawScene();
    glFinish();
}

void BM_PlaySceneFrame_GL(benchmark::State& state) {
    if (!launchGame(state)) return;
    GameData::getInstance()->setCurrentLevel(static_cast<int>(state.range(0)));
    Director& d = Director::getInstance();
    d.replaceScene(GameScene::scene());
    // Past the goals banner: the board as the player plays it.
    HeadlessPlatform::getInstance().advance(5);
    warmUp(d);
    for (auto _ : state) {
        d.drawScene();
        glFinish();
    }
    const FrameCounters& c = d.getRenderer().lastFrame();
    state.counters["drawCalls"] = c.drawCalls;
    state.counters["quads"] = c.quads;
    state.counters["textureSwitches"] = c.textureSwitches;
    state.counters["stencilOps"] = c.stencilOps;
    state.counters["shades"] = c.shades;
    state.counters["overdraw"] = c.overdraw;
    HeadlessPlatform::getInstance().shutdown();
    stopOffscreenGL();
}

void BM_MapFrame_GL(benchmark::State& state) {
    if (!launchGame(state)) return;
    Director& d = Director::getInstance();
    Scene* scene = Scene::create();
    if (LevelLayer* map = LevelLayer::getLayer()) scene->addChild(map);
    d.replaceScene(scene);
    HeadlessPlatform::getInstance().advance(1);
    // The check-in dialog the map opens on entering: the bare map is what stays on screen.
    for (Node* c : std::vector<Node*>(scene->getChildren().begin(), scene->getChildren().end()))
        if (auto* map = dynamic_cast<LevelLayer*>(c))
            for (Node* dialog : std::vector<Node*>(map->getChildren().begin(), map->getChildren().end()))
                if (dynamic_cast<BaseLayer*>(dialog)) dialog->removeFromParent();
    HeadlessPlatform::getInstance().advance(0.5);
    warmUp(d);
    for (auto _ : state) {
        d.drawScene();
        glFinish();
    }
    const FrameCounters& c = d.getRenderer().lastFrame();
    state.counters["drawCalls"] = c.drawCalls;
    state.counters["quads"] = c.quads;
    state.counters["overdraw"] = c.overdraw;
    HeadlessPlatform::getInstance().shutdown();
    stopOffscreenGL();
}

}  // namespace

// Level 1 and 30 show a tutorial, 5 does not, 446 is crowded with crates and grass.
BENCHMARK(BM_PlaySceneFrame_GL)->Arg(1)->Arg(5)->Arg(30)->Arg(446)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrame_GL)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
