#pragma once
// Sizes the levels with the game itself: writes them where the game reads them, lets the casual
// player play each many times (sproutle-playbot's library, the real play scene), and changes
// moves, goals, colours or the board until each level's win rate is within the curve's tolerance
// of its target. Recipes keep their boards and are only ever eased.
#include <cstdint>
#include <string>
#include <vector>

#include "Curve.h"
#include "Design.h"

namespace levelgen {

struct TuneOptions {
    std::string gameContent;  // the built content (pictures, fonts, layouts) the game needs
    std::string workDir;      // where the levels under test are written
    playbot::Curve curve;
    std::vector<int> levels;                      // the levels to size; the others are written as they are
    std::vector<Design> start;                    // the levels as first made (the limits of easing); empty: as passed
    std::vector<int> plays{24, 32, 48, 64, 100};  // plays a level in each round
    int jobs = 8;
    uint64_t seed = 1;
    bool verbose = false;
};

struct Measured {
    int plays = 0, wins = 0, deadBoards = 0;
    double winRate = -1, low = 0, high = 1;
    bool within = false;  // within the tolerance of its target in the last round
    int changes = 0;      // how many times the tuning changed it
};

// One step towards the target for one level, from the last measurement; false when nothing more
// can be changed. `fromRecipe` levels are only eased. `start` is the level as first made.
bool adjustLevel(Design& d, const Design& start, bool fromRecipe, double target, double tolerance, const Measured& m,
                 std::vector<std::pair<int, double>>& history, uint64_t seed);

// Runs the rounds; `levels` holds levels 1..N in order and is changed in place. False with a
// message when the game cannot be started or the files cannot be written.
bool tuneLevels(std::vector<Design>& levels, const std::vector<char>& fromRecipe, const TuneOptions& options,
                std::vector<Measured>& out, std::string& error);

// Writes the catalogue, the maps and the tileset into ROOT/share (as the game reads them).
bool writeLevels(const std::vector<Design>& levels, const std::string& root);

}  // namespace levelgen
