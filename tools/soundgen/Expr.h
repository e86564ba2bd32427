#pragma once
// Numbers in sound recipes: plain arithmetic (+ - * / ^, parentheses), the block's counter n,
// note names (C4, F#5, Bb3 give their pitch in Hz) and a few functions:
// st(x) = 2^(x/12) (x semitones as a ratio), sel(i, a, b, ...) (the i-th of the list, from 1),
// min(a, b), max(a, b).
#include <string>

namespace soundgen {

// Pitch in Hz of a note name such as "A4", "C#5", "Eb3"; false when the text is not a note.
bool noteToHz(const std::string& text, double& hz);

// Evaluates text with the given n. On failure returns false and sets error.
bool evalExpr(const std::string& text, double n, double& value, std::string& error);

}  // namespace soundgen
