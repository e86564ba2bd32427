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

// Star thresholds from the targets and the moves (when the level does not set its own).
void setStars(Design& d);

// The content rules the generator keeps beyond what the linter can see from the files: placed
// vegetables and eggs that random pieces could line up with, tutorial moves that must work.
bool checkDesign(const Design& d, std::string& why);

}  // namespace levelgen
