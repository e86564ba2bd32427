#pragma once
// Hand-made levels: one text file per level in content/recipes/levels (format in the README).
#include <string>
#include <vector>

#include "Design.h"

namespace levelgen {

// The file name of level n's recipe: "level008.txt".
std::string recipeFileName(int n);

// Reads a recipe; on a fault error names the file, the line and what is wrong.
bool readRecipe(const std::string& path, Design& d, std::string& error);

// The faults of the recipe folder itself: a folder that is not there (every hand-made level would
// be generated over), and files meant as recipes that no level reads (levelNNN.txt with NNN
// from 001 to `levels` is the only name read). One line each, naming the file.
std::vector<std::string> recipeFolderFaults(const std::string& dir, int levels);

}  // namespace levelgen
