#pragma once
// Splitting text into lines: hard breaks at "\n", then wrapping at a width. Latin text breaks at
// spaces; CJK text breaks between any two characters, except that closing punctuation
// ("。", "，", ")", "!" ...) never starts a line and opening punctuation ("（", "“", "(" ...) never
// ends one, in either language. A word wider than the width is cut, still keeping a closing mark
// with the character before it. A wrapped CJK paragraph does not end on a line of a single
// character when the line before can spare one. A wrapped line does not start with the space it broke at; a line
// may end with spaces (they do not count towards its width).
#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

bool isLineSpace(uint32_t cp);
bool isCJKChar(uint32_t cp);
bool isClosingPunct(uint32_t cp);  // may not start a line
bool isOpeningPunct(uint32_t cp);  // may not end a line

// advance(prev, cp): how far cp moves the pen after prev (0 for none), kerning included.
// width <= 0: no wrapping. Empty text gives no lines.
std::vector<std::vector<uint32_t>> breakLines(const std::vector<uint32_t>& text, float width,
                                              const std::function<float(uint32_t prev, uint32_t cp)>& advance);

}  // namespace engine
