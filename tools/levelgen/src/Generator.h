#pragma once
// The level progression: which mechanic each level brings, board shapes, obstacles, targets,
// move budgets and star thresholds; and the checks every level must pass before it is written.
#include <cstdint>
#include <string>

#include "Design.h"

namespace levelgen {

// Builds level n from the fixed seed (each level has a stream of its own, so editing one level
// or one recipe leaves the others alone).
Design generateLevel(int n, uint64_t seed);

// Completes a level (a recipe or a generated one): producers, a fixed fill where asked, stars
// when automatic. Returns false with a reason when the level breaks a content rule.
bool finishLevel(Design& d, uint64_t seed, std::string& why);

// Plays the level with the model player. When adjust is set and the model wins too rarely for the
// level's place in the progression, adds moves or lowers goals until it wins often enough; with
// harden, raises vegetable goals (to at most twice) where it would still finish far too early.
// Returns the last simulation.
struct SimResult;
SimResult calibrate(Design& d, uint64_t seed, bool adjust, bool harden);

// The content rules the generator keeps beyond what the linter can see from the files: placed
// vegetables and eggs that random pieces could line up with, tutorial moves that must work.
bool checkDesign(const Design& d, std::string& why);

}  // namespace levelgen
