// The strong player's lookahead: what it counts as progress, and that trying swaps on copies of a
// real level leaves the level as it was.
#include <gtest/gtest.h>

#include <set>

#include "BoardText.h"
#include "LevelSnapshot.h"
#include "Lookahead.h"
#include "Play.h"

namespace {

playbot::Board board(const std::vector<std::string>& rows) { return boardFromRows(rows); }

}  // namespace

TEST(Lookahead, TurnsAreValuedByTheProgressTheyMake) {
    using playbot::Goal;
    // Each case is one turn: goals and board before it, then after. A goal reads type, collected,
    // wanted. Where low equals high the value is pinned: 8 of 10 going to 14 is worth (10 - 8) /
    // 10 = 0.2, not 0.6. The frog cases mainly fix the sign, and the hatched egg must be worth
    // more than the 0.3 or so of a single stage.
    struct Case {
        const char* what;
        std::vector<Goal> goalsBefore;
        std::vector<std::string> before;
        std::vector<Goal> goalsAfter;
        std::vector<std::string> after;
        bool finished;
        double low, high;  // the value lies within
    } cases[] = {
        {"nothing changed",
         {{1, 0, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         {{1, 0, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         false,
         0,
         0},
        {"three of ten collected",
         {{1, 0, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         {{1, 3, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         false,
         0.3,
         0.3},
        {"collected past the goal counts to the goal",
         {{1, 8, 10}, {2, 0, 5}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         {{1, 14, 10}, {2, 0, 5}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         false,
         0.2,
         0.2},
        {"every goal met",
         {{1, 8, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         {{1, 10, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         true,
         1000,
         1000},
        {"the level ended short of its goals",
         {{1, 0, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         {{1, 5, 10}},
         {"1 2 3", "4 5 6", "1/g 2 3"},
         true,
         -1000,
         -999},
        {"a frog a step nearer grass",
         {{32, 0, 1}},
         {"32 2 3", "4 5 6", "1/g 2 3"},
         {{32, 0, 1}},
         {"4 2 3", "32 5 6", "1/g 2 3"},
         false,
         0.01,
         0.5},
        {"a frog a step further from grass",
         {{32, 0, 1}},
         {"4 2 3", "32 5 6", "1/g 2 3"},
         {{32, 0, 1}},
         {"32 2 3", "4 5 6", "1/g 2 3"},
         false,
         -0.5,
         -0.01},
        {"a flower one stage riper",
         {{13, 0, 2}},
         {"13:0 2 3", "4 5 6", "1/g 2 3"},
         {{13, 0, 2}},
         {"13:1 2 3", "4 5 6", "1/g 2 3"},
         false,
         0.01,
         0.3},
        {"an egg a stage riper",
         {{7, 0, 1}, {2, 0, 9}},
         {"7:0 2 3", "4 5 6", "1/g 2 3"},
         {{7, 0, 1}, {2, 0, 9}},
         {"7:1 2 3", "4 5 6", "1/g 2 3"},
         false,
         0.29,
         0.31},
        {"an egg hatched and collected: more than its stage",
         {{7, 0, 1}, {2, 0, 9}},
         {"7:1 2 3", "4 5 6", "1/g 2 3"},
         {{7, 1, 1}, {2, 0, 9}},
         {"4 2 3", "4 5 6", "1/g 2 3"},
         false,
         0.5,
         0.8},
    };
    for (const auto& c : cases) {
        double v = playbot::turnValue(c.goalsBefore, board(c.before), c.goalsAfter, board(c.after), c.finished);
        // The slack of 1e-9 is for the pinned cases: 0.2 and 0.3 have no exact binary form, so a
        // correct sum may miss them by a rounding error.
        EXPECT_GE(v, c.low - 1e-9) << c.what;
        EXPECT_LE(v, c.high + 1e-9) << c.what;
    }
}

TEST(Lookahead, TryingSwapsLeavesTheLevelAsItWas) {
    DriverOptions o;
    // Clock and seed are fixed so that the checks below, such as having three swaps to try, do not
    // hang on the time of the run.
    o.contentRoots = {SPROUTLE_CONTENT_DIR};
    o.clock = 1800000000;
    o.seed = 12;
    std::string error;
    auto driver = playbot::startGame(o, error);
    ASSERT_TRUE(driver) << error;
    // The driver answers in text, so success is looked for inside the reply; without a started
    // level the rest would compare nothing of use.
    ASSERT_NE(driver->handle("play 222").find("\"ok\":true"), std::string::npos);  // a pig and a frog
    driver->handle("settle 30");
    LevelSnapshot before;
    // Taken ahead of the board dump, so the comparison at the end also covers what board() and the
    // valuing of swaps might change.
    ASSERT_TRUE(driver->snapshot(before, error)) << error;

    json_t* dump = driver->board();
    playbot::Board b;
    ASSERT_TRUE(playbot::readBoard(json_object_get(dump, "cells"), b, error)) << error;
    std::vector<playbot::Valued> ranked = playbot::valueSwaps(b, playbot::readGoals(json_object_get(dump, "targets")));
    // json_object_get lends its result, so the dump may be released only after both the cells and
    // the targets have been read.
    json_decref(dump);
    // Three swaps are needed: the count of copies is expected to be exactly 3, and the first three
    // places are compared apart from the rest.
    ASSERT_GE(ranked.size(), 3u);
    // rerank works in place, so the untouched list is kept to compare with.
    std::vector<playbot::Valued> reordered = ranked;
    playbot::Lookahead ahead(*driver, 3);
    ahead.rerank(reordered);
    // Without this count, a rerank that tried nothing would pass all the comparisons below.
    EXPECT_EQ(ahead.copiesPlayed(), 3);
    EXPECT_FALSE(ahead.broken()) << ahead.lastError();

    LevelSnapshot after;
    ASSERT_TRUE(driver->snapshot(after, error)) << error;
    EXPECT_EQ(after, before) << LevelSnapshot::difference(before, after);
    // The same swaps, the first three in some order, the rest as they were.
    ASSERT_EQ(reordered.size(), ranked.size());
    // The value is left out of the key: only which swap stands where is compared, not what it was
    // judged to be worth.
    auto key = [](const playbot::Valued& v) { return std::to_string(v.swap.x) + "," + std::to_string(v.swap.y) + v.swap.dir; };
    // Multisets ignore the order of the first three but still notice a swap that was lost or
    // doubled.
    std::multiset<std::string> top, topAfter;
    for (size_t i = 0; i < ranked.size(); ++i) {
        if (i < 3) {
            top.insert(key(ranked[i]));
            topAfter.insert(key(reordered[i]));
        } else {
            EXPECT_EQ(key(reordered[i]), key(ranked[i]));
        }
    }
    EXPECT_EQ(top, topAfter);
}
