// The play scene of a level with a full board, drawn on the GL renderer offscreen: frame cost
// and the frame's counters (draw calls, quads, texture switches).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <string>

#include "GameData.h"
#include "GameScene.h"
#include "NativeEntry.h"
#include "app/Application.h"
#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"

using namespace engine;

namespace {

void BM_PlaySceneFrame_GL(benchmark::State& state) {
    HeadlessOptions o;
    o.contentRoots = {SPROUTLE_CONTENT_DIR};
    HeadlessPlatform::getInstance().start(o);
    std::string error;
    if (!startOffscreenGL(640, 960, error)) {
        state.SkipWithError(("no offscreen GL: " + error).c_str());
        return;
    }
    sproutle_native_init(nullptr);
    Application::getInstance()->applicationDidFinishLaunching();
    GameData::getInstance()->setCurrentLevel(static_cast<int>(state.range(0)));
    Director& d = Director::getInstance();
    d.replaceScene(GameScene::scene());
    // Past the goals banner: the board as the player plays it.
    HeadlessPlatform::getInstance().advance(5);
    for (auto _ : state) {
        d.drawScene();
        glFinish();
    }
    const FrameCounters& c = d.getRenderer().lastFrame();
    state.counters["drawCalls"] = c.drawCalls;
    state.counters["quads"] = c.quads;
    state.counters["textureSwitches"] = c.textureSwitches;
    state.counters["stencilOps"] = c.stencilOps;
    HeadlessPlatform::getInstance().shutdown();
    stopOffscreenGL();
}

}  // namespace

BENCHMARK(BM_PlaySceneFrame_GL)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
