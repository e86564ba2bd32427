// Lines through an arrived piece: shapes, their weights on the ring, colour clears, sleeping
// pieces, egg merges and runs broken by a moving piece.
#include "BoardFixture.h"

using namespace engine;

// Calls the match routine directly on a settled board, with no swap or animation before it, and
// reads the result from the grid at once. A result of 0 means no match, 1 a colour clear and 2 any
// other match. What a match leaves behind is checked in three places: the numbers on nearby target
// pieces, the credit in the target slots and the count of removed pieces. Candy strings list the
// top row first, so string index 4 is y = 3, the row where many of the lines lie.
class MatchTest : public BoardTest {
protected:
    // Inert filler (type 8) everywhere else; colour 1 is the target colour that earns counters.
    GameScene* board(std::vector<std::string> candy, const std::string& target = "1,50,2,50") {
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = std::move(candy);
        return load(m, LevelText{.target = target});
    }
    // The piece at (x, y) plays the part of the one that has just arrived; only lines through it
    // are looked at. The ring is filled by the call, so each test passes a fresh list.
    int match(int x, int y, CandyList& ring, int combo = 1) { return scene->getMatchResult(at(x, y), combo, ring); }
};

TEST_F(MatchTest, ShapesAndTheirWeights) {
    struct Case {
        const char* name;
        std::vector<std::string> candy;  // top row first
        int x, y;
        int result;
        std::vector<std::array<int, 3>> numbers;  // (x, y, number) after the match
        std::vector<std::array<int, 2>> cleared;
    };
    // The number given depends on the shape: 1 for a line of three, 2 for four, 3 for two crossing
    // lines. From four on it also reaches pieces far from the line: in the row of four, the 1s at
    // x = 0 and x = 7 both get 2, though x = 0 does not touch the run from 2 to 5. Six in a row
    // falls back to 1.
    const Case cases[] = {
        {"plain three",
         {"88888888", "88888888", "88888888", "88111888", "88222888", "88888888", "88888888", "88888888"},
         3,
         3,
         2,
         {{2, 4, 1}, {3, 4, 1}, {4, 4, 1}},
         {{2, 3}, {3, 3}, {4, 3}}},
        {"row of four: the whole row and the ring get 2",
         {"88888888", "88888888", "88888888", "88111888", "18222281", "88888888", "88888888", "88888888"},
         3,
         3,
         2,
         {{0, 3, 2}, {7, 3, 2}, {2, 4, 2}, {3, 4, 2}, {4, 4, 2}},
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"column of four",
         {"88818888", "88828888", "88828888", "88828888", "88828888", "88888888", "88888888", "88818888"},
         3,
         4,
         2,
         {{3, 7, 2}, {3, 0, 2}},
         {{3, 3}, {3, 4}, {3, 5}, {3, 6}}},
        {"cross of three by three",
         {"88888888", "88888888", "88888888", "88828888", "18222881", "88828888", "88818888", "88888888"},
         3,
         3,
         2,
         {{0, 3, 3}, {7, 3, 3}, {3, 1, 3}},
         {{2, 3}, {3, 3}, {4, 3}, {3, 2}, {3, 4}}},
        {"L shape with the piece at the corner",
         {"88888888", "88888888", "88888888", "88288888", "88288888", "88222881", "88888888", "88888888"},
         2,
         2,
         2,
         {{7, 2, 3}},
         {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {2, 4}}},
        {"six in a row is a plain match",
         {"88888888", "88888888", "88888888", "81888888", "22222288", "88888888", "88888888", "88888888"},
         2,
         3,
         2,
         {{1, 4, 1}},
         {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"no line",
         {"88888888", "88888888", "88888888", "88111888", "88228888", "88888888", "88888888", "88888888"},
         3,
         3,
         0,
         {{2, 4, 0}},
         {}},
    };
    int level = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = c.candy;
        ASSERT_TRUE(load(m, LevelText{.target = "1,50"}, level++));
        CandyList ring;
        EXPECT_EQ(match(c.x, c.y, ring), c.result);
        // An empty cell reads as -1, so a piece that was wrongly removed fails the check and is
        // not taken for one without a number.
        for (auto& n : c.numbers) EXPECT_EQ(at(n[0], n[1]) ? at(n[0], n[1])->getNumber() : -1, n[2]) << n[0] << "," << n[1];
        for (auto& cell : c.cleared) EXPECT_EQ(at(cell[0], cell[1]), nullptr) << cell[0] << "," << cell[1];
        // The middle piece of a cross or the corner of an L belongs to both lines but counts once:
        // 3 + 3 - 1 = 5.
        EXPECT_EQ(scene->removedCount, static_cast<int>(c.cleared.size()));
    }
}

TEST_F(MatchTest, RowOfFiveClearsTheColour) {
    board({"28888888", "88888888", "88888888", "88888888", "82222288", "88111888", "88888888", "82888888"});
    at(2, 3)->setType(2, -3);  // a boxed piece in the run takes two hits and stays, unboxed
    CandyList ring;
    takeEffects();
    EXPECT_EQ(match(3, 3, ring), 1);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(at(0, 7), nullptr);
    EXPECT_EQ(at(1, 0), nullptr);
    // x = 2 is left out because the boxed piece stands there and survives.
    for (int x : {1, 3, 4, 5}) EXPECT_EQ(at(x, 3), nullptr);
    ASSERT_NE(at(2, 3), nullptr);
    EXPECT_EQ(stateAt(2, 3), 0);
    EXPECT_EQ(at(3, 2)->getNumber(), 0);  // no counters from a colour clear
    EXPECT_TRUE(effectPlayed(takeEffects(), "sounds/teshu_candy.wav"));
    // Four pieces of the run and the two far ones at (0, 7) and (1, 0) make 6. The boxed piece
    // loses its box but is not credited.
    EXPECT_EQ(scene->targetSlots[1]->count, 6);
}

TEST_F(MatchTest, CountersOnlyForTargetColoursAndCreditedPlusOne) {
    board({"88888888", "88888888", "88888888", "88333888", "88222888", "88111888", "88888888", "88888888"}, "1,50,2,50");
    CandyList ring;
    EXPECT_EQ(match(3, 3, ring), 2);
    for (int x = 2; x <= 4; ++x) {
        EXPECT_EQ(at(x, 4)->getNumber(), 0);  // colour 3 has no target
        EXPECT_EQ(at(x, 2)->getNumber(), 1);
    }
    // Only the three 1s below the line are in the list; the 3s above it got no number and are not
    // entered.
    EXPECT_EQ(scene->numberedCandies.size(), 3u);
    // Slots follow the order of the target string, so slot 1 is colour 2. Three pieces without a
    // number credit one each.
    EXPECT_EQ(scene->targetSlots[1]->count, 3);
    // A numbered piece credits its number plus one.
    at(2, 2)->setNumber(4);
    // Removing a numbered piece must also take it out of numberedCandies, which drops from 3 to 2.
    // The credit here is 4 + 1 = 5.
    scene->removeCandy(2, 2);
    EXPECT_EQ(scene->targetSlots[0]->count, 5);
    EXPECT_EQ(scene->numberedCandies.size(), 2u);
}

TEST_F(MatchTest, OneSleeperSpoilsTheWholeMatch) {
    board({"88888888", "88888888", "88888888", "88111888", "882b2888", "88888888", "88888888", "88888888"});
    CandyList ring;
    // The sleeper has the colour of the run and completes it, so the line is cleared as usual.
    // What is lost is the gain: no numbers, no target credit and nothing added to removedCount.
    EXPECT_EQ(match(2, 3, ring), 2);
    for (int x = 2; x <= 4; ++x) {
        EXPECT_EQ(at(x, 3), nullptr);
        EXPECT_EQ(at(x, 4)->getNumber(), 0);
    }
    EXPECT_EQ(scene->targetSlots[1]->count, 0);
    EXPECT_EQ(scene->removedCount, 0);
}

TEST_F(MatchTest, EggsMergeIntoChickenAndDuck) {
    struct Case {
        int type, stage;
        bool final;
        const char* sound;
    };
    // The stage is the one before the merge. Type 7 ends at stage 2 and type 17 at stage 3, so the
    // first two cases reach the last stage and the third, from 0 to 1, does not.
    const Case cases[] = {{7, 1, true, "sounds/chicken.wav"}, {17, 2, true, "sounds/duck.wav"}, {7, 0, false, ""}};
    int level = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.stage));
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = {"88888888", "88888888", "88888888", "88111888", "88EEE888", "88888888", "88888888", "88888888"};
        ASSERT_TRUE(load(m, LevelText{.target = "1,50,7,5,17,5"}, level++));
        // The map places hen eggs for every case; type and stage are set afterwards, because the
        // letters only give the first stage.
        for (int x = 2; x <= 4; ++x) at(x, 3)->setType(c.type, c.stage);
        takeEffects();
        CandyList ring;
        EXPECT_EQ(match(3, 3, ring), 2);
        EXPECT_EQ(at(2, 3), nullptr);
        EXPECT_EQ(at(4, 3), nullptr);
        // The egg that arrived stays and moves up a stage, while the two others are used up.
        ASSERT_NE(at(3, 3), nullptr);
        EXPECT_EQ(typeAt(3, 3), c.type);
        EXPECT_EQ(stateAt(3, 3), c.stage + 1);
        // Only a finished chicken or duck is queued for collection; an egg with stages left stays
        // an ordinary piece on the board.
        EXPECT_EQ(scene->pendingRemoveCandies.size(), c.final ? 1u : 0u);
        auto effects = takeEffects();
        EXPECT_TRUE(effectPlayed(effects, "sounds/egg_break.wav"));
        if (c.final) {
            EXPECT_TRUE(effectPlayed(effects, c.sound));
        }
        // Stage-1 eggs give no counters; other stages do.
        EXPECT_EQ(at(3, 4)->getNumber(), c.stage == 1 ? 0 : 1);
    }
}

// A chicken or a duck waits to be collected: three of them in a line are no match (there is no
// stage after the last, so a merge would make a piece without a picture).
TEST_F(MatchTest, EggsInTheirLastStageMatchNothing) {
    const int cases[][2] = {{7, 2}, {17, 3}};
    int level = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]));
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = {"88888888", "88888888", "88888888", "88111888", "88EEE888", "88888888", "88888888", "88888888"};
        ASSERT_TRUE(load(m, LevelText{.target = "1,50,7,5,17,5"}, level++));
        for (int x = 2; x <= 4; ++x) at(x, 3)->setType(c[0], c[1]);
        CandyList ring;
        // The board is the same as in the merge test and only the stage differs, so the 0 can come
        // from nothing but the stage.
        EXPECT_EQ(match(3, 3, ring), 0);
        for (int x = 2; x <= 4; ++x) {
            ASSERT_NE(at(x, 3), nullptr);
            EXPECT_EQ(stateAt(x, 3), c[1]);
        }
    }
}

TEST_F(MatchTest, AMovingPieceBreaksTheRun) {
    board({"88888888", "88888888", "88888888", "88888888", "82222888", "88888888", "88888888", "88888888"});
    at(2, 3)->isMoving = 1;
    CandyList ring;
    EXPECT_EQ(match(3, 3, ring), 0);  // 3 and 4 only: the moving piece ends the run like a hole
    at(2, 3)->isMoving = 0;
    at(1, 3)->isMoving = 1;
    // The run of four is cut at its end this time: 2, 3 and 4 still make three, and the moving
    // piece at x = 1 is left alone.
    EXPECT_EQ(match(3, 3, ring), 2);
    EXPECT_NE(at(1, 3), nullptr);
}

TEST_F(MatchTest, SweepZeroesNumbersOfCreaturesAndSleepers) {
    board({"88888888", "88888888", "88888888", "88888888", "8S1a8888", "88888888", "88888888", "88888888"});
    at(1, 3)->setNumber(5);
    at(3, 3)->setNumber(2);
    at(2, 3)->setNumber(2);
    CandyList ring;
    // One awake and one sleeping 1 are only two in a line, so nothing matches. The numbers are
    // swept even so: the sheep and the sleeper lose theirs, the plain piece keeps its 2.
    EXPECT_EQ(match(2, 3, ring), 0);
    EXPECT_EQ(at(1, 3)->getNumber(), 0);
    EXPECT_EQ(at(3, 3)->getNumber(), 0);
    EXPECT_EQ(at(2, 3)->getNumber(), 2);
}

TEST_F(MatchTest, ComboPicksThePopSound) {
    board({"88888888", "88888888", "88888888", "88888888", "88222888", "88888888", "88888888", "88888888"});
    takeEffects();
    CandyList ring;
    // A combo of 15 plays pop12, so the number of the sound does not simply follow the combo. The
    // removal sound is played along with it.
    EXPECT_EQ(match(3, 3, ring, 15), 2);
    auto effects = takeEffects();
    EXPECT_TRUE(effectPlayed(effects, "sounds/pop12.wav"));
    EXPECT_TRUE(effectPlayed(effects, "sounds/remove_02.wav"));
}
