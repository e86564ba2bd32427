/*
 * Prepares the end-of-level tests: game data starts from known values, and host messages are
 * recorded from the end of SetUp until TearDown. A test then calls play, which loads a board and
 * runs it through the intro until it settles. After that the tap helpers press its controls.
 */
#include "EndFixture.h"

#include "GameData.h"
#include "io/FileUtils.h"

using namespace engine;

const std::vector<std::string> kOneMatch = {"88888888", "88888888", "88888113", "88888881",
                                            "88888888", "11288888", "88188888", "88888888"};

void EndTest::SetUp() {
    BoardTest::SetUp();
    FileUtils& fu = FileUtils::getInstance();
    fu.setContentRoots({root, SPROUTLE_CONTENT_DIR});
    useTitleSearchPaths();
    loadTitleFrames();

    GameData* data = GameData::getInstance();
    data->setCoinsCount(0);
    data->setLifeCount(5);
    data->setAdRemoved(false);
    for (int b = 1; b <= 4; ++b) data->setIsBoostHave(b, false);
    // The count is static and outlives a test, so each one starts it from zero.
    GameScene::levelFinishCount = 0;
    startRecording();
}

void EndTest::TearDown() {
    stopRecording();
    BoardTest::TearDown();
}

void EndTest::play(int level, const std::vector<std::string>& candy, const LevelText& info, bool withGuide) {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    m.candy = candy;
    ASSERT_TRUE(load(m, info, level));
    ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    GameData::getInstance()->setInt("gl", withGuide ? 0 : 2000);
    finishIntro();
    settle();
}

void EndTest::run(double seconds) { advance(seconds); }

ControlButton* EndTest::propButton(int n) const {
    // The same n is looked up twice, first for the panel and then for the button inside it.
    Node* panel = scene->layerBottom ? scene->layerBottom->getChildByTag(n) : nullptr;
    return panel ? dynamic_cast<ControlButton*>(panel->getChildByTag(n)) : nullptr;
}

void EndTest::tapPoint(Vec2 p) { touchAt(p); }

void EndTest::tapButton(ControlButton* button) {
    ASSERT_NE(button, nullptr);
    tapPoint(HeadlessTest::centreOf(button));
}
