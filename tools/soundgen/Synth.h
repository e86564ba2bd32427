#pragma once
// Turns a recipe into samples (mono, -1..1, already normalised to the recipe's peak).
// Music is rendered onto a ring exactly one loop long, so note tails and echoes that run past
// the end come back in at the start and the loop joins without a seam.
#include <cstdint>
#include <vector>

#include "Recipe.h"

namespace soundgen {

std::vector<float> renderRecipe(const Recipe& recipe);

// The same voice always gets the same noise, so builds are byte-for-byte repeatable.
uint32_t seedFor(const std::string& file, size_t voiceIndex);

}  // namespace soundgen
