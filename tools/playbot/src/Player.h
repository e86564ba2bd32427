#pragma once
// A player that plays like a person: it looks at every swap that makes a line and values it by what
// a person sees on the board (pieces of an open goal, flowers, trees and cracking eggs next to the
// line, sheep and frogs brought towards grass, egg merges, sleeping rabbits and pigs, long lines
// and low lines that set off cascades). Two skills: a strong player takes the best swap it sees;
// a casual player misses the obstacles now and then and often settles for a good enough swap.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Greedy.h"

namespace playbot {

enum class Skill { Casual, Strong };

// "casual" or "strong"; false for anything else.
bool parseSkill(const std::string& text, Skill& out);
const char* skillName(Skill s);

struct Goal {
    int type = 0, count = 0, goal = 0;
    bool open() const { return count < goal; }
};

// The dump's "targets" array.
std::vector<Goal> readGoals(const json_t* targets);

struct Valued {
    Swap swap;
    double value = 0;
};

// Every swap that makes a line, valued; `seeObstacles` false values only the pieces in the lines
// (what a player who has not looked past the vegetables sees). Board order (column, then row).
std::vector<Valued> valueSwaps(const Board& board, const std::vector<Goal>& goals, bool seeObstacles = true);

// Steps from (x, y) to the nearest grass cell; a large number when the board has none.
int grassDistance(const Board& board, int x, int y);

class Player {
public:
    Player(Skill skill, uint64_t seed) : skill_(skill), state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

    // The swaps in the order this player would try them: the first is its move, the rest are what
    // it falls back on when the game refuses one.
    std::vector<Swap> order(const Board& board, const std::vector<Goal>& goals);

    // Reorders the strong player's ranked swaps before it picks (the lookahead, Lookahead.h).
    using Rerank = std::function<void(std::vector<Valued>&)>;
    void setRerank(Rerank rerank) { rerank_ = std::move(rerank); }

private:
    double uniform();  // [0, 1)
    Skill skill_;
    uint64_t state_;
    Rerank rerank_;
};

}  // namespace playbot
