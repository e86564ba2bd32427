// The play scene drawn by the GL renderer: what lies under the board's opaque cells (the
// background, the inner parts of the border) is left out, and the frame looks the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GameData.h"
#include "GameScene.h"
#include "NativeEntry.h"
#include "app/Application.h"
#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "scene/Sprite.h"

using namespace engine;

namespace {

void uncoverAll(Node* n) {
    if (auto* s = dynamic_cast<Sprite*>(n)) s->setCoveredRects({});
    for (Node* c : n->getChildren()) uncoverAll(c);
}

TEST(BoardFrame, WhatTheCellsCoverIsNotDrawnAndNoPixelChanges) {
    HeadlessOptions o;
    o.contentRoots = {SPROUTLE_CONTENT_DIR};
    o.frameWidthPixels = 640;
    o.frameHeightPixels = 960;
    HeadlessPlatform::getInstance().start(o);
    std::string error;
    if (!startOffscreenGL(640, 960, error)) {
        HeadlessPlatform::getInstance().shutdown();
        GTEST_SKIP() << "no offscreen GL context here: " << error;
    }
    sproutle_native_init(nullptr);
    Application::getInstance()->applicationDidFinishLaunching();
    GameData::getInstance()->setCurrentLevel(5);
    Director& d = Director::getInstance();
    Scene* scene = GameScene::scene();
    d.replaceScene(scene);
    HeadlessPlatform::getInstance().advance(5);  // past the goals banner, the board in place

    std::vector<uint8_t> cut, whole;
    int w = 0, h = 0;
    ASSERT_TRUE(SdlPlatform::getInstance().capture(cut, w, h));
    const double cutArea = d.getRenderer().lastFrame().coveredPoints;
    uncoverAll(scene);
    ASSERT_TRUE(SdlPlatform::getInstance().capture(whole, w, h));
    const double wholeArea = d.getRenderer().lastFrame().coveredPoints;

    ASSERT_EQ(cut.size(), whole.size());
    int differing = 0, worst = 0;
    for (size_t i = 0; i < cut.size(); ++i) {
        const int diff = std::abs(cut[i] - whole[i]);
        differing += diff > 1 ? 1 : 0;
        worst = std::max(worst, diff);
    }
    EXPECT_EQ(differing, 0) << "worst channel difference " << worst;
    // The board's 48 cells are 38.4 points a side at this height: under each, the background
    // and a border piece's share are left out.
    EXPECT_LT(cutArea, wholeArea - 48 * 38 * 38) << "cut " << cutArea << ", whole " << wholeArea;
    HeadlessPlatform::getInstance().shutdown();
    stopOffscreenGL();
}

}  // namespace
