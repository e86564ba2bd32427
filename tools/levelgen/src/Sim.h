#pragma once
// A quick model of the board rules, played by a greedy player, to size a level's goals and
// stars. It follows the game's rules for matches, counters, obstacles, creatures, refill and the
// bonus moves, but moves are instant and the player looks one move ahead only, so its numbers
// are estimates: good for telling an impossible level from a fair one, not a replacement for
// playing the level.
#include <cstdint>
#include <vector>

#include "Design.h"

namespace levelgen {

struct SimResult {
    int games = 0, wins = 0;
    std::vector<int> winScores;  // final scores (after the bonus moves) of the games won
    std::vector<int> spareMoves; // moves left at the moment the targets were complete
    std::vector<double> reached; // per target: the mean share of its goal collected (capped at 1)
    double winRate() const { return games ? static_cast<double>(wins) / games : 0; }
};

SimResult simulate(const Design& d, int games, uint64_t seed);

}  // namespace levelgen
