#pragma once
// The strong player's look one move ahead: the best few swaps it sees are each played on a copy
// of the level (a snapshot restored into a new play scene, so the game's own rules and its random
// state decide what each swap clears and what falls in), and reordered by the goal progress each
// makes. The level is left as it was found.
#include <string>
#include <vector>

#include "Driver.h"
#include "Player.h"

namespace playbot {

class Lookahead {
public:
    // `width`: how many of the best swaps to try (under 2: none, the player stays one ply).
    Lookahead(Driver& driver, int width) : driver_(driver), width_(width) {}

    // `ranked`: the player's swaps, best first; the first `width` are reordered by what they
    // bring, ties in their old order. Unchanged when the level cannot be copied now.
    void rerank(std::vector<Valued>& ranked);

    int copiesPlayed() const { return copies_; }
    // A copy could not be made from a snapshot just taken: the level on show is not the one the
    // play was at, and the play is worth nothing.
    bool broken() const { return broken_; }
    const std::string& lastError() const { return error_; }

private:
    Driver& driver_;
    int width_;
    int copies_ = 0;
    bool broken_ = false;
    std::string error_;
};

// How far a level is towards its goals: each goal's collected share (a whole goal counts 1), plus
// at smaller weights what is on its way: counters on goal pieces (they count when those pieces
// clear), eggs, flowers and cracking eggs by their stage, sheep and frogs by their distance to grass.
double potential(const std::vector<Goal>& goals, const Board& board);
// What a turn brought: the gain in potential, a win above all, a level ended without one below all.
double turnValue(const std::vector<Goal>& before, const Board& boardBefore, const std::vector<Goal>& after,
                 const Board& boardAfter, bool finished);

}  // namespace playbot
