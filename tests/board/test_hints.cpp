// The hand-back: the order of the move search, the hint, the no-move banner, the shuffle and
// the limit of four shuffles in a row.
#include "BoardFixture.h"

#include "platform/headless/Headless.h"

using namespace engine;

// Drives the move search and everything that follows from it: a successful search puts a prompt
// action on the three pieces of a move, a failed one adds to noSolutionCount and leads through the
// banner to a shuffle. Boards are written by hand with the top row first, so the last string is y
// = 0. The timed tests step the clock and read the scene's own counters and flags, and they depend
// on the first search that runs at the end of the intro.
class HintTest : public BoardTest {
protected:
    // Raises the level number on every call, so that one test can load several boards in a row
    // under numbers of their own. A failing ASSERT leaves only this helper; the calling test
    // carries on.
    void board(std::vector<std::string> candy, LevelText info = {}) {
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = std::move(candy);
        ASSERT_TRUE(load(m, info, ++level));
        ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    }
    // The cells come out by column and then by y. Expected lists must be written in that order,
    // because the vectors are compared element by element.
    std::vector<std::pair<int, int>> hinted() const {
        std::vector<std::pair<int, int>> cells;
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y)
                if (at(x, y) && at(x, y)->getActionByTag(GameScene::kTagPrompt)) cells.emplace_back(x, y);
        return cells;
    }
    int level = 0;
};

using Cells = std::vector<std::pair<int, int>>;

TEST_F(HintTest, SearchOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> candy;
        bool found;
        Cells hint;
    };
    // In the first case the pair is (0, 0) and (0, 1), and the 1 at (1, 2) would move sideways
    // into (0, 2). In the third case row 0 offers a move from column 4 on, yet the pair at y = 5
    // is hinted because it begins in column 0: the search goes through columns first and rows
    // second.
    const Case cases[] = {
        {"only a vertical move in column 0",
         {"88888888", "88888888", "88888888", "88888888", "88888888", "21888888", "18888888", "18888888"},
         true,
         {{0, 0}, {0, 1}, {1, 2}}},
        {"split pair with the mover above the gap",
         {"88888888", "88888888", "88888888", "88881888", "88812188", "88888888", "88888888", "88888888"},
         true,
         {{3, 3}, {4, 4}, {5, 3}}},
        {"lowest column wins over a lower row",
         {"88888888", "88888888", "11288888", "88188888", "88888888", "88888888", "88888888", "88881121"},
         true,
         {{0, 5}, {1, 5}, {2, 4}}},
        {"horizontal before vertical at the same cell",
         {"88888888", "88888888", "88888888", "88888888", "88888888", "21888888", "18188888", "11288888"},
         true,
         {{0, 0}, {1, 0}, {2, 1}}},
        {"a boxed mover is not a move",
         {"88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88188888", "11288888"},
         false,
         {}},
        {"a sleeping mover of another colour is not a move",
         {"88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88b88888", "11288888"},
         false,
         {}},
        {"a sleeping mover of the same colour is",
         {"88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88a88888", "11288888"},
         true,
         {{0, 0}, {1, 0}, {2, 1}}},
        {"the gap must hold a piece that can be swapped out",
         {"88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88188888", "11888888"},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(c.candy);
        // The box has no letter in the candy rows, so it is added here and chosen by the case's
        // name. Renaming that case without the word "boxed" would turn it into a board with a
        // move.
        if (std::string(c.name).find("boxed") != std::string::npos) at(2, 1)->setType(1, -1);
        // Removes prompts set before this point, so that hinted() sees only what the next search
        // marks.
        scene->cancelPromptCandys();
        EXPECT_EQ(scene->findSolution(), c.found ? 1 : 0);
        Cells got = hinted();
        EXPECT_EQ(got, c.hint);
    }
}

TEST_F(HintTest, TheHintShowsAfterFiveSecondsAndStopsOnASwap) {
    board({"88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88188888", "11288888"});
    finishIntro();
    Candy* mover = at(2, 1);
    ASSERT_NE(mover->getActionByTag(GameScene::kTagPrompt), nullptr);
    // The wait is part of the prompt action: the action is already on the piece, but at 4.5
    // seconds the scale is still untouched, and at 5.3 the piece has left its place.
    advance(4.5);
    EXPECT_EQ(mover->getScaleX(), 1.0f);
    advance(0.8);  // inside the move up
    EXPECT_NE(mover->getPosition(), GameScene::xyToBoxPos(2, 1));
    drag(2, 1, 0, -60);
    EXPECT_EQ(mover->getActionByTag(GameScene::kTagPrompt), nullptr);
    // The swap ends the hint on the resting pieces too, and puts them back to full size and
    // exactly onto their cells.
    EXPECT_EQ(at(0, 0)->getActionByTag(GameScene::kTagPrompt), nullptr);
    EXPECT_EQ(at(0, 0)->getScaleX(), 1.0f);
    EXPECT_EQ(at(0, 0)->getPosition(), GameScene::xyToBoxPos(0, 0));
}

TEST_F(HintTest, ADeadBoardShowsTheBannerThenShuffles) {
    // Swapping two neighbours in an alternating row brings at most two equal pieces together, as
    // in 1 1 2 2 1 2, so this board has no move.
    board({"88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "12121212"},
          LevelText{.candy = "1,2,3"});
    auto& hp = HeadlessPlatform::getInstance();
    double t = 0;
    while (scene->noSolutionCount == 0 && t < 6) hp.frame(), t += hp.kFrame;
    ASSERT_EQ(scene->noSolutionCount, 1);
    EXPECT_TRUE(scene->isBoardBusy);
    EXPECT_EQ(scene->bannerLayer->getChildrenCount(), 1u);
    // The pointer stays good through the shuffle, which changes the type of the pieces in place.
    Candy* piece = at(0, 0);
    double banner = 0;
    while (piece->getOpacity() != 0 && banner < 5) hp.frame(), banner += hp.kFrame;
    // The tolerance is one and a half frames at 60 frames a second, since time is counted in whole
    // frames.
    EXPECT_NEAR(banner, 2.0, 1.5 / 60);
    EXPECT_EQ(scene->bannerLayer->getChildrenCount(), 0u);
    EXPECT_EQ(piece->getScaleX(), 0.5f);
    double again = 0;
    // The new types are random and may again leave no move. The board then stays busy, so a rise
    // of the counter also has to end the wait.
    int before = scene->noSolutionCount;
    while (scene->isBoardBusy && scene->noSolutionCount == before && again < 5) hp.frame(), again += hp.kFrame;
    EXPECT_NEAR(again, 1.0, 1.5 / 60);
    EXPECT_EQ(piece->getOpacity(), 255);
    EXPECT_EQ(piece->getScaleX(), 1.0f);
}

TEST_F(HintTest, TheFifthSearchWithoutAMoveEndsTheLevel) {
    board(rows("88888888"));
    advance(4.1);  // the intro's search: the first failure
    // Each round lasts two seconds of banner and one of shuffle, hence the steps of 3.0. The
    // counter is read before each step: 1 to 4 still go on, and the failure after the fourth
    // shuffle makes 5.
    for (int shuffle = 1; shuffle <= 4; ++shuffle) {
        EXPECT_EQ(scene->noSolutionCount, shuffle);
        EXPECT_FALSE(scene->isFinished);
        advance(3.0);
    }
    EXPECT_EQ(scene->noSolutionCount, 5);
    EXPECT_TRUE(scene->isFinished);
    EXPECT_FALSE(scene->canHandleUserGameEvent());
}

TEST_F(HintTest, ShuffleKeepsWhatCannotBeRetyped) {
    board({"88888888", "88888888", "88888888", "88888888", "88888888", "S8EDb8F8", "11111888", "11111888"},
          LevelText{.candy = "5"});
    at(1, 2)->setType(13, 0);  // a flower
    at(5, 1)->setType(3, -2);  // boxed
    at(6, 1)->setType(3, 0);
    at(6, 1)->setNumber(2);   // carries a counter
    at(2, 2)->setType(7, 1);  // a hen egg in a later stage
    // Called directly, without a failed search before it. The types change within the call, so
    // they are read with no frame in between.
    scene->shuffleCandys();
    // Plain pieces take the level's types, never making a line of three with those before them:
    // with only type 5 allowed, every third in a row or column has nothing left and becomes 1.
    const int expect[2][5] = {{5, 5, 1, 5, 5}, {5, 5, 1, 5, 5}};
    // Only rows 0 and 1 are filled, so no column reaches three here. The row rule gives 5, 5, then
    // 1 at x = 2, after which 5 is allowed again.
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(typeAt(x, 0), expect[0][x]) << x;
        EXPECT_EQ(typeAt(x, 1), expect[1][x]) << x;
    }
    // Kept: the sheep, flower, later-stage egg, sleeping piece, boxed and numbered pieces, the frog.
    EXPECT_EQ(typeAt(0, 2), 11);
    EXPECT_EQ(typeAt(1, 2), 13);
    EXPECT_EQ(typeAt(2, 2), 7);
    EXPECT_EQ(typeAt(3, 2), 1);  // a stage-0 duck egg is re-typed like a vegetable (5 is excluded below it)
    EXPECT_EQ(typeAt(4, 2), 2);
    EXPECT_EQ(stateAt(4, 2), 1);
    EXPECT_EQ(typeAt(5, 1), 3);
    EXPECT_EQ(typeAt(6, 1), 3);
    EXPECT_EQ(typeAt(6, 2), 32);
    EXPECT_TRUE(scene->isBoardBusy);
}
