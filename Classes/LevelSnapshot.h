#pragma once
// A level at rest, as plain data: every cell, the targets, the counters, the props left and the
// random generators' positions. A new play scene started from it plays on exactly as the level it
// was taken from (GameScene::takeSnapshot, GameScene::sceneFrom): the bot plays its candidate
// moves on such copies.
#include <array>
#include <string>
#include <vector>

#include "base/Random.h"

struct LevelSnapshot {
    static constexpr int kCells = 81;  // the board's 9 x 9 store, index x * 9 + y

    struct Cell {
        int kind = 0;      // 0 hole, 1 board, 2 grass, 3 sleep cell
        int producer = 0;  // the map's producer mark (1 start, 2 end, 3 fruit end, 6 begin)
        int type = 0;      // 0: no piece
        int state = 0, number = 0, countdown = 0;
        bool operator==(const Cell&) const = default;
    };
    struct Target {
        int type = 0, count = 0, goal = 0;
        bool operator==(const Target&) const = default;
    };

    int level = 0;
    std::array<Cell, kCells> cells{};
    std::vector<Target> targets;
    int movesLeft = 0, movesUsed = 0, propsUsed = 0, score = 0, removedCount = 0;
    int noSolutionCount = 0;
    bool isLevelStarted = false;  // the first swap has been made (it costs the life)
    bool isPowerPopDone = false;  // the bonus phase has cashed the counters
    bool canUseBoostPlus5 = true, canUseBoostShovel = true, canUseBoostShuffle = true, canUseBoostWatering = true;
    int rabbitA = -1, rabbitB = -1;  // the cells of the two rabbits, -1 when gone
    std::vector<int> numbered;       // the cells of the pieces that carry a counter, in the scene's order
    engine::Random::State random;

    bool operator==(const LevelSnapshot&) const = default;
    // One line per changed part: what a test prints when two levels differ.
    std::string describe() const;
    static std::string difference(const LevelSnapshot& a, const LevelSnapshot& b);
};
