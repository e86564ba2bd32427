// The person-like player's choices on small boards: it aims at what the level asks for.
#include <gtest/gtest.h>

#include <set>

#include "BoardText.h"
#include "Player.h"

namespace {

playbot::Board board(const std::vector<std::string>& rows) { return boardFromRows(rows); }

std::string name(const playbot::Swap& s) { return std::to_string(s.x) + "," + std::to_string(s.y) + " " + s.dir; }

std::string strongChoice(const std::vector<std::string>& rows, const std::vector<playbot::Goal>& goals) {
    playbot::Player p(playbot::Skill::Strong, 1);
    auto order = p.order(board(rows), goals);
    return order.empty() ? "none" : name(order[0]);
}

TEST(Player, StrongPlayerAimsAtEachTargetKind) {
    // Each board has two swaps that make a row of three of colour 1: one by the object the goal
    // names, the other far from it. The strong player takes the one by the object.
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<playbot::Goal> goals;
        const char* choice;
    };
    const std::vector<Case> cases = {
        {"a flower next to the line",
         {"2 3 5 4 13 4 1 1", "3 6 1 5 2 1 6 3", "1 1 4 2 3 5 6 4"},
         {{13, 0, 2}, {2, 0, 50}},
         "5,1 up"},
        {"a cracking egg next to the line",
         {"2 3 5 4 35 4 1 1", "3 6 1 5 2 1 6 3", "1 1 4 2 3 5 6 4"},
         {{35, 0, 2}, {2, 0, 50}},
         "5,1 up"},
        {"a fruit tree next to the line",
         {"2 3 5 4 18 4 1 1", "3 6 1 5 2 1 6 3", "1 1 4 2 3 5 6 4"},
         {{19, 0, 6}, {2, 0, 50}},
         "5,1 up"},
        {"pieces of the goal colour", {"4 3 5 4 6 5 2 2", "3 6 1 5 3 2 6 3", "1 1 4 2 3 5 6 4"}, {{2, 0, 10}}, "5,1 up"},
        {"a frog that jumps onto grass",
         {"2 4 6 3 5 1 1 3", "32 4 5 2 1 3 2 1", "1/g 1 3 1 6 2 5 6"},
         {{32, 0, 1}, {2, 0, 50}},
         "2,0 right"},
        {"a sheep that falls onto grass",
         {"2 4 6 3 5 1 1 3", "11 4 5 2 1 3 2 1", "1/g 1 3 1 6 2 5 6"},
         {{11, 0, 1}, {2, 0, 50}},
         "2,0 right"},
    };
    for (const auto& c : cases) EXPECT_EQ(strongChoice(c.rows, c.goals), c.choice) << c.what;
}

TEST(Player, FrogIsLedRoundAWallAndWatchedByEveryone) {
    // Grass lies beyond a wall of holes: the way there goes up and over. One row clears the cell
    // above the frog, one the cell below it (nearer the grass as the crow flies, a dead end).
    const auto b = board({"5 1 1 6 1 2", "2 3 32 .. 4 5", "4 4 5 .. 6 1", "3 5 4 .. 1/g 2"});
    const std::vector<playbot::Goal> goals{{32, 0, 1}};
    EXPECT_EQ(strongChoice({"5 1 1 6 1 2", "2 3 32 .. 4 5", "4 4 5 .. 6 1", "3 5 4 .. 1/g 2"}, goals), "3,3 right");
    // A player who has not looked past the vegetables still watches the frog.
    auto seen = playbot::valueSwaps(b, goals, true), unseen = playbot::valueSwaps(b, goals, false);
    ASSERT_EQ(seen.size(), unseen.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_DOUBLE_EQ(seen[i].value, unseen[i].value) << name(seen[i].swap);
    double up = 0, down = 0;
    for (const auto& v : seen) {
        if (name(v.swap) == "3,3 right") up = v.value;
        if (name(v.swap) == "2,0 up") down = v.value;
    }
    EXPECT_GT(up, 3.0);
    EXPECT_LT(down, 0.0);  // the jump into the dead end counts against its swap
}

TEST(Player, SleepingPieceInTheLineEarnsNothing) {
    // Two rows of the goal colour: the one through a sleeping piece (state 1) credits nothing.
    auto v = playbot::valueSwaps(board({"3 3 4 5 2:1 2 6 4", "1 2 3 3 6 1 2 5"}), {{3, 0, 10}, {2, 0, 10}});
    double plain = -1, spoiled = -1;
    for (const auto& s : v) {
        if (name(s.swap) == "2,0 up") plain = s.value;    // three 3s
        if (name(s.swap) == "6,0 up") spoiled = s.value;  // three 2s, one asleep
    }
    ASSERT_GE(plain, 0);
    ASSERT_GE(spoiled, 0);
    EXPECT_GT(plain, spoiled + 3);
}

TEST(Player, ObstaclesUnseenAreWorthNothing) {
    const auto b = board({"2 3 5 4 13 4 1 1", "3 6 1 5 2 1 6 3", "1 1 4 2 3 5 6 4"});
    const std::vector<playbot::Goal> goals{{13, 0, 2}};
    auto seen = playbot::valueSwaps(b, goals, true), unseen = playbot::valueSwaps(b, goals, false);
    ASSERT_EQ(seen.size(), unseen.size());
    double gap = 0;
    for (size_t i = 0; i < seen.size(); ++i) gap = std::max(gap, seen[i].value - unseen[i].value);
    EXPECT_GT(gap, 3.0);
}

TEST(Player, CasualPlayerRepeatsWithItsSeedAndVaries) {
    const auto b = board({"2 3 5 4 13 4 1 1", "3 6 1 5 2 1 6 3", "1 1 4 2 3 5 6 4"});
    const std::vector<playbot::Goal> goals{{13, 0, 2}, {2, 0, 20}};
    std::set<std::string> firsts;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        playbot::Player a(playbot::Skill::Casual, seed), again(playbot::Skill::Casual, seed);
        auto x = a.order(b, goals), y = again.order(b, goals);
        ASSERT_EQ(x.size(), y.size());
        ASSERT_FALSE(x.empty());
        EXPECT_EQ(name(x[0]), name(y[0]));
        firsts.insert(name(x[0]));
    }
    // Not always the strong player's swap, but always one that makes a line.
    EXPECT_GT(firsts.size(), 1u);
    auto all = playbot::valueSwaps(b, goals);
    for (const auto& f : firsts) {
        bool legal = false;
        for (const auto& v : all) legal = legal || name(v.swap) == f;
        EXPECT_TRUE(legal) << f;
    }
}

TEST(Player, SkillsAndGoalsAreRead) {
    playbot::Skill s;
    EXPECT_TRUE(playbot::parseSkill("casual", s) && s == playbot::Skill::Casual);
    EXPECT_TRUE(playbot::parseSkill("strong", s) && s == playbot::Skill::Strong);
    EXPECT_FALSE(playbot::parseSkill("Strong", s));
    json_t* t = json_pack("[{s:i,s:i,s:i},{s:i,s:i,s:i}]", "type", 3, "count", 4, "goal", 10, "type", 13, "count", 2, "goal", 2);
    auto goals = playbot::readGoals(t);
    json_decref(t);
    ASSERT_EQ(goals.size(), 2u);
    EXPECT_TRUE(goals[0].open());
    EXPECT_FALSE(goals[1].open());
}

}  // namespace
