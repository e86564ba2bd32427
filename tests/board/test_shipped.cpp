// The shipped levels: every map sets up, and levels play turn after turn headless.
#include "BoardFixture.h"

#include "GameData.h"
#include "MainScene.h"
#include "app/Director.h"
#include "io/FileUtils.h"

using namespace engine;

class ShippedTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The fixture's piece frames, over the committed maps, catalogue and layouts.
        FileUtils::getInstance().setContentRoots({root, SPROUTLE_SOURCE_CONTENT});
        ASSERT_TRUE(FileUtils::getInstance().loadFilenameLookupDictionaryFromFile("fileLookup.plist"));
        auto& list = GameData::getInstance()->stageList;
        for (StageInfo* s : list) delete s;
        list.clear();
        MainScene::initLevels();
        ASSERT_EQ(GameData::getInstance()->catalogueError, "");
    }
    GameScene* open(int level) {
        GameData::getInstance()->setCurrentLevel(level);
        Scene* s = GameScene::scene();
        scene = dynamic_cast<GameScene*>(s->getChildren().front());
        Director::getInstance().runWithScene(s);
        Director::getInstance().mainLoop(1 / 60.0f);
        return scene;
    }
};

TEST_F(ShippedTest, EveryLevelSetsUp) {
    int levels = static_cast<int>(GameData::getInstance()->stageList.size()) - 1;
    ASSERT_EQ(levels, 540);
    for (int level = 1; level <= levels; ++level) {
        Scene* s = (GameData::getInstance()->setCurrentLevel(level), GameScene::scene());
        auto* gs = dynamic_cast<GameScene*>(s->getChildren().front());
        ASSERT_TRUE(gs);
        EXPECT_TRUE(gs->isSetupDone()) << "level " << level << ": " << gs->getSetupError();
        int cells = 0;
        for (int k : gs->cellKind) cells += k > 0;
        EXPECT_GT(cells, 0) << level;
        EXPECT_FALSE(gs->targetSlots.empty()) << level;
        AutoreleasePool::getInstance().clear();
    }
}

TEST_F(ShippedTest, LevelsPlayTurnAfterTurn) {
    for (int level : {1, 7, 23, 61, 150, 333, 540}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(open(level)->isSetupDone()) << scene->getSetupError();
        settle(10);
        for (int turn = 0; turn < 6 && scene->canHandleUserGameEvent(); ++turn) {
            // Play the hinted move: the hinted piece beside the gap is dragged into it.
            std::vector<Candy*> hinted;
            for (int x = 0; x < 8; ++x)
                for (int y = 0; y < 8; ++y)
                    if (at(x, y) && at(x, y)->getActionByTag(GameScene::kTagPrompt)) hinted.push_back(at(x, y));
            ASSERT_EQ(hinted.size(), 3u);
            int moves = scene->movesLeft;
            bool swapped = false;
            for (Candy* mover : hinted) {
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    int tx = mover->getX() + dx, ty = mover->getY() + dy;
                    if (!at(tx, ty)) continue;
                    // One of the hinted piece's swaps plays the hint; the others are undone.
                    scene->swapCandy(mover, at(tx, ty), false);
                    if (!scene->isSwapping) continue;
                    settle(20);
                    if (scene->movesLeft == moves - 1) {
                        swapped = true;
                        break;
                    }
                }
                if (swapped) break;
            }
            EXPECT_TRUE(swapped) << "turn " << turn;
            EXPECT_TRUE(scene->canHandleUserGameEvent() || scene->isFinished);
        }
    }
}
