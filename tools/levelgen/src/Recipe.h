#pragma once
// Hand-made levels: one text file per level in content/recipes/levels (format in the README).
#include <string>

#include "Design.h"

namespace levelgen {

// Reads a recipe; on a fault error names the file, the line and what is wrong.
bool readRecipe(const std::string& path, Design& d, std::string& error);

}  // namespace levelgen
