#pragma once
// The names the game's code and layouts ask for, checked against a built content root: files,
// sprite frames, text keys in both languages, and each layout's members and selectors against
// the class that reads it. See the README for the patterns it reads the sources by.
#include <string>

#include "Report.h"

namespace lint {

// sourceRoot holds Classes/ (the game) and engine/ (for the node class hierarchy); contentRoot
// is a built content root.
void checkCodeNames(const std::string& sourceRoot, const std::string& contentRoot, Report& report);

}  // namespace lint
