// The bot's board reading and line finding on small boards written as text (BoardText.h).
#include <gtest/gtest.h>

#include "BoardText.h"
#include "Greedy.h"

namespace {

std::vector<playbot::Swap> rank(const std::vector<std::string>& rows, std::set<int> goals = {}) {
    json_t* cells = cellsFromRows(rows);
    playbot::Board b;
    std::string error;
    EXPECT_TRUE(playbot::readBoard(cells, b, error)) << error;
    json_decref(cells);
    return playbot::rankSwaps(b, goals);
}

std::string name(const playbot::Swap& s) { return std::to_string(s.x) + "," + std::to_string(s.y) + " " + s.dir; }

TEST(Greedy, BiggestLineFirstThenGoalPieces) {
    // (2,0) up makes a row of five 1s; (1,1) right and (2,1) right a row of three.
    auto swaps = rank({
        "3 4 3 4 3",
        "1 1 2 1 1",
        "4 3 1 3 4",
    });
    std::vector<std::string> names;
    for (const auto& s : swaps) names.push_back(name(s) + " " + std::to_string(s.cleared));
    EXPECT_EQ(names, (std::vector<std::string>{"2,0 up 5", "1,1 right 3", "2,1 right 3"}));
    // Of two rows of three, the one of a goal colour goes first.
    auto threes = rank({"2 2 5 6 3 3", "5 6 2 3 6 5"}, {3});
    ASSERT_EQ(threes.size(), 2u);
    EXPECT_EQ(name(threes[0]), "3,0 up");
    EXPECT_EQ(threes[0].goalPieces, 3);
    EXPECT_EQ(threes[1].goalPieces, 0);
}

TEST(Greedy, OnlyPiecesThatMoveAndMatch) {
    // A boxed vegetable (state -1) matches but cannot be dragged; a flower (13) neither; a hole
    // breaks a line; eggs (7) line up only in the same state.
    EXPECT_TRUE(rank({"1 1 2:-1 1"}).empty());
    EXPECT_TRUE(rank({"1 1 13 1"}).empty());
    EXPECT_TRUE(rank({"1 .. 2 1 1"}).empty());
    EXPECT_TRUE(rank({"7:0 7:1 2 7:1"}).empty());
    EXPECT_EQ(rank({"7:1 7:1 2 7:1"}).size(), 1u);
    // A sleeping vegetable (state 1) moves and matches its colour.
    EXPECT_EQ(rank({"1 1 2 1:1"}).size(), 1u);
    EXPECT_TRUE(rank({"1 2 3 4 5 6", "3 4 5 6 1 2"}).empty());
}

TEST(Greedy, MalformedCellsAreRefused) {
    playbot::Board b;
    std::string error;
    json_t* ragged = json_pack("[[{s:i}],[]]", "kind", 1);
    EXPECT_FALSE(playbot::readBoard(ragged, b, error));
    EXPECT_NE(error.find("column 1"), std::string::npos) << error;
    json_decref(ragged);
    json_t* notCells = json_pack("[[1]]");
    EXPECT_FALSE(playbot::readBoard(notCells, b, error));
    json_decref(notCells);
    EXPECT_FALSE(playbot::readBoard(nullptr, b, error));
}

}  // namespace
