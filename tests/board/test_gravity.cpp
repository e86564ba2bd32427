// Gravity and refill: falls, producers feeding from above the board, diagonal slides and the
// random types of new pieces.
#include "BoardFixture.h"

#include "base/Random.h"

using namespace engine;

// Opens holes in a loaded board and checks how fillInBoard closes them. The call assigns pieces to
// their new cells at once and starts a drop or slide action; the pictures catch up only as advance
// runs the clock. Tests therefore check cells straight after the call and positions or isMoving
// after waiting. The last tests sample the random choice of new pieces.
class GravityTest : public BoardTest {
protected:
    void board(std::vector<std::string> start, std::vector<std::string> block = {}, LevelText info = {}) {
        MapText m;
        m.title = allCells();
        m.start = std::move(start);
        m.candy = rows("88888888");
        m.block = std::move(block);
        ASSERT_TRUE(load(m, info));
        ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    }
    // Empties a cell without removeCandy, so nothing is counted and no neighbour is hit. The piece
    // is looked up first because at() cannot find it once the cell is null; an already empty cell
    // is fine.
    void clearCell(int x, int y) {
        Candy* c = at(x, y);
        scene->setCandyAt(x, y, nullptr);
        if (c) c->removeFromParent();
    }
};

TEST_F(GravityTest, ProducerFeedsNewPiecesFromAboveInAColumn) {
    auto start = rows("........");
    // Text row 0 is the top of the board, so this producer stands at (3, 7).
    start[0] = "...P....";
    board(start);
    for (int y = 5; y <= 7; ++y) clearCell(3, y);
    EXPECT_EQ(scene->fillInBoard(1), 1);
    for (int y = 5; y <= 7; ++y) {
        ASSERT_NE(at(3, y), nullptr);
        EXPECT_TRUE(at(3, y)->isMoving);
        // New pieces queue above the board in order: the one for row 5 starts at row 8, row 6 at 9
        // and row 7 at 10. Each falls three cells, which keeps their spacing.
        EXPECT_EQ(at(3, y)->getPosition(), GameScene::xyToBoxPos(3, 8 + (y - 5))) << y;
        EXPECT_NE(at(3, y)->getActionByTag(GameScene::kTagDrop), nullptr);
    }
    EXPECT_EQ(scene->movingCandies.size(), 3u);
    advance(1.0);
    for (int y = 5; y <= 7; ++y) {
        EXPECT_FALSE(at(3, y)->isMoving);
        EXPECT_EQ(at(3, y)->getPosition(), GameScene::xyToBoxPos(3, y));
    }
    EXPECT_TRUE(scene->movingCandies.empty());
}

TEST_F(GravityTest, DropTimeSpeedsUpWithTheFall) {
    board(rows("........"));
    clearCell(2, 0);
    Candy* p = at(2, 1);
    scene->fillInBoard(1);
    EXPECT_EQ(at(2, 0), p);
    // One cell: 40 / (200 * 1.1) s, about 0.18 s.
    advance(10 / 60.0);
    // About 0.167 s have passed, just short of the 0.182 s the fall takes; the next 0.03 s brings
    // it to 0.197 s.
    EXPECT_TRUE(p->isMoving);
    advance(0.03);
    EXPECT_FALSE(p->isMoving);
}

TEST_F(GravityTest, AHoleUnderABlockIsFilledDiagonally) {
    struct Case {
        const char* name;
        std::vector<std::string> block;
        int fromX;
    };
    // Text row 2 is y = 5, so the block at (3, 5) cuts the hole at (3, 4) off from above. The
    // second case also blocks (4, 5), leaving (2, 5) as the source.
    const Case cases[] = {
        {"upper-right first",
         {"........", "........", "...B....", "........", "........", "........", "........", "........"},
         4},
        {"upper-left when the upper-right cannot move",
         {"........", "........", "...BB...", "........", "........", "........", "........", "........"},
         2},
    };
    int level = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = rows("88888888");
        m.block = c.block;
        ASSERT_TRUE(load(m, {}, level++));
        clearCell(3, 4);
        Candy* source = at(c.fromX, 5);
        EXPECT_EQ(scene->fillInBoard(1), 1);
        EXPECT_EQ(at(3, 4), source);
        // The cell left behind is still empty on return; the pieces above it do not follow within
        // the same call.
        EXPECT_EQ(at(c.fromX, 5), nullptr);
        EXPECT_NE(source->getActionByTag(GameScene::kTagSlide), nullptr);
        advance(1.0 / 7 + 0.02);
        EXPECT_EQ(source->getPosition(), GameScene::xyToBoxPos(3, 4));
        EXPECT_EQ(typeAt(3, 5), 21);
    }
}

TEST_F(GravityTest, NoSlideWhileSomethingCanStillComeFromAboveOrBelowIsFalling) {
    board(rows("........"));
    EXPECT_FALSE(scene->isUpperCanProduce(3, 7));
    clearCell(3, 4);
    EXPECT_TRUE(scene->isUpperCanProduce(3, 4));  // a movable piece above
    // The flag is set by hand to imitate a piece still falling below the hole, which must hold
    // back any move into it.
    at(3, 2)->isMoving = 1;
    EXPECT_FALSE(scene->isLowerReady(3, 4));
    EXPECT_EQ(scene->checkMove(), 0);
    // A column without a producer keeps its top hole: nothing slides into row 7.
    clearCell(5, 7);
    at(3, 2)->isMoving = 0;
    scene->setCandyAt(3, 4, nullptr);
    scene->fillInBoard(1);
    advance(1);
    EXPECT_EQ(at(5, 7), nullptr);
}

TEST_F(GravityTest, ASlidingPieceIsStoppedAndDroppedWhenAHoleOpensUnderIt) {
    board(rows("........"), {"........", "........", "...B....", "........", "........", "........", "........", "........"});
    clearCell(3, 4);
    Candy* p = at(4, 5);
    scene->fillInBoard(1);
    ASSERT_NE(p->getActionByTag(GameScene::kTagSlide), nullptr);
    clearCell(3, 3);
    scene->fillInBoard(1);
    EXPECT_EQ(at(3, 3), p);
    EXPECT_EQ(p->getActionByTag(GameScene::kTagSlide), nullptr);
    EXPECT_NE(p->getActionByTag(GameScene::kTagDrop), nullptr);
    // No time passes between the two fills, so the picture had not yet left (4, 5). It is put on
    // the slide's end cell first, so that the drop runs straight down from there.
    EXPECT_EQ(p->getPosition(), GameScene::xyToBoxPos(3, 4));
}

TEST_F(GravityTest, SleepingRefillsInKindTwoLevels) {
    struct Case {
        const char* candy;
        double low, high;
    };
    // Each case makes 60 * 8 = 480 pieces, so the first accepts roughly 58 to 134 sleepers. Types
    // 7 and 17 must give none, since state 1 is a growth stage for type 7, not sleep.
    const Case cases[] = {{"1,2,3", 0.12, 0.28}, {"7,17", 0, 0}};
    int level = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candy);
        auto start = rows("........");
        start[0] = "P.......";
        MapText m;
        m.title = allCells();
        m.start = start;
        m.candy = rows("88888888");
        ASSERT_TRUE(load(m, LevelText{.candy = c.candy, .stagetype = 2}, level++));
        int asleep = 0, made = 0;
        for (int round = 0; round < 60; ++round) {
            for (int y = 0; y < 8; ++y) clearCell(0, y);
            scene->fillInBoard(1);
            for (int y = 0; y < 8; ++y) {
                ++made;
                if (stateAt(0, y) == 1) ++asleep;
            }
        }
        double share = static_cast<double>(asleep) / made;
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);
    }
}

TEST_F(GravityTest, RandomTypesFollowTheCandyList) {
    board(rows("........"), {}, LevelText{.candy = "1,1,1,2"});
    // The array holds flags, not a list of types: slot 0 stands for type 1 and slot 1 for type 2.
    // Setting both leaves nothing to choose from.
    int excluded[20] = {};
    excluded[0] = 1;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(scene->getRandomCandyType(excluded), 2);
    excluded[1] = 1;
    EXPECT_EQ(scene->getRandomCandyType(excluded), 1);  // nothing left: type 1
    int ones = 0;
    for (int i = 0; i < 400; ++i) ones += scene->getRandomCandyType() == 1;
    // Three in four of 400 is 300; the margin of 60 either way keeps chance from failing the test.
    EXPECT_GT(ones, 240);  // repeated items weigh more (three in four)
    EXPECT_LT(ones, 360);
}
