// The prop buttons: locks by level, prices and free boosts, the armed hammer and water.
#include "BoardFixture.h"

#include "GameData.h"
#include "event/EventDispatcher.h"

using namespace engine;

// Presses the three prop buttons through the scene's own handler and follows what each costs, arms
// and records. Button 1 is the hammer, 2 the shuffle and 3 the water; hammer and water wait in
// activeProp (1 and 2) for a tap on a piece, while the shuffle acts at once. Payment is taken at
// the press, before any target is chosen. The board must have settled before a press, which is why
// the set-up helper runs the intro to its end.
class PropTest : public BoardTest {
protected:
    void board(int level, std::vector<std::string> candy = {}, std::vector<std::string> block = {},
               const std::string& types = "8") {
        MapText m;
        // The default board holds two separate moves, one at the lower left and one at the right
        // edge, so it is not dead when the intro ends. New pieces are type 8 by default, the inert
        // filler, which keeps refills from starting matches of their own.
        m.title = allCells();
        m.start = producersOnTop();
        m.candy = candy.empty() ? std::vector<std::string>{"88888888", "88888888", "88888113", "88888881",
                                                           "88888888", "88888888", "88188888", "11288888"}
                                : candy;
        m.block = std::move(block);
        ASSERT_TRUE(load(m, LevelText{.target = "1,20,2,20", .candy = types}, level));
        ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
        finishIntro();
        settle();
    }
    // The button sits in a holder with the same tag, hence the same number twice.
    ControlButton* button(int n) { return dynamic_cast<ControlButton*>(scene->layerBottom->getChildByTag(n)->getChildByTag(n)); }
    // Goes straight to the handler, past the button's own enabled state. A locked prop must
    // therefore be turned down by the handler itself.
    void press(int n) { scene->onButtonClicked(button(n), ControlButton::EventType::TOUCH_UP_INSIDE); }
    void tap(int x, int y) {
        EventDispatcher::getInstance().dispatchTouch(TouchPhase::Began, 1, cellToScreen(x, y));
        EventDispatcher::getInstance().dispatchTouch(TouchPhase::Ended, 1, cellToScreen(x, y));
    }
};

TEST_F(PropTest, LocksByLevel) {
    struct Case {
        int level;
        bool locked[4];
    };
    // Index 0 is unused, so that the index equals the button's number. Level 5 has all three
    // locked, 6 opens the hammer, 12 also the shuffle and 17 also the water.
    const Case cases[] = {{5, {false, true, true, true}},
                          {6, {false, false, true, true}},
                          {12, {false, false, false, true}},
                          {17, {false, false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        board(c.level);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(scene->layerBottom->getChildByTag(n)->getChildByTag(11)->isVisible(), !c.locked[n]) << n;
        GameData::getInstance()->setCoinsCount(100);
        press(1);
        // A locked press must neither arm the prop nor take coins; an open one costs 10, from 100
        // to 90.
        EXPECT_EQ(scene->activeProp, c.locked[1] ? 0 : 1);
        EXPECT_EQ(GameData::getInstance()->getCoinsCount(), c.locked[1] ? 100 : 90);
    }
}

TEST_F(PropTest, HammerClearsOneMatchablePiece) {
    board(8, {"88888888", "88888888", "88888113", "88888881", "88848888", "88888888", "88188888", "11288888"},
          {"........", "........", "........", "...B....", "........", "........", "........", "........"});
    GameData* data = GameData::getInstance();
    data->setIsBoostHave(2, true);
    data->setCoinsCount(9);
    // The price is worked out in this call, so it has to follow the change of boost and coins.
    // With the boost it becomes 0, and nine coins are enough.
    scene->updatePropButtonsCoins();
    EXPECT_EQ(scene->hammerPrice, 0);
    press(1);
    EXPECT_EQ(scene->activeProp, 1);
    EXPECT_EQ(data->getCoinsCount(), 9);  // the boost's free use
    EXPECT_EQ(scene->hammerPrice, 10);
    EXPECT_EQ(scene->lbProp1->getString(), "10");
    EXPECT_FALSE(button(1)->isEnabled());
    EXPECT_EQ(scene->propsUsed, 1);
    // Every piece that cannot be hit is dimmed: all but the nine vegetables.
    EXPECT_EQ(scene->effectLayer->getChildrenCount(), 64u - 9u);
    takeEffects();
    tap(3, 4);  // the block cannot be hit
    EXPECT_TRUE(effectPlayed(takeEffects(), "sounds/wrong.wav"));
    // A tap on a piece that cannot be hit leaves the hammer armed, so the use already paid for is
    // not lost.
    EXPECT_EQ(scene->activeProp, 1);
    tap(3, 3);
    EXPECT_NE(typeAt(3, 3), 4);   // (a neighbour slides in at once)
    EXPECT_EQ(typeAt(3, 4), 21);  // no neighbour effects
    EXPECT_TRUE(button(1)->isEnabled());
    settle();
    EXPECT_EQ(scene->activeProp, 0);
    // A prop does not use up a move.
    EXPECT_EQ(scene->movesLeft, 20);
    // With too few coins nothing is armed.
    press(1);
    EXPECT_EQ(scene->activeProp, 0);
    // The free use is gone and the price is back at 10, one more than the nine coins left.
    EXPECT_EQ(data->getCoinsCount(), 9);
}

TEST_F(PropTest, WaterClearsTheColourWithoutTouchingNeighbours) {
    board(20, {"88888888", "88888888", "88888113", "88888881", "8a888888", "81188888", "88188888", "11288888"},
          {"........", "........", "........", "........", "B.......", "........", "........", "........"});
    at(2, 2)->setType(1, -3);
    GameData::getInstance()->setCoinsCount(50);
    press(3);
    EXPECT_EQ(scene->activeProp, 2);
    // One use of water shows as 100 in propsUsed, where the hammer shows as 1 and the shuffle as
    // 10000.
    EXPECT_EQ(scene->propsUsed, 100);
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 30);
    tap(1, 2);
    EXPECT_EQ(typeAt(2, 2), 1);
    EXPECT_EQ(stateAt(2, 2), -2);  // boxed pieces lose one layer
    EXPECT_EQ(typeAt(0, 3), 21);   // no neighbour effects
    // Nine colour-1 pieces: the boxed one stays, the sleeping one goes without credit.
    EXPECT_EQ(scene->targetSlots[0]->count, 7);
    EXPECT_EQ(scene->removedCount, 7);
    settle();
    EXPECT_EQ(scene->activeProp, 0);
}

TEST_F(PropTest, ShuffleProp) {
    board(12, rows("........"), {}, "1,2,3");  // a random board: the shuffle keeps a move on it
    // Exactly the price: having just enough coins must do.
    GameData::getInstance()->setCoinsCount(10);
    press(2);
    EXPECT_EQ(scene->propsUsed, 10000);
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 0);
    EXPECT_TRUE(scene->isBoardBusy);
    settle();
    EXPECT_TRUE(scene->canHandleUserGameEvent());
}

namespace {
// The leave handler is a plain function without access to the test, so the count is kept outside
// the class.
int leaves = 0;
Scene* countLeave() {
    ++leaves;
    return Scene::create();
}
}  // namespace

TEST_F(PropTest, LeavingGoesBackToWhereTheLevelWasOpened) {
    GameScene::setLeaveHandler(&countLeave);
    for (bool started : {false, true}) {
        SCOPED_TRACE(started);
        board(8);
        leaves = 0;
        if (started) {
            // The swap is there to set isLevelStarted, and settling lets the board come to rest
            // before going back.
            drag(2, 1, 0, 60);
            settle();
            EXPECT_TRUE(scene->isLevelStarted);
        }
        scene->onBack();
        // A started level asks first (the quit dialog); an untouched one leaves at once.
        EXPECT_EQ(leaves, started ? 0 : 1);
    }
    // The handler is static and would otherwise stay in place for the tests that run later.
    GameScene::setLeaveHandler(nullptr);
}
