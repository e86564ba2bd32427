#pragma once
// Plays levels through the game itself (the driver's in-process library), many plays a level, on
// several processes at once, and sums the plays up per level.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Driver.h"
#include "Player.h"

namespace playbot {

enum class Outcome : int { Won, OutOfMoves, DeadBoard, Stuck, Error };
const char* outcomeName(Outcome o);

// "1-3,8,14" -> 1 2 3 8 14, each within 1..max; false on anything else or an empty list.
bool parseLevelList(const std::string& text, int max, std::vector<int>& out);

// One play; plain data, so that worker processes can hand it back through shared memory.
struct PlayResult {
    int level = 0, play = 0;
    Skill skill = Skill::Casual;
    Outcome outcome = Outcome::Error;
    int movesUsed = 0;   // swaps the game took
    int moveBudget = 0;  // the level's moves
    int movesLeft = 0;   // when the level ended (a win: the budget less the swaps played, before the bonus)
    int score = 0, stars = 0;
    int noMoveTurns = 0;     // turns that began on a board without a move
    int deadAt = -1;         // moves used when the game ended the level on a dead board
    float goalsReached = 0;  // mean share of each goal collected, capped at 1
    char detail[120] = {};
};

struct PlayOptions {
    DriverOptions driver;
    std::vector<Skill> skills{Skill::Casual};
    int plays = 1;
    int jobs = 1;
    uint64_t seed = 1;
    bool trace = false;
    int lookahead = 0;  // the strong player's swaps tried on copies of the level each turn (Lookahead.h); 0: one ply
};

// The seed of one play: the same level, play and base seed give the same game in any run.
uint64_t playSeed(uint64_t seed, int level, int play);

// A fresh game with every tutorial marked as seen; null with a message when it cannot start.
std::unique_ptr<Driver> startGame(const DriverOptions& options, std::string& error);

// One play of a level from a fresh game.
PlayResult playOnce(const DriverOptions& options, int level, Skill skill, int play, uint64_t seed, bool trace, int lookahead = 0);

// Every (skill, level, play), spread over `jobs` processes; results in that order.
std::vector<PlayResult> playMany(const PlayOptions& options, const std::vector<int>& levels);

struct LevelStats {
    int level = 0;
    Skill skill = Skill::Casual;
    int plays = 0, wins = 0, deadBoards = 0, stuck = 0, errors = 0, noMoveTurns = 0;
    double winRate = 0, low = 0, high = 0;  // with its 90% interval (Wilson)
    double movesLeftWon = 0;                // mean moves left in the plays won
    double goalsReached = 0;                // mean share of the goals collected
    int moveBudget = 0;
    std::vector<int> movesLeftHistogram;  // plays won with k moves left
};

// Sums per (skill, level), in the order of first appearance.
std::vector<LevelStats> summarize(const std::vector<PlayResult>& results);

// 90% interval of a win rate from `wins` of `plays` (Wilson score interval).
void wilson(int wins, int plays, double& low, double& high);

}  // namespace playbot
