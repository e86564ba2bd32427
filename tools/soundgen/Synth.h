#pragma once
// Turns a recipe into samples (mono, -1..1, already normalised to the recipe's peak).
// Music is rendered onto a ring exactly one loop long, so note tails and echoes that run past
// the end come back in at the start and the loop joins without a seam.
#include <cstdint>
#include <vector>

#include "Recipe.h"

namespace soundgen {

// normalise false keeps the levels the recipe gives (for comparing the parts of a track).
std::vector<float> renderRecipe(const Recipe& recipe, bool normalise = true);

// The same voice always gets the same noise, so builds are byte-for-byte repeatable.
uint32_t seedFor(const std::string& file, size_t voiceIndex);

}  // namespace soundgen
