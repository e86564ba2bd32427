// Whole turns on the virtual clock: swap, wait, look.
#include "BoardFixture.h"

#include "GameData.h"
#include "event/EventDispatcher.h"
#include "platform/headless/Headless.h"

using namespace engine;

namespace {
void frame() { HeadlessPlatform::getInstance().frame(); }
}  // namespace

class TurnTest : public BoardTest {
protected:
    void board(std::vector<std::string> candy, LevelText info = {}, std::vector<std::string> ice = {},
               std::vector<std::string> start = producersOnTop()) {
        MapText m;
        m.title = allCells();
        m.start = std::move(start);
        m.candy = std::move(candy);
        m.ice = std::move(ice);
        ASSERT_TRUE(load(m, info, ++level));
        ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
        finishIntro();
    }
    // Frames until cond holds (at most limit seconds); the seconds it took.
    template <class F>
    double until(F cond, double limit = 10) {
        double t = 0;
        while (!cond() && t < limit) {
            frame();
            t += HeadlessPlatform::kFrame;
        }
        return t;
    }
    int level = 0;
};

// One move at the bottom left ((2, 1) up), and one in reserve at the right that no turn of these
// tests touches, so the board is never dead after a turn (a dead board would shuffle).
const std::vector<std::string> kOneMove = {"88888888", "88888888", "88888113", "88888881",
                                           "88888888", "11288888", "88188888", "88888888"};

TEST_F(TurnTest, AMatchingSwapClearsAtOnceAndFallsAfterFourTenths) {
    board(kOneMove, LevelText{.target = "1,30"});  // goals out of reach: no bonus phase
    EXPECT_TRUE(scene->canHandleUserGameEvent());
    drag(2, 1, 0, 60);
    EXPECT_TRUE(scene->isSwapping);
    EXPECT_FALSE(scene->canHandleUserGameEvent());
    double swapTime = until([&] { return at(0, 2) == nullptr; });
    EXPECT_NEAR(swapTime, 0.25, 1.5 / 60);
    EXPECT_EQ(at(1, 2), nullptr);
    EXPECT_EQ(at(2, 2), nullptr);
    EXPECT_EQ(typeAt(2, 1), 2);
    EXPECT_EQ(scene->movesLeft, 19);
    EXPECT_EQ(scene->movesUsed, 1);
    EXPECT_EQ(scene->targetSlots[0]->count, 3);
    EXPECT_EQ(scene->score, 10);

    // Touches between the swap and the first fall are not claimed.
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Began, 2, cellToScreen(5, 5));
    EXPECT_EQ(scene->selectedCandy.get(), nullptr);
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Ended, 2, cellToScreen(5, 5));

    double wait = until([&] { return !scene->movingCandies.empty(); });
    EXPECT_NEAR(wait, 0.4, 1.5 / 60);
    EXPECT_TRUE(scene->getIsPoping());
    EXPECT_FALSE(scene->isSwapping);
    settle();
    EXPECT_TRUE(scene->canHandleUserGameEvent());
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            ASSERT_NE(at(x, y), nullptr) << x << "," << y;
            EXPECT_EQ(at(x, y)->getPosition(), GameScene::xyToBoxPos(x, y));
        }
}

TEST_F(TurnTest, BothPiecesMatchingSpendsOneMove) {
    board({"88888888", "88888888", "88888113", "88888881", "88888888", "11212288", "88888888", "88888888"},
          LevelText{.target = "1,30,2,30"});
    drag(2, 2, 60, 0);
    settle();
    EXPECT_EQ(scene->movesLeft, 19);
    // The dragged piece matches first; the other one, next to that match, earned a counter from
    // it before its own line was cleared, so it credits 2.
    EXPECT_EQ(scene->targetSlots[0]->count, 4);
    EXPECT_EQ(scene->targetSlots[1]->count, 3);
}

TEST_F(TurnTest, ASwapWithoutALineIsUndoneAndCostsNoMove) {
    board(kOneMove);
    GameData* data = GameData::getInstance();
    data->setMaxLevel(level);  // the newest level: its first move costs a life
    int lives = data->getLifeCount();
    Candy* a = at(4, 4);
    Candy* b = at(5, 4);
    takeEffects();
    drag(4, 4, 60, 0);
    EXPECT_EQ(at(5, 4), a);  // the grid changes before the animation runs
    advance(0.26);
    EXPECT_TRUE(effectPlayed(takeEffects(), "sounds/swap_error.wav"));
    EXPECT_FALSE(scene->canHandleUserGameEvent());
    double back = until([&] { return scene->canHandleUserGameEvent(); });
    EXPECT_NEAR(back, 0.25, 2.0 / 60);
    EXPECT_EQ(at(4, 4), a);
    EXPECT_EQ(at(5, 4), b);
    EXPECT_EQ(a->getPosition(), GameScene::xyToBoxPos(4, 4));
    EXPECT_EQ(scene->movesLeft, 20);
    EXPECT_EQ(data->getLifeCount(), lives - 1);
    drag(4, 4, 60, 0);
    settle();
    EXPECT_EQ(scene->movesLeft, 20);
    EXPECT_EQ(data->getLifeCount(), lives - 1);  // only the first swap of the level
    EXPECT_TRUE(scene->isLevelStarted);
}

TEST_F(TurnTest, DragRules) {
    struct Case {
        const char* name;
        std::vector<Vec2> moves;  // offsets from the start, in order
        int expectX, expectY;     // where the dragged piece is right after (its own cell when nothing swapped)
    };
    const Case cases[] = {
        {"41 right and 60 up goes right", {{41, 60}}, 4, 4},
        {"exactly 40 is not enough", {{40, 0}}, 3, 4},
        {"40.5 is", {{40.5f, 0}}, 4, 4},
        {"down", {{0, -41}}, 3, 3},
        {"left", {{-41, 10}}, 2, 4},
        {"off the board keeps the selection for another direction", {{0, 60}, {-60, 60}}, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> candy = kOneMove;
        if (std::string(c.name).find("off the board") != std::string::npos) {
            board(candy, {}, {}, rows("........"));
            // Move the piece to the top row: (3, 7).
            Candy* p = at(3, 7);
            Vec2 start = cellToScreen(3, 7);
            auto& events = EventDispatcher::getInstance();
            events.dispatchTouch(TouchPhase::Began, 1, start);
            for (Vec2 m : c.moves) events.dispatchTouch(TouchPhase::Moved, 1, start + m);
            events.dispatchTouch(TouchPhase::Ended, 1, start + c.moves.back());
            EXPECT_EQ(at(2, 7), p);
            continue;
        }
        board(candy, {}, {}, rows("........"));
        Candy* p = at(3, 4);
        Vec2 start = cellToScreen(3, 4);
        auto& events = EventDispatcher::getInstance();
        events.dispatchTouch(TouchPhase::Began, 1, start);
        for (Vec2 m : c.moves) events.dispatchTouch(TouchPhase::Moved, 1, start + m);
        events.dispatchTouch(TouchPhase::Ended, 1, start + c.moves.back());
        EXPECT_EQ(at(c.expectX, c.expectY), p);
    }
}

TEST_F(TurnTest, WhatCannotBeDragged) {
    board(kOneMove, {}, {}, rows("........"));
    at(3, 4)->setType(1, -2);  // boxed
    drag(3, 4, 60, 0);
    EXPECT_EQ(typeAt(3, 4), 1);
    EXPECT_FALSE(scene->isSwapping);
    at(3, 4)->setType(17, 0);  // a duck egg moves
    drag(3, 4, 60, 0);
    EXPECT_EQ(typeAt(4, 4), 17);
    settle();
    // Towards a block: refused, and the gesture has no second chance.
    at(4, 5)->setType(21, 0);
    Candy* p = at(4, 4);
    auto& events = EventDispatcher::getInstance();
    Vec2 start = cellToScreen(4, 4);
    events.dispatchTouch(TouchPhase::Began, 1, start);
    events.dispatchTouch(TouchPhase::Moved, 1, start + Vec2(0, 60));
    EXPECT_EQ(scene->selectedCandy.get(), nullptr);
    events.dispatchTouch(TouchPhase::Moved, 1, start + Vec2(60, 60));
    events.dispatchTouch(TouchPhase::Ended, 1, start + Vec2(60, 60));
    EXPECT_EQ(at(4, 4), p);
    EXPECT_FALSE(scene->isSwapping);
}

TEST_F(TurnTest, CascadesKeepTheBoardBusyUntilTheLastWave) {
    // Clearing row 2 drops the two "3"s of column 0 and 1 onto the "3" of ... a vertical line.
    board({"88888888", "88888888", "88888113", "38888881", "33888888", "11288888", "33188888", "88888888"},
          LevelText{.target = "1,30,3,30"});
    takeEffects();
    drag(2, 1, 0, 60);
    settle();
    // Column 0 after the fall: (0,1) 3, (0,2) 3 from (0,3), (0,3) 3 from (0,4): a vertical three,
    // cleared by the landing with combo 2; column 1 likewise.
    EXPECT_GE(scene->targetSlots[1]->count, 3);
    auto effects = takeEffects();
    EXPECT_TRUE(effectPlayed(effects, "sounds/pop1.wav"));
    EXPECT_TRUE(effectPlayed(effects, "sounds/pop2.wav"));
    EXPECT_TRUE(effectPlayed(effects, "sounds/drop.wav"));
    EXPECT_TRUE(scene->canHandleUserGameEvent());
}

TEST_F(TurnTest, AHatchedChickenWaitsForTheBoardToRest) {
    board({"88888888", "88888888", "88888113", "88888881", "88888888", "EE388888", "88E88888", "88888888"},
          LevelText{.target = "7,1"});
    for (auto [x, y] : {std::pair{0, 2}, {1, 2}, {2, 1}}) at(x, y)->setType(7, 1);
    drag(2, 1, 0, 60);
    until([&] { return at(0, 2) == nullptr; });
    ASSERT_EQ(typeAt(2, 2), 7);
    EXPECT_EQ(stateAt(2, 2), 2);
    until([&] { return !scene->movingCandies.empty(); });
    CandyList wave = scene->movingCandies;
    auto waveMoving = [&] {
        for (auto& w : wave)
            if (w.get() && w.get()->isMoving) return true;
        return false;
    };
    while (waveMoving()) {
        EXPECT_EQ(typeAt(2, 2), 7);
        frame();
    }
    settle();
    EXPECT_NE(typeAt(2, 2), 7);
    EXPECT_EQ(scene->targetSlots[0]->count, 1);
    EXPECT_TRUE(scene->pendingRemoveCandies.empty());
    EXPECT_NE(at(2, 2), nullptr);  // the clearing started one more fill, which has rested
}

TEST_F(TurnTest, RabbitsDelayTheHandBack) {
    for (bool withRabbit : {true, false}) {
        SCOPED_TRACE(withRabbit ? "rabbit" : "no rabbit");
        std::vector<std::string> candy = kOneMove;
        candy[0] = withRabbit ? "888R2888" : "88882888";
        board(candy);
        Candy* food = at(4, 7);
        drag(2, 1, 0, 60);
        until([&] { return scene->isBoardBusy || scene->canHandleUserGameEvent(); });
        double wait = until([&] { return scene->canHandleUserGameEvent(); });
        if (withRabbit) {
            EXPECT_NEAR(wait, 0.5, 1.5 / 60);
            EXPECT_EQ(typeAt(4, 7), 15);
            EXPECT_FALSE(Candy::isLive(food));
        } else {
            EXPECT_LT(wait, 1.5 / 60);
            EXPECT_EQ(at(4, 7), food);
        }
    }
}

TEST_F(TurnTest, AHammerTurnLeavesCreaturesAndGrassAlone) {
    std::vector<std::string> candy = kOneMove;
    candy[0] = "888R2888";
    candy[3] = "88884881";
    candy[7] = "18888888";
    board(candy, LevelText{.target = "1,9"},
          {"........", "........", "........", "........", "........", "........", "........", "g......."});
    scene->activeProp = 1;
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Began, 1, cellToScreen(4, 4));
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Ended, 1, cellToScreen(4, 4));
    settle();
    EXPECT_EQ(scene->activeProp, 0);
    EXPECT_NE(typeAt(4, 4), 4);           // the hammer cleared its piece
    EXPECT_EQ(typeAt(3, 7), 15);          // the rabbit did not move
    EXPECT_EQ(at(0, 0)->getNumber(), 0);  // no grass growth
    EXPECT_EQ(scene->movesLeft, 20);      // a prop spends no move
    // A swap turn does both.
    drag(2, 1, 0, 60);
    settle();
    EXPECT_NE(typeAt(3, 7), 15);
    EXPECT_EQ(at(0, 0)->getNumber(), 1);
}

TEST_F(TurnTest, NumbersEarnedInCascadesAreResetByTheNextMatchingSwap) {
    board({"88888881", "88888888", "88888113", "88888881", "18888888", "88888888", "11288888", "88188888"},
          LevelText{.target = "1,50"}, {"       g", "", "", "", "", "", "", ""}, rows("........"));
    // Counters as a match would have given them: one on a plain cell, one on grass.
    at(0, 3)->setNumber(2);
    scene->numberedCandies.emplace_back(at(0, 3));
    at(7, 7)->setNumber(3);
    scene->numberedCandies.emplace_back(at(7, 7));
    drag(2, 0, 0, 60);
    settle();
    // (0, 3) was not in the ring of this swap's match: its number is gone.
    Candy* c = nullptr;
    for (int y = 0; y < 8; ++y)
        if (at(0, y) && at(0, y)->getType() == 1) c = at(0, y);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getNumber(), 0);
    // The one on grass keeps it and grows at the turn end.
    EXPECT_EQ(at(7, 7)->getNumber(), 4);
}
